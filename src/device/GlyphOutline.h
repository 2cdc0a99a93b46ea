// The outline of one of velm's own glyphs, in glyph units (1000 to the
// font size): what composition makes and either output device draws.
#pragma once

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

}  // namespace velm
