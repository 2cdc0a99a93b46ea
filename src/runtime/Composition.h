// The composition records of the run that several layers read: the sheet
// geometry (computed once), the placement of the current virtual page on
// its sheet, and the glyphs asked by name. Each has one owner that assigns
// it; what one layer alone keeps lives with that layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velm {

// Sizes the geometry and the page set-up share.
constexpr double kBodyFontSize = 12;     // body and virtual-header font, points
constexpr double kPHeaderFontSize = 14;  // physical-header font, points
constexpr double kVHeaderLines = 1.5;    // text lines kept free for the virtual header

// Paper, cells and the text coordinate system; computed once per run by
// ComputeSheetGeometry and assigned whole.
struct SheetGeometry {
  double paperWidth = 0;
  double paperHeight = 0;
  bool landscape = false;
  double spreadX = 0;
  double spreadY = 0;
  double cellScaleX = 0;
  double cellScaleY = 0;
  double textScaleX = 0;
  double textScaleY = 0;
  double lineHeight = 0;
  double charWidth = 0;
  double textLeft = 0;
  double textTop = 0;
  double textBottom = 0;
  // Physical header.
  double pheaderBaseline = 0;
  int pheaderWidth = 0;
};

// Where the current virtual page stands: its cell on the sheet side, the
// side, and the baseline of the pen.
struct CellPlacement {
  int cellIndex = 0;
  double penY = 0;
  bool frontSide = true;
  // The current side has its page comment: not yet at the start of a run
  // whose /PFill leaves the first cells of the first sheet empty.
  bool sheetStarted = false;
};

// The font a run of a show line is shown in: the page's own (re-encoded)
// font, velm's own font of box-drawing characters and substitutes, or the
// page's font asked by glyph name at print time (the run's text is a list
// of name pairs, see TextFonts.h).
enum class Face : uint8_t { Base, Own, Named };

// The run's glyphs asked by name, each given a one-byte code of a twin of
// the page's font when the document first uses it: codes 1 to 255 of a
// set, a set being one twin font (a Named run's text is these codes; a
// zero byte and a set number switch to another set). A slot is the set
// times 256 plus the code; the same character keeps its slot for the whole
// run, so that a slot's definition means the same on every page, in
// whatever order the pages print.
struct NamedGlyphSlots {
  static constexpr int kSets = 64;
  static constexpr int kSlots = kSets * 256;
  // The slot of a code point (0: none yet): direct below U+10000.
  std::vector<uint16_t> ofBmp;
  std::vector<std::pair<char32_t, uint16_t>> ofOther;
  // By slot: the pair of names the document's font is asked for
  // ("/uniXXXX/name"), empty while unassigned.
  std::vector<std::string> names;
  int assigned = 0;
};

// Calls f(slot) for each glyph of a named run's text (escapes undone, set
// switches followed).
template <typename F>
void ForEachNamedGlyphSlot(std::string_view run, F&& f) {
  auto read = [run](std::size_t& i) -> unsigned {
    if (run[i] != '\\' || i + 1 >= run.size()) return static_cast<unsigned char>(run[i++]);
    if (run[i + 1] >= '0' && run[i + 1] <= '7' && i + 3 < run.size()) {
      const unsigned code = static_cast<unsigned>((run[i + 1] - '0') * 64 + (run[i + 2] - '0') * 8 +
                                                  (run[i + 3] - '0'));
      i += 4;
      return code & 0xFF;
    }
    i += 2;
    return static_cast<unsigned char>(run[i - 1]);
  };
  unsigned set = 0;
  for (std::size_t i = 0; i < run.size();) {
    const unsigned code = read(i);
    if (code == 0) {
      if (i < run.size()) set = read(i) - 1;
      continue;
    }
    const unsigned slot = set * 256 + code;
    if (slot < static_cast<unsigned>(NamedGlyphSlots::kSlots)) f(static_cast<uint16_t>(slot));
  }
}

}  // namespace velm
