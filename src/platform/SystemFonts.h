// The system's fonts, for characters that neither the page's font nor
// velm's own glyphs draw: a face that has the character, and its outline.
// The DOS machine has none.
#pragma once

#include <cstdint>
#include <vector>

namespace velm {

// A glyph's outline in units of 1000 to the em, from its origin on the
// baseline: closed contours of moves, lines and cubic curves (a face's
// quadratic curves made cubic).
struct GlyphPath {
  enum class Op : uint8_t { kMove, kLine, kCurve };  // 1, 1 and 3 points
  std::vector<Op> ops;
  std::vector<float> xy;  // the points of the ops in order, x then y
  double advance = 0;     // the face's advance of the glyph
  double ascent = 0;      // the face's ascender and descender (negative)
  double descent = 0;
};

class SystemFonts {
 public:
  virtual ~SystemFonts() = default;
  // The outline of c from a face that has it, a monospaced one first;
  // false where no face has it (or the system has no fonts to ask).
  virtual bool SystemGlyph(char32_t /*c*/, GlyphPath& /*path*/) { return false; }
  // The n characters of a line with right-to-left text, read left to
  // right, in the order they are seen
  // (the bidirectional algorithm, Arabic joined in its presentation forms),
  // one for one; false where the system cannot tell (they stay as read).
  virtual bool RightToLeftVisualOrder(const char32_t* /*logical*/, int /*n*/,
                                      char32_t* /*visual*/) {
    return false;
  }
};

}  // namespace velm
