// A glyph of the system's fonts fitted to velm's cells, in the units of
// velm's own glyphs (600 to a column): a wide character takes two columns,
// a combining mark none (centred on its origin, it is shown half a column
// back, over the column before it, and advances that half), any other one; the glyph is shrunk
// where it would pass its columns or its cell above or below the baseline, and centred in its
// columns on the text's baseline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SystemFonts.h"

namespace velm {

struct FittedGlyph {
  double width = 0;                       // 600 or 1200; 300 for a mark
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the bounding box of the outline
  GlyphPath path;                         // fitted
};

// `pitchUnits`: the line pitch in glyph units (1000 to the body font's size).
FittedGlyph FitSystemGlyph(const GlyphPath& glyph, char32_t c, double pitchUnits);

// The glyph name text extraction maps back to the character: "uniXXXX",
// or "uXXXXX" beyond the Basic Multilingual Plane.
std::string SystemGlyphName(char32_t c);

// The character of a glyph name pair "/uniXXXX/..." or "/uXXXXX/..." as
// the named slots hold them; 0 for anything else.
char32_t CharacterOfNamePair(const std::string& pair);

// The outline as path operators ("x y m", "x y l", "x1 y1 x2 y2 x y c",
// "h" closing each contour) with whole numbers, and "f" to fill; the
// operator names are the caller's (PostScript defines them, PDF has them).
void AppendPathOperators(const GlyphPath& path, std::string& out);

}  // namespace velm
