/*
 * Checks how a page box is scaled, turned and centred in a free rectangle. The table rows go
 * through FitPage, and the matrix it returns is then applied to the page's four corners, so the
 * test judges where the page lands as well as the reported scale and angles. A separate test
 * covers a box without width.
 */
#include "compose/PageFit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velm {
namespace {

struct Point {
  double x, y;
};
// Takes the six numbers in PostScript order: m[0] and m[1] carry x, m[2] and m[3] carry y, m[4]
// and m[5] shift the result.
Point Apply(const PageFit& f, double x, double y) {
  const double* m = f.matrix;
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The page's four corners land inside the free rectangle, touching it on
// the sides that limit the scale, with one scale for both directions.
struct Case {
  const char* name;
  PageBox page;
  FitRect free;
  bool allowTurn;
  double scale;
  int addedTurn;
  // In the rows this is the page's own rotation less addedTurn, brought into 0 to 359: 0 - 90
  // gives 270, 90 - 90 gives 0, and -90 alone gives 270.
  int totalRotate;
};

class FitPageTest : public ::testing::TestWithParam<Case> {};

TEST_P(FitPageTest, FitsCentredWithOneScale) {
  const Case& c = GetParam();
  const PageFit f = FitPage(c.page, c.free, c.allowTurn);
  EXPECT_NEAR(f.scale, c.scale, 1e-9);
  EXPECT_EQ(f.addedTurn, c.addedTurn);
  EXPECT_EQ(f.totalRotate, c.totalRotate);
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (double x : {c.page.llx, c.page.urx})
    for (double y : {c.page.lly, c.page.ury}) {
      const Point p = Apply(f, x, y);
      minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
      minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
  EXPECT_GE(minX, c.free.x - 1e-6);
  EXPECT_GE(minY, c.free.y - 1e-6);
  EXPECT_LE(maxX, c.free.x + c.free.width + 1e-6);
  EXPECT_LE(maxY, c.free.y + c.free.height + 1e-6);
  // Centred both ways.
  EXPECT_NEAR(minX - c.free.x, c.free.x + c.free.width - maxX, 1e-6);
  EXPECT_NEAR(minY - c.free.y, c.free.y + c.free.height - maxY, 1e-6);
  // Not stretched: the matrix is a rotation times one scale.
  const double* m = f.matrix;
  EXPECT_NEAR(std::hypot(m[0], m[1]), f.scale, 1e-9);
  EXPECT_NEAR(std::hypot(m[2], m[3]), f.scale, 1e-9);
}

// LandscapeTurned: unturned, 792 by 612 fits 306 by 396 only at 306 / 792 = 0.386, turned at 0.5,
// so a turn is expected. OffsetBox reaches 2 either way and stays unturned.
INSTANTIATE_TEST_SUITE_P(
    Pages, FitPageTest,
    ::testing::Values(
        Case{"LetterInLetterHalf", {0, 0, 612, 792, 0}, {0, 0, 306, 396}, true, 0.5, 0, 0},
        Case{"A4InLetter", {0, 0, 595, 842, 0}, {0, 0, 612, 792}, true, 792.0 / 842, 0, 0},
        Case{"LandscapeTurned", {0, 0, 792, 612, 0}, {10, 20, 306, 396}, true, 306.0 / 612, 90,
             270},
        Case{"LandscapeNotTurned", {0, 0, 792, 612, 0}, {0, 0, 306, 396}, false, 306.0 / 792, 0,
             0},
        Case{"Rotate90Shown", {0, 0, 612, 792, 90}, {0, 0, 792, 612}, true, 1, 0, 90},
        Case{"Rotate90Turned", {0, 0, 612, 792, 90}, {0, 0, 612, 792}, true, 1, 90, 0},
        Case{"Rotate180", {0, 0, 612, 792, 180}, {0, 0, 612, 792}, true, 1, 0, 180},
        Case{"OffsetBox", {100, 200, 300, 300, 0}, {0, 0, 400, 400}, true, 2, 0, 0},
        Case{"NegativeRotate", {0, 0, 612, 792, -90}, {0, 0, 792, 612}, true, 1, 0, 270}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(FitPage, EmptyBoxScalesToNothing) {
  const PageFit f = FitPage({0, 0, 0, 792, 0}, {0, 0, 100, 100});
  EXPECT_EQ(f.scale, 0);
}

}  // namespace
}  // namespace velm
