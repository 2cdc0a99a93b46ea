// The shapes of velm's own glyphs: box drawing and block elements (U+2500
// to U+259F), the black square and the substitute, in glyph units (1000 to
// the font size). Every glyph fills its whole cell where its lines leave
// it, so that neighbouring glyphs join across cells and lines.
#pragma once

#include <cstdint>
#include <vector>

namespace velm {

// The cell of one character: 600 units wide (the advance of the fixed-pitch
// font), as high as the text's line pitch, from `bottom` (below the
// baseline) up.
struct GlyphCell {
  static constexpr double kWidth = 600;
  double bottom = 0;
  double height = 0;
  double Top() const { return bottom + height; }
  double Middle() const { return bottom + height / 2; }
};

// The cell of a line pitch given in units of the font size (text units per
// point of the font): the pitch is 1000 * pitch / size units, and the
// baseline stands a little above the lower fifth.
GlyphCell CellForPitch(double linePitch, double fontSize);

struct FillRect {
  double x0, y0, x1, y1;
};

// A stroked line of a light arc corner or a diagonal: from (x0, y0) to
// (x1, y1), round the corner (cx, cy) with the radius when it is not 0.
struct StrokeLine {
  double x0, y0, x1, y1;
  double cx = 0, cy = 0, radius = 0;
};

struct OwnGlyphShape {
  double advance = GlyphCell::kWidth;
  std::vector<FillRect> rects;  // filled in the current colour
  double gray = -1;             // 0..1: the whole cell in this gray (shades)
  std::vector<StrokeLine> strokes;
  double strokeWidth = 0;
};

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
