// velm's own glyphs join their neighbours: every line that reaches an edge
// of the cell crosses it with the same profile as the line of the
// neighbouring glyph that continues it, whatever the line pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "compose/GlyphSet.h"
#include "compose/OwnGlyphs.h"

namespace velm {
namespace {

using Intervals = std::vector<std::pair<double, double>>;

double Round(double v) { return std::round(v * 100) / 100; }

// The parts of an edge the glyph's rectangles cover, merged, from the
// middle of the edge (to a hundredth of a unit).
Intervals CoverAtEdge(const OwnGlyphShape& shape, const GlyphCell& cell, char edge) {
  Intervals parts;
  for (const FillRect& r : shape.rects) {
    const bool crosses = (edge == 'L' && r.x0 < 0) || (edge == 'R' && r.x1 > GlyphCell::kWidth) ||
                         (edge == 'B' && r.y0 < cell.bottom) || (edge == 'T' && r.y1 > cell.Top());
    if (!crosses) continue;
    if (edge == 'L' || edge == 'R')
      parts.emplace_back(Round(r.y0 - cell.Middle()), Round(r.y1 - cell.Middle()));
    else
      parts.emplace_back(Round(r.x0 - GlyphCell::kWidth / 2), Round(r.x1 - GlyphCell::kWidth / 2));
  }
  std::sort(parts.begin(), parts.end());
  Intervals merged;
  for (const auto& p : parts) {
    if (!merged.empty() && p.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, p.second);
    else
      merged.push_back(p);
  }
  return merged;
}

// The profile a line style has where it crosses an edge.
Intervals Profile(int style) {
  switch (style) {
    case 1:
      return {{-kLightLine / 2, kLightLine / 2}};
    case 2:
      return {{-kHeavyLine / 2, kHeavyLine / 2}};
    case 3:
      return {{-kDoubleOffset - kLightLine / 2, -kDoubleOffset + kLightLine / 2},
              {kDoubleOffset - kLightLine / 2, kDoubleOffset + kLightLine / 2}};
    default:
      return {};
  }
}

struct Arms {
  char32_t c;
  int left, right, up, down;
};

TEST(OwnGlyphs, LinesCrossTheEdgesAsTheirNeighboursExpect) {
  const Arms kArms[] = {
      {U'─', 1, 1, 0, 0}, {U'━', 2, 2, 0, 0}, {U'│', 0, 0, 1, 1}, {U'┌', 0, 1, 0, 1},
      {U'┍', 0, 2, 0, 1}, {U'┼', 1, 1, 1, 1}, {U'╋', 2, 2, 2, 2}, {U'╀', 1, 1, 2, 1},
      {U'═', 3, 3, 0, 0}, {U'║', 0, 0, 3, 3}, {U'╔', 0, 3, 0, 3}, {U'╬', 3, 3, 3, 3},
      {U'╦', 3, 3, 0, 3}, {U'╒', 0, 3, 0, 1}, {U'╓', 0, 1, 0, 3}, {U'╪', 3, 3, 1, 1},
      {U'╫', 1, 1, 3, 3}, {U'╞', 0, 3, 1, 1}, {U'╟', 0, 1, 3, 3}, {U'╤', 3, 3, 0, 1},
      {U'╥', 1, 1, 0, 3}, {U'╴', 1, 0, 0, 0}, {U'╼', 1, 2, 0, 0}, {U'╽', 0, 0, 1, 2},
  };
  for (double pitch : {11.42, 4.0, 30.0}) {
    const GlyphCell cell = CellForPitch(pitch, 12);
    for (const Arms& a : kArms) {
      Glyph g;
      ASSERT_TRUE(FindGlyph(a.c, g));
      const OwnGlyphShape shape = ShapeOfOwnGlyph(g.code, cell);
      const std::string what =
          "U+" + std::to_string(static_cast<unsigned>(a.c)) + " at " + std::to_string(pitch);
      EXPECT_EQ(CoverAtEdge(shape, cell, 'L'), Profile(a.left)) << what;
      EXPECT_EQ(CoverAtEdge(shape, cell, 'R'), Profile(a.right)) << what;
      EXPECT_EQ(CoverAtEdge(shape, cell, 'T'), Profile(a.up)) << what;
      EXPECT_EQ(CoverAtEdge(shape, cell, 'B'), Profile(a.down)) << what;
    }
  }
}

// Every character of U+2500 to U+259F draws something, and blocks fill
// their part of the cell to its edges.
TEST(OwnGlyphs, EveryBoxAndBlockCharacterHasAShape) {
  const GlyphCell cell = CellForPitch(11.42, 12);
  for (char32_t c = 0x2500; c <= 0x259F; ++c) {
    Glyph g;
    ASSERT_TRUE(FindGlyph(c, g));
    const OwnGlyphShape shape = ShapeOfOwnGlyph(g.code, cell);
    EXPECT_TRUE(!shape.rects.empty() || !shape.strokes.empty())
        << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(shape.advance, GlyphCell::kWidth);
  }
  Glyph full;
  ASSERT_TRUE(FindGlyph(U'█', full));
  const OwnGlyphShape block = ShapeOfOwnGlyph(full.code, cell);
  ASSERT_EQ(block.rects.size(), 1u);
  EXPECT_LT(block.rects[0].x0, 0);
  EXPECT_GT(block.rects[0].x1, GlyphCell::kWidth);
  EXPECT_LT(block.rects[0].y0, cell.bottom);
  EXPECT_GT(block.rects[0].y1, cell.Top());
  Glyph shade;
  ASSERT_TRUE(FindGlyph(U'░', shade));
  EXPECT_DOUBLE_EQ(ShapeOfOwnGlyph(shade.code, cell).gray, 0.75);
  EXPECT_EQ(ShapeOfOwnGlyph(kWideSubstituteCode, cell).advance, 2 * GlyphCell::kWidth);
}

}  // namespace
}  // namespace velm
