// A PDF input read through qpdf, and what of it is in the output already:
// its objects by their numbers there, so that fonts and images shared by
// pages are written once. Shared by the page placement and the drawing of
// a page's annotations.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/QpdfLibrary.h"

namespace velm {

class PdfObjectSink;
struct PlacedForm;
struct RunContext;

// Object numbers of the input mapped to ints (output object numbers):
// dense by number, as a document numbers its objects; the rare object of a
// later generation in a map.
class ObjectNumbers {
 public:
  int Find(std::pair<int, int> id) const {
    if (id.second != 0) {
      auto it = others_.find(id);
      return it == others_.end() ? 0 : it->second;
    }
    return id.first > 0 && static_cast<std::size_t>(id.first) < dense_.size() ? dense_[id.first]
                                                                              : 0;
  }
  void Set(std::pair<int, int> id, int value) {
    if (id.second != 0 || id.first <= 0 || id.first > kDenseLimit) {
      others_[id] = value;
      return;
    }
    if (static_cast<std::size_t>(id.first) >= dense_.size()) dense_.resize(id.first + 1, 0);
    dense_[id.first] = value;
  }

 private:
  // Beyond this a number is kept in the map: a damaged document may name
  // one far beyond its last.
  static constexpr int kDenseLimit = 1 << 24;
  std::vector<int> dense_;
  std::map<std::pair<int, int>, int> others_;
};

struct PdfDocument {
  const QpdfLibrary* q = nullptr;
  qpdf_data pdf = nullptr;
  // The input's objects in the output already, by their numbers there.
  ObjectNumbers copied;
  std::vector<std::pair<qpdf_oh, int>> toWrite;
  PdfObjectSink* sink = nullptr;

  // The optional content groups the document lists, by object, and
  // whether each prints; handed to the output with the first page placed.
  std::map<std::pair<int, int>, bool> groups;
  bool groupsHandedOver = false;
  // The interactive form: its fields' appearances are made here when the
  // document asks for it; its defaults for the fields.
  bool needAppearances = false;
  std::string formAppearance;  // /DA
  int formQuadding = 0;        // /Q
  int fieldFont = 0;           // the font made appearances show, once written
  // The appearances made for form fields, by the widget's object: a page
  // placed again draws them again.
  ObjectNumbers madeAppearances;

  PdfDocument() = default;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;
  ~PdfDocument();

  // qpdf's error since the last one taken, empty when none; taken.
  std::string Error();

  // An object as the output writes it: indirect ones by their numbers
  // there, written after the object that names them.
  std::string Serialized(qpdf_oh h, bool byReference = true);
  // A dictionary's entries, without the ones named.
  std::string Entries(qpdf_oh dict, std::initializer_list<std::string_view> without);
  // A stream's data as its document has it, and its /Filter and
  // /DecodeParms entries as the output writes them.
  std::string RawData(qpdf_oh stream);
  std::string FilterEntries(qpdf_oh stream);
  // The objects named since the last call, written.
  void WriteQueued(RunContext& rc);

  // Reading helpers: null handles and wrong types give the default.
  qpdf_oh Key(qpdf_oh h, const char* key) const { return q->qpdf_oh_get_key(pdf, h, key); }
  bool Is(qpdf_oh h, const char* name) const { return q->qpdf_oh_is_name_and_equals(pdf, h, name); }
  bool IsDict(qpdf_oh h) const { return q->qpdf_oh_is_dictionary(pdf, h); }
  bool IsStream(qpdf_oh h) const { return q->qpdf_oh_get_type_code(pdf, h) == ot_stream; }
  double Number(qpdf_oh h, double otherwise) const {
    return q->qpdf_oh_is_number(pdf, h) ? q->qpdf_oh_get_numeric_value(pdf, h) : otherwise;
  }
  std::string Name(qpdf_oh h) const {
    return q->qpdf_oh_is_name(pdf, h) ? q->qpdf_oh_get_name(pdf, h) : "";
  }
  // A text string as UTF-8; empty for anything else.
  std::string Text(qpdf_oh h) const;
  qpdf_oh Object(std::pair<int, int> id) const {
    return q->qpdf_get_object_by_id(pdf, id.first, id.second);
  }
  std::pair<int, int> Id(qpdf_oh h) const {
    return {q->qpdf_oh_get_object_id(pdf, h), q->qpdf_oh_get_generation(pdf, h)};
  }
  // A rectangle's corners, lower left first; false when it is not one.
  bool Rect(qpdf_oh h, double (&r)[4]) const;
  // A form field's entry, from the field or the nearest parent that has it.
  qpdf_oh Inherited(qpdf_oh field, const char* key) const;

  // Whether content marked with this group or membership dictionary prints.
  bool Printed(qpdf_oh oc) const;
  // Reads the document's optional content configuration for print.
  void ReadOptionalContent();
  // The groups given to the output's configuration (once).
  void HandOverGroups(RunContext& rc);
};

// The page's printing annotations, each drawn over the page by its
// appearance (written here) fitted to its rectangle.
void AddAnnotations(RunContext& rc, PdfDocument& d, qpdf_oh page, int rotate, PlacedForm& placed);

// The normal appearance of a text or choice field's widget, made from its
// value, or of a free text annotation, from its text: a form object
// written, its number.
int FieldAppearance(RunContext& rc, PdfDocument& d, qpdf_oh widget, double width, double height);

}  // namespace velm
