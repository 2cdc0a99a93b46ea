// Plain text printed n-up by the built binary and rendered by Ghostscript
// as a printer would: the document must be accepted, give the expected
// number of sheets, and put ink into exactly the cells that hold pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

constexpr int kTextPages = 10;
constexpr int kDpi = 20;

struct Grid {
  const char* npages;  // the /Npages value
  int columns;
  int rows;
};

struct Paper {
  const char* keyword;  // /PAPer
  const char* gsName;   // Ghostscript's paper size
  double width;
  double height;
};

const Grid kGrids[] = {{"1", 1, 1}, {"2", 2, 1},  {"4", 2, 2},
                       {"8", 4, 2}, {"16", 4, 4}, {"3:2", 3, 2}};
const Paper kPapers[] = {{"LETTER", "letter", 612, 792}, {"A4", "a4", 595.2744, 841.88808}};
const char* const kOrients[] = {"PORTRAIT", "LANDSCAPE"};

// Ten full pages of dense text at the default 66 lines of 80 columns.
std::string TenPagesOfText() {
  std::string text;
  for (int p = 1; p <= kTextPages; ++p) {
    for (int l = 1; l <= 66; ++l) {
      std::string line = "Page " + std::to_string(p) + " line " + std::to_string(l) + " ";
      while (line.size() < 80) line += "#MW@";
      line.resize(80);
      text += line + "\r\n";
    }
  }
  return text;
}

// A rectangle in points, lower left origin of the paper held upright.
struct Rect {
  double x0, y0, x1, y1;
};

// The inner part of cell k of a sheet (cells fill top to bottom, then the
// next column), from the geometry with the default margins and spread.
Rect CellInterior(const Grid& g, const Paper& p, bool landscape, int k) {
  const double margin = 46;
  const double sheetW = landscape ? p.height : p.width;
  const double sheetH = landscape ? p.width : p.height;
  const double spreadX = (612 / p.width) * 32 / g.columns;
  const double spreadY = (792 / p.height) * 32 / g.rows;
  const double cellW = ((sheetW - 2 * margin) - (g.columns - 1) * spreadX) / g.columns;
  const double cellH = ((sheetH - 2 * margin) - (g.rows - 1) * spreadY) / g.rows;
  const int column = k / g.rows;
  const int row = g.rows - (k % g.rows) - 1;
  const double x = margin + column * (cellW + spreadX);
  const double y = margin + row * (cellH + spreadY);
  // Away from the border, the shadow and the virtual header.
  Rect r{x + 0.1 * cellW, y + 0.1 * cellH, x + 0.9 * cellW, y + 0.85 * cellH};
  if (!landscape) return r;
  // "W 0 translate 90 rotate": a point (x, y) of the sheet lands at (W - y, x).
  return Rect{p.width - r.y1, r.x0, p.width - r.y0, r.x1};
}

// Pixels darker than paper white in the rectangle. Text at 16 up is far
// below a pixel at this resolution, so it shows as anti-aliased gray.
int InkIn(const Raster& raster, const Rect& r) {
  return raster.InkInRect(r.x0, r.y0, r.x1, r.y1, kDpi, 240);
}

std::vector<Raster> Rasterize(const std::string& ps, const Paper& paper) {
  return RasterizeWithGhostscript(ps, kDpi,
                                  {"-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
                                   std::string("-sPAPERSIZE=") + paper.gsName, "-dFIXEDMEDIA"})
      .pages;
}

void PrintTo(const Grid& g, std::ostream* os) { *os << "/N:" << g.npages; }
void PrintTo(const Paper& p, std::ostream* os) { *os << p.keyword; }

using Layout = std::tuple<Grid, Paper, const char*>;

class TextRendering : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }
};

TEST_P(TextRendering, InkInExactlyTheUsedCells) {
  const auto& [grid, paper, orient] = GetParam();
  const bool landscape = std::string(orient) == "LANDSCAPE";
  TempDir dir;
  dir.Write("ten.txt", TenPagesOfText());
  auto run =
      RunVelmBinary({std::string("/N:") + grid.npages, std::string("/PAPer:") + paper.keyword,
                     std::string("/ORient:") + orient, "/O:out.ps", "ten.txt"},
                    dir.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string ps = dir.File("out.ps");

  HostRunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage",
                                 std::string("-sPAPERSIZE=") + paper.gsName, ps},
                                "");
  EXPECT_EQ(gs.exitCode, 0) << gs.out << gs.err;
  EXPECT_EQ((gs.out + gs.err).find("Error"), std::string::npos) << gs.out << gs.err;

  const int cells = grid.columns * grid.rows;
  const int sheets = (kTextPages + cells - 1) / cells;
  std::vector<Raster> rasters = Rasterize(ps, paper);
  ASSERT_EQ(static_cast<int>(rasters.size()), sheets);
  for (int s = 0; s < sheets; ++s) {
    for (int k = 0; k < cells; ++k) {
      const bool used = s * cells + k < kTextPages;
      Rect r = CellInterior(grid, paper, landscape, k);
      const int ink = InkIn(rasters[s], r);
      if (used)
        EXPECT_GT(ink, 0) << "sheet " << s + 1 << ", cell " << k << " is blank";
      else
        EXPECT_EQ(ink, 0) << "sheet " << s + 1 << ", unused cell " << k << " has ink";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, TextRendering,
                         testing::Combine(testing::ValuesIn(kGrids), testing::ValuesIn(kPapers),
                                          testing::ValuesIn(kOrients)),
                         [](const testing::TestParamInfo<Layout>& info) {
                           std::string name = std::string("N") + std::get<0>(info.param).npages +
                                              "_" + std::get<1>(info.param).keyword + "_" +
                                              std::get<2>(info.param);
                           for (char& c : name)
                             if (c == ':') c = 'x';
                           return name;
                         });

}  // namespace
}  // namespace velm::test
