// Which glyph prints a character: the page's own font, re-encoded so that
// it carries the Latin characters of Latin-1 and Windows-1252, or velm's own
// font (box drawing, blocks and the substitute for everything else).
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <span>
#include <string>

#include "runtime/Composition.h"

namespace velm {

struct Glyph {
  Face face = Face::Base;
  uint8_t code = 0;
};

// Codes of velm's own font.
constexpr uint8_t kBoxDrawingFirst = 0x20;  // U+2500 to U+259F: 0x20 to 0xBF
constexpr uint8_t kSubstituteCode = 0xC0;
constexpr uint8_t kWideSubstituteCode = 0xC1;  // two columns wide
constexpr uint8_t kBlackSquareCode = 0xC2;     // U+25A0
constexpr Glyph kSubstitute{Face::Own, kSubstituteCode};
constexpr Glyph kWideSubstitute{Face::Own, kWideSubstituteCode};

// The glyph of a printable character (not a control, not ASCII) in the
// base or velm's own font; false when it has none there.
bool FindGlyph(char32_t c, Glyph& glyph);

// A character beyond both fonts is asked of the page's font by name when
// the document prints: the "uniXXXX" name (text extraction maps it back
// to the character), then the name of the Adobe Glyph List that fonts such
// as the printers' own Courier use for it; the substitute where the font
// has neither. Its pair is written as "/uni0416/afii10024", or the first
// name twice where the list has no name of its own.
constexpr int kGlyphNamePairMax = 29;
// Writes the pair into out (room for kGlyphNamePairMax); returns its length.
std::size_t GlyphNamePair(char32_t c, char* out);
// The slot of a character asked by name (NamedGlyphSlots), given it the
// first time; 0 when every set is full.
uint16_t NamedGlyphSlot(NamedGlyphSlots& slots, char32_t c);

// The glyph list's name of a character beyond the base font, or nullptr.
const char* ListedGlyphName(char32_t c);

// The code in the base font of the characters most text holds above ASCII
// (Latin-1 and Latin letters up to U+02FF, general punctuation and the euro
// sign), looked up at once; 0 for any other character. The Latin letters
// are looked up in place, as a formatter's loop takes them.
extern const std::array<uint8_t, 0x300> kLatinBaseCodes;
uint8_t CommonBaseCodeBeyondLatin(char32_t c);
inline uint8_t CommonBaseCode(char32_t c) {
  return c < 0x300 ? kLatinBaseCodes[c] : CommonBaseCodeBeyondLatin(c);
}

// The character a base character and a combining mark make together, when
// that character has a glyph of the base font; 0 otherwise.
char32_t ComposeWithMark(char32_t base, char32_t mark);

// The slots of velm's encoding of the base font that differ from
// StandardEncoding, with the glyph names they get.
struct EncodingSlot {
  uint8_t code;
  const char* name;
};
std::span<const EncodingSlot> BaseEncodingChanges();

// The glyph name of a code of velm's own font (for text extraction from the
// output, in the uniXXXX form that text extraction maps back); empty for an
// unused code.
std::string OwnGlyphName(uint8_t code);

}  // namespace velm
