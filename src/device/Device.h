// The output format composition draws on: a PostScript document or a PDF.
// Composition decides what goes where (sheet sides, cells, headers, text
// lines, placed pages) from the run's records; a device turns each step
// into its format's operators and writes them to the run's output channel.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/GlyphOutline.h"
#include "runtime/Composition.h"
#include "runtime/TextStyle.h"

namespace velm {

struct RunContext;

// The fonts of a text document, handed to the device once when it opens:
// the base font's codes above ASCII with the characters they print and,
// where they differ from StandardEncoding, their glyph names; velm's own
// glyphs with their names, characters and outlines.
struct TextFontSet {
  struct Slot {
    uint8_t code;
    std::string name;
    char32_t unicode;
  };
  std::vector<Slot> baseChanges;
  struct OwnGlyph {
    uint8_t code;
    std::string name;
    char32_t unicode;
    OwnGlyphShape shape;
  };
  std::vector<OwnGlyph> ownGlyphs;
  GlyphCell ownCell;
};

// The two kinds of virtual page whose set-up differs (BeginPageSetup).
constexpr int kTextPage = 0;
constexpr int kPostScriptPage = 1;

// How a sheet side ends.
struct SideEnd {
  bool manualFeed = false;
  int copies = 1;
  // A PostScript page is copied into the last cell next, and its own
  // showpage prints the side (never on a device that places pages).
  bool printedByNextPage = false;
};

// A page of a PDF document to be drawn into the current cell: the form
// object it was written as (0: none, the cell stays blank), the matrix
// from the form's space to the side's, and the corners of the part of the
// cell it may draw on, in the side's space.
struct PlacedForm {
  int form = 0;
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  double clip[8] = {};
  // Forms drawn over the page (its annotations), each by its matrix from
  // its space to the page form's.
  struct Over {
    int form = 0;
    double matrix[6] = {1, 0, 0, 1, 0, 0};
  };
  std::vector<Over> over;
};

// Where the objects of a PDF page go when the page is placed as it is:
// numbered and written into the output at once.
class PdfObjectSink {
 public:
  virtual ~PdfObjectSink() = default;
  virtual int NewObject() = 0;
  virtual void WriteObject(RunContext& rc, int number, std::string_view body) = 0;
  // A stream: its dictionary's entries (without /Length) and its data as
  // they are; or data without a filter, compressed here.
  virtual void WriteStream(RunContext& rc, int number, std::string_view dictionary,
                           std::string_view data) = 0;
  virtual void WriteCompressedStream(RunContext& rc, int number, std::string_view dictionary,
                                     std::string_view data) = 0;
  // An optional content group written as object `number`: listed in the
  // document's configuration, shown or hidden as it prints.
  virtual void AddOptionalContentGroup(int number, bool printed) = 0;
  // The document being written, counted from 1: a document names only its
  // own objects, and a run may write several (a print job a pass).
  virtual int DocumentNumber() const = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // PostScript of other programs (a prologue file, input pages) is copied
  // onto the device as it is.
  virtual bool TakesPostScript() const = 0;

  // The document, after the output channel is open and before it closes.
  virtual void BeginDocument(RunContext& rc, const TextFontSet& fonts) = 0;
  virtual void EndDocument(RunContext& rc) = 0;

  // A sheet side: its start, and its end with how it is fed.
  virtual void BeginSide(RunContext& rc) = 0;
  virtual void EndSide(RunContext& rc, const SideEnd& end) = 0;

  // Before each cell: the graphics state of the bare side.
  virtual void ResetState(RunContext& rc) = 0;
  // Around velm's own drawing of a placed page's cell: the page is then
  // placed from the side's state.
  virtual void SaveState(RunContext& rc) = 0;
  virtual void RestoreState(RunContext& rc) = 0;
  // The sheet header's space, turned with a landscape sheet.
  virtual void BeginSheetHeader(RunContext& rc) = 0;
  virtual void EndSheetHeader(RunContext& rc) = 0;
  // The current cell's space (rc.placement): the side's turn and the
  // cell's place and scale.
  virtual void EnterCell(RunContext& rc) = 0;
  // The cell's border and header bar, the text scale and, with a virtual
  // header, its gray, baseline and font. `page` is kTextPage or
  // kPostScriptPage: a placed page keeps the text scale to its header.
  virtual void BeginPageSetup(RunContext& rc, int page) = 0;
  // After the virtual header of a text page: the body font and the first
  // baseline.
  virtual void BeginTextBody(RunContext& rc) = 0;
  // After the virtual header of a placed page: back to the cell's space.
  virtual void EndPlacedHeader(RunContext& rc) = 0;

  // Text: a font by name and size, the pen to a point, a line of runs
  // (escaped text; a change of face closes one run and opens the next, as
  // AppendGlyph writes it) ending in `face`, and the continuation mark at
  // a point, the pen staying where it is.
  virtual void SelectFont(RunContext& rc, std::string_view name, double size) = 0;
  virtual void MoveTo(RunContext& rc, double x, double y) = 0;
  virtual void ShowLine(RunContext& rc, std::string_view runs, Face face) = 0;
  virtual void ContinuationMark(RunContext& rc, double x, double y) = 0;
  // The look of the runs shown next (face and colour); plain by default.
  virtual void SetTextStyle(RunContext& rc, const TextStyle& style) = 0;
  // The line shown next (its runs as ShowLine takes them) holds runs of
  // glyphs asked by name (Face::Named: codes of the run's NamedGlyphSlots):
  // a device that defines them per sheet side defines those the side has
  // not defined yet.
  virtual void DefineNamedGlyphs(RunContext&, std::string_view /*runs*/, Face /*lastFace*/) {}

  // Where PDF pages' objects are written; none on a device that takes
  // PostScript.
  virtual PdfObjectSink* PdfObjects() = 0;
  // A form into the current cell, clipped to the cell's free part.
  virtual void PlaceForm(RunContext& rc, const PlacedForm& placed) = 0;
};

// The PostScript writer of one run: it keeps the lines it composed once
// and what the current sheet side has defined.
std::unique_ptr<Device> MakePostScriptWriter();

}  // namespace velm
