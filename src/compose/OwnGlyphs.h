// The shapes of velm's own glyphs: box drawing and block elements (U+2500
// to U+259F), the black square and the substitute, in glyph units (1000 to
// the font size). Every glyph fills its whole cell where its lines leave
// it, so that neighbouring glyphs join across cells and lines.
#pragma once

#include <cstdint>

#include "device/GlyphOutline.h"

namespace velm {

// The cell of a line pitch given in units of the font size (text units per
// point of the font): the pitch is 1000 * pitch / size units, and the
// baseline stands a little above the lower fifth.
GlyphCell CellForPitch(double linePitch, double fontSize);

// Line weights, in glyph units.
constexpr double kLightLine = 70;
constexpr double kHeavyLine = 140;
constexpr double kDoubleOffset = 70;  // centre of each line of a double from the middle
// Lines that reach a cell edge go this far beyond it, so that rounding of
// the baselines never opens a gap between lines.
constexpr double kEdgeOverlapX = 1;
constexpr double kEdgeOverlapY = 3;

// The shape of a code of velm's own font (see GlyphSet.h); empty for an
// unused code.
OwnGlyphShape ShapeOfOwnGlyph(uint8_t code, const GlyphCell& cell);

}  // namespace velm
