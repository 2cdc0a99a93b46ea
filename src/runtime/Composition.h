// The composition records of the run: the sheet geometry (computed once),
// the placement of the current virtual page on its sheet, and the text
// formatter's pending line. Each has one owner that assigns it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "runtime/TextStyle.h"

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
  // The slots the current sheet side has defined (the device's record).
  uint64_t definedOnPage[kSlots / 64] = {};
  int definedCount = 0;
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

// One show line of a text (ShowTextLines): where its escaped text ends
// among the lines' texts, and the font the text ends in.
struct ShownLine {
  std::size_t end;
  Face face;
  bool named = false;  // it asks the font for glyphs by name
  bool operator==(const ShownLine&) const = default;
};

// The last expansions of the header templates, so that a page whose header
// differs only in its page numbers gets it by putting the new digits in:
// only the page-number slots of a header change from page to page.
struct HeaderExpansion {
  // What the expansion depends on besides the numbers.
  std::string headerTemplate;
  int width = -1;
  std::string fileSpec;
  DateTime fileDate;
  // The texts of the four number macros (PPage, VPage, PTotal, VTotal) it
  // was expanded with, and where their digits stand in the text.
  std::string numbers[4];
  struct Slot {
    uint16_t at;     // position in the text
    uint8_t number;  // which of the four
    uint8_t digit;   // which digit of its text
  };
  std::vector<Slot> slots;
  std::string text;
  bool valid = false;
  // The show lines of the text (their escaped texts one after another),
  // with where its digits stand in them; made at the first use, and only
  // when every digit maps to one byte of them.
  enum class Shown : uint8_t { NotYet, Kept, Unusable };
  Shown shown = Shown::NotYet;
  struct ShownSlot {
    uint32_t at;
    uint8_t number;
    uint8_t digit;
  };
  std::string shownTexts;
  std::vector<ShownLine> shownLines;
  std::vector<ShownSlot> shownSlots;
};

struct HeaderCache {
  // The sheet header and the virtual-page header, each with numbers of a
  // few lengths (a booklet's pages alternate between the front and the end
  // of the document).
  static constexpr int kEntries = 8;
  HeaderExpansion entries[kEntries];
  int next = 0;  // the entry replaced next
};

// A show line is written out at this length, so that an escaped character
// or the truncation mark still fits into its buffer.
constexpr int kShowFlushAt = 250;

// The pending text of one "(" ... ") show" line, already escaped. Fixed
// capacity: it is written out at kShowFlushAt characters. A line that
// changes font holds the end of one run and the start of the next.
struct LineBuffer {
  static constexpr int kCapacity = 255;
  char data[kCapacity + 1];
  int length = 0;
  Face face = Face::Base;  // of the run at the end
  // How the whole line looks; it outlives Clear, as the style goes on to
  // the next line.
  TextStyle style;
  bool named = false;  // it holds a run of glyphs asked by name
  uint8_t namedSet = 0;  // the set of the named run at the end
  // Where the codes of glyphs asked by name come from (the run's record);
  // none: they print as the substitute.
  NamedGlyphSlots* namedSlots = nullptr;
  // The last character put by AppendGlyph, at data[lastStart, length), as
  // long as nothing followed it: a combining mark may still change it.
  char32_t lastChar = 0;
  int lastStart = -1;
  int lastEnd = -1;

  void Clear() {
    length = 0;
    face = Face::Base;
    named = false;
    namedSet = 0;
    lastEnd = -1;
  }
  bool Empty() const { return length == 0; }
  // Appends as long as there is room; the callers' limits keep it in bounds.
  void Append(char c) {
    if (length < kCapacity) data[length++] = c;
  }
};

// The text formatter's line: what is pending, where it stands, and the
// width it wraps at.
struct TextLine {
  LineBuffer line;
  bool continuation = false;
  int column = 0;
  int textWidth = 0;
  bool truncated = false;
  // The style the next character takes (SetTextStyle), and the one the
  // output has in force on the current virtual page.
  TextStyle style;
  TextStyle shownStyle;
};

}  // namespace velm
