// How many columns a character takes on a line of fixed-pitch text.
#pragma once

#include <cstdint>

namespace velm {

enum class CharKind : uint8_t {
  Narrow,     // one column
  Wide,       // two columns: East Asian wide and fullwidth characters
  Combining,  // a mark that combines with the character before it
  Invisible,  // formatting only (soft hyphen, zero-width space, direction
              // marks, variation selectors, a byte-order mark): no glyph
};

// Controls are the caller's business; they classify as Narrow.
CharKind ClassifyChar(char32_t c);

}  // namespace velm
