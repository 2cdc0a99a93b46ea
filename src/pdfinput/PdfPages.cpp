/*
 * Copies pages of a PDF into the output as form XObjects by way of qpdf's C interface and fits
 * them into sheet cells. Open has to come before Place, because it creates the Document that holds
 * the qpdf handle, the sink and the record of objects already copied. Place writes the page's form
 * first; serializing its dictionaries queues the indirect objects they name, and WriteQueued then
 * writes those and whatever they name in turn. The record outlives a page, so a font used on pages
 * 1 and 5 is copied with page 1 and only referred to from page 5.
 */
#include "pdfinput/PdfPages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "compose/PageFit.h"
#include "device/Device.h"
#include "platform/QpdfLibrary.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {

// The document and what of it is in the output already: its objects by
// their numbers there, so that fonts and images shared by pages are
// written once.
struct PdfPages::Document {
  const QpdfLibrary* q = nullptr;
  qpdf_data pdf = nullptr;
  std::map<std::pair<int, int>, int> copied;
  // Handles with their output numbers, still to be written. The handles die at
  // qpdf_oh_release_all, so Place empties this list before that call.
  std::vector<std::pair<qpdf_oh, int>> toWrite;
  PdfObjectSink* sink = nullptr;
  ~Document() {
    if (pdf != nullptr) q->qpdf_cleanup(&pdf);
  }

  std::string Error() {
    // qpdf_get_error clears the condition, so a second call returns an empty string. The fallback
    // word keeps the result non-empty, since callers take an empty string to mean no error.
    if (!q->qpdf_has_error(pdf)) return {};
    const char* detail = q->qpdf_get_error_message_detail(pdf, q->qpdf_get_error(pdf));
    return detail != nullptr && *detail != 0 ? detail : "unreadable";
  }

  // An object as the output writes it: indirect ones by their numbers
  // there, written after the object that names them.
  std::string Serialized(qpdf_oh h, bool byReference = true) {
    if (byReference && q->qpdf_oh_is_indirect(pdf, h)) {
      const std::pair<int, int> key{q->qpdf_oh_get_object_id(pdf, h),
                                    q->qpdf_oh_get_generation(pdf, h)};
      auto it = copied.find(key);
      if (it == copied.end()) {
        // The number is recorded before the object is serialized, so objects that refer to each
        // other in a circle end here instead of recursing forever. If source object 7 gets number
        // 31, later mentions find it and give "31 0 R".
        it = copied.emplace(key, sink->NewObject()).first;
        toWrite.emplace_back(h, it->second);
      }
      return std::to_string(it->second) + " 0 R";
    }
    // Arrays and dictionaries are walked item by item because qpdf's own text for them would carry
    // the source file's object numbers.
    switch (q->qpdf_oh_get_type_code(pdf, h)) {
      case ot_array: {
        std::string out = "[";
        const int n = q->qpdf_oh_get_array_n_items(pdf, h);
        for (int i = 0; i < n; ++i) out += Serialized(q->qpdf_oh_get_array_item(pdf, h, i)) + " ";
        return out + "]";
      }
      case ot_dictionary:
        return "<<" + Entries(h, {}) + " >>";
      default:
        return q->qpdf_oh_unparse_binary(pdf, h);
    }
  }

  // A dictionary's entries, without the ones named. The keys are taken
  // first: qpdf walks one dictionary at a time.
  std::string Entries(qpdf_oh dict, std::initializer_list<std::string_view> without) {
    std::vector<std::string> keys;
    q->qpdf_oh_begin_dict_key_iter(pdf, dict);
    while (q->qpdf_oh_dict_more_keys(pdf)) keys.emplace_back(q->qpdf_oh_dict_next_key(pdf));
    std::string out;
    for (const std::string& key : keys) {
      if (std::find(without.begin(), without.end(), key) != without.end()) continue;
      const qpdf_oh value = q->qpdf_oh_get_key(pdf, dict, key.c_str());
      // In PDF a null value means the same as a missing entry, so dropping it loses nothing.
      if (q->qpdf_oh_is_null(pdf, value)) continue;
      out += " ";
      // Going through a name object restores the escapes a key needs: "/A B" comes out as
      // "/A#20B".
      out += q->qpdf_oh_unparse(pdf, q->qpdf_oh_new_name(pdf, key.c_str()));
      out += " " + Serialized(value);
    }
    return out;
  }

  // Streams keep their filters and data as they are.
  void WriteQueued(RunContext& rc) {
    while (!toWrite.empty()) {
      // Taken by value and popped before serializing, since Serialized may append to the list. The
      // loop ends once no newly found object is left.
      const auto [h, number] = toWrite.back();
      toWrite.pop_back();
      if (q->qpdf_oh_get_type_code(pdf, h) != ot_stream) {
        // By reference, the object would be written as a mere pointer to its own number.
        sink->WriteObject(rc, number, Serialized(h, false));
        continue;
      }
      // Skipping /Length also keeps a length stored as a separate object out of the queue.
      const std::string entries = Entries(q->qpdf_oh_get_dict(pdf, h), {"/Length"});
      unsigned char* data = nullptr;
      std::size_t length = 0;
      QPDF_BOOL filtered = QPDF_FALSE;
      q->qpdf_oh_get_stream_data(pdf, h, qpdf_dl_none, &filtered, &data, &length);
      sink->WriteStream(rc, number, entries,
                        std::string_view(reinterpret_cast<const char*>(data), length));
      // qpdf allocates the buffer with malloc and leaves it to the caller.
      std::free(data);
    }
  }
};

PdfPages::PdfPages() = default;
// Defined here, where Document is complete, as unique_ptr needs for deleting it.
PdfPages::~PdfPages() = default;

int PdfPages::PageCount() const {
  return doc_ ? doc_->q->qpdf_get_num_pages(doc_->pdf) : 0;
}

void PdfPages::Fail(RunContext& rc, const std::string& reason) {
  FatalError(rc, "Could not read PDF " + name_ + ": " + reason);
}

void PdfPages::Open(RunContext& rc) {
  name_ = rc.job.fileSpec.empty() ? "standard input" : rc.job.fileSpec;
  std::string why;
  const QpdfLibrary* q = QpdfLibrary::Get(why);
  if (q == nullptr) FatalError(rc, why);
  doc_ = std::make_unique<Document>();
  doc_->q = q;
  doc_->sink = rc.device->PdfObjects();
  doc_->pdf = q->qpdf_init();
  qpdf_data pdf = doc_->pdf;
  // Keeps warnings off stderr only; they are still collected for the check at the end of Open.
  q->qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  q->qpdf_set_attempt_recovery(pdf, QPDF_TRUE);
  const std::string path = rc.platform.SystemPathOf(rc.input.handle());
  // The result is a set of bits: a repaired file sets only the warnings bit and goes on.
  if (q->qpdf_read(pdf, path.c_str(), "") & QPDF_ERRORS) Fail(rc, doc_->Error());
  if (!q->qpdf_allow_print_low_res(pdf)) Fail(rc, "its owner does not allow it to be printed");
  // Place looks only at the page's own keys, so boxes, /Rotate and /Resources inherited from the
  // page tree must be moved down first.
  q->qpdf_push_inherited_attributes_to_page(pdf);
  if (q->qpdf_get_num_pages(pdf) < 0 || q->qpdf_has_error(pdf)) Fail(rc, doc_->Error());
  if (q->qpdf_more_warnings(pdf)) {
    // The text is qpdf's until its next warning is taken: copied first.
    const char* detail = q->qpdf_get_error_message_detail(pdf, q->qpdf_next_warning(pdf));
    const std::string first = detail != nullptr ? detail : "";
    while (q->qpdf_more_warnings(pdf)) q->qpdf_next_warning(pdf);
    std::string line = "VELM: " + name_ + " is damaged and was repaired";
    if (!first.empty()) line += " (" + first + ")";
    if (line.size() > 200) line.resize(200);
    rc.platform.ConsoleWrite(line);
    rc.platform.ConsoleNewLine();
  }
}

void PdfPages::Place(RunContext& rc, int page) {
  Document& d = *doc_;
  const QpdfLibrary& q = *d.q;
  qpdf_data pdf = d.pdf;
  const qpdf_oh p = q.qpdf_get_page_n(pdf, static_cast<std::size_t>(page - 1));
  // What the page shows: its crop box (its media box without one), turned
  // by /Rotate, in units of /UserUnit.
  qpdf_oh box = q.qpdf_oh_get_key(pdf, p, "/CropBox");
  if (!q.qpdf_oh_is_array(pdf, box)) box = q.qpdf_oh_get_key(pdf, p, "/MediaBox");
  // US Letter in points, kept when neither box is an array of four.
  double r[4] = {0, 0, 612, 792};
  if (q.qpdf_oh_is_array(pdf, box) && q.qpdf_oh_get_array_n_items(pdf, box) == 4)
    for (int k = 0; k < 4; ++k)
      r[k] = q.qpdf_oh_get_numeric_value(pdf, q.qpdf_oh_get_array_item(pdf, box, k));
  double unit = 1;
  const qpdf_oh uu = q.qpdf_oh_get_key(pdf, p, "/UserUnit");
  if (q.qpdf_oh_is_number(pdf, uu) && q.qpdf_oh_get_numeric_value(pdf, uu) > 0)
    unit = q.qpdf_oh_get_numeric_value(pdf, uu);
  PageBox pb;
  // Corners may come in either order. With /UserUnit 2, a box of 0 0 100 200 counts as 200 by 400
  // points.
  pb.llx = std::min(r[0], r[2]) * unit;
  pb.lly = std::min(r[1], r[3]) * unit;
  pb.urx = std::max(r[0], r[2]) * unit;
  pb.ury = std::max(r[1], r[3]) * unit;
  const qpdf_oh rotate = q.qpdf_oh_get_key(pdf, p, "/Rotate");
  // Brings the angle into 0..359: -90 becomes 270 and 450 becomes 90.
  if (q.qpdf_oh_is_number(pdf, rotate))
    pb.rotate = ((static_cast<int>(q.qpdf_oh_get_numeric_value(pdf, rotate)) % 360) + 360) % 360;

  // The page as a form: its contents, its resources and its transparency
  // group, in its own space. A page of one content stream keeps its data as
  // it is, compressed as its document had it; several are joined and
  // compressed here.
  unsigned char* content = nullptr;
  std::size_t length = 0;
  std::string filters;
  const qpdf_oh contents = q.qpdf_oh_get_key(pdf, p, "/Contents");
  const bool single = q.qpdf_oh_get_type_code(pdf, contents) == ot_stream;
  // The bytes stay encoded, so the form must carry the stream's /Filter and /DecodeParms along.
  if (single) {
    QPDF_BOOL filtered = QPDF_FALSE;
    q.qpdf_oh_get_stream_data(pdf, contents, qpdf_dl_none, &filtered, &content, &length);
    const qpdf_oh streamDict = q.qpdf_oh_get_dict(pdf, contents);
    for (const char* key : {"/Filter", "/DecodeParms"}) {
      const qpdf_oh value = q.qpdf_oh_get_key(pdf, streamDict, key);
      if (!q.qpdf_oh_is_null(pdf, value))
        filters += std::string(" ") + key + " " + d.Serialized(value);
    }
  } else {
    q.qpdf_oh_get_page_content_data(pdf, p, &content, &length);
  }
  std::string dict = "/Type /XObject /Subtype /Form /BBox [";
  // The box is given without /UserUnit, in the space the contents draw in; the matrix applies the
  // unit later.
  for (double v : r) {
    char n[32];
    std::snprintf(n, sizeof n, "%.4f ", v);
    dict += n;
  }
  dict += "]";
  for (const char* key : {"/Resources", "/Group"}) {
    const qpdf_oh value = q.qpdf_oh_get_key(pdf, p, key);
    if (!q.qpdf_oh_is_null(pdf, value)) dict += std::string(" ") + key + " " + d.Serialized(value);
  }
  // Checked before the form is written; the buffer is freed first because Fail does not return.
  if (const std::string e = d.Error(); !e.empty()) {
    std::free(content);
    Fail(rc, e);
  }
  PlacedForm placed;
  placed.form = d.sink->NewObject();
  const std::string_view data(reinterpret_cast<const char*>(content), length);
  if (single)
    d.sink->WriteStream(rc, placed.form, dict + filters, data);
  else
    d.sink->WriteCompressedStream(rc, placed.form, dict, data);
  std::free(content);
  d.WriteQueued(rc);
  // Catches errors raised while the queued objects were read.
  if (const std::string e = d.Error(); !e.empty()) Fail(rc, e);
  q.qpdf_oh_release_all(pdf);

  // Into the free part of the cell, as a PostScript page is placed.
  const FitRect free = FreeRectOfCell(rc);
  PageFit fit = FitPage(pb, free);
  // FitPage worked in points, the form draws in user units, so only the four scaling terms change,
  // not the offset. With unit 2 and scale 0.5 the term becomes 1: form x 100 is 200 points and
  // lands at 100 either way.
  for (int k = 0; k < 4; ++k) fit.matrix[k] *= unit;
  OnSheet(rc, fit.matrix, placed.matrix);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  double turn[6];
  // Passing the identity yields the cell-to-sheet matrix alone, which the clip corners need
  // without the page's fit.
  OnSheet(rc, identity, turn);
  const double corners[8] = {free.x, free.y, free.x + free.width, free.y,
                             free.x + free.width, free.y + free.height, free.x, free.y + free.height};
  for (int k = 0; k < 8; k += 2) {
    // Four corners are mapped, not two, so the clip follows a turned cell. With turn 0 1 -1 0 612
    // 0, corner (10, 20) goes to (592, 10).
    placed.clip[k] = corners[k] * turn[0] + corners[k + 1] * turn[2] + turn[4];
    placed.clip[k + 1] = corners[k] * turn[1] + corners[k + 1] * turn[3] + turn[5];
  }
  rc.device->PlaceForm(rc, placed);
}

}  // namespace velm
