// What composition keeps from page to page for one run: the last header
// expansions and the style the output has in force on the current virtual
// page. The job driver makes it with the run's layers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "runtime/Composition.h"
#include "runtime/TextStyle.h"

namespace velm {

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

struct CompositionState {
  HeaderCache headers;
  // Set with each change the device is given; plain at the start of a
  // virtual page.
  TextStyle shownStyle;
};

}  // namespace velm
