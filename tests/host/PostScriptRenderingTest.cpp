// PostScript written by other programs, re-imposed by the velm binary and
// rendered by Ghostscript as a printer would: every input page must land,
// drawn whole and scaled, in its own cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

constexpr int kDpi = 36;
// The inputs are made for Letter and printed on A4: their own page set-up
// then asks for another paper, which must not reset the sheet.
constexpr double kSheetWidth = 595, kSheetHeight = 842;  // A4

using Rendering = RasterResult;

// Renders on the given paper (whatever the local default) in gray.
// Anti-aliasing lets thin strokes of small text still leave ink; the
// calibration pages are rendered without it, so that their grays stay
// pure.
Rendering Render(const TempDir& dir, const std::string& psFile, const std::string& paper,
                 bool antialias = true) {
  std::vector<std::string> args = {"-sPAPERSIZE=" + paper};
  if (antialias) {
    args.push_back("-dTextAlphaBits=4");
    args.push_back("-dGraphicsAlphaBits=4");
  }
  return RasterizeWithGhostscript(dir.File(psFile), kDpi, args, dir.path());
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;  // pixels, rows from the top, inclusive
  bool Empty() const { return x1 < 0; }
  void Add(int x, int y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool Contains(int x, int y, int margin) const {
    return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
  }
};

template <typename Pred>
Box BoxOf(const Raster& r, Pred pred) {
  Box b;
  for (int y = 0; y < r.height; ++y)
    for (int x = 0; x < r.width; ++x)
      if (pred(x, y, r.pixels[static_cast<std::size_t>(y) * r.width + x])) b.Add(x, y);
  return b;
}

bool Ink(uint8_t v) { return v < 245; }

// Calibration pages: page j is filled with its own gray, with a white
// notch in its lower left corner that shows how the page was turned.
double CalibrationGray(int j) { return 0.04 + 0.08 * (j - 1); }

std::string CalibrationDocument(int pages) {
  std::string s = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  for (int j = 1; j <= pages; ++j) {
    char gray[16];
    std::snprintf(gray, sizeof gray, "%.2f", CalibrationGray(j));
    s += "%%Page: " + std::to_string(j) + " " + std::to_string(j) + "\n" + gray +
         " setgray 0 0 595 842 rectfill 1 setgray 0 0 100 100 rectfill showpage\n";
  }
  return s + "%%Trailer\n";
}

// Where the lower left corner of the page ended up in its cell.
enum class Turn { None, Quarter, ThreeQuarters };

struct Cell {
  int side = -1;
  Box box;
  Turn turn = Turn::None;
};

// Maps a point of the virtual page (fractions of the sheet's width and
// height, y up) into the device pixels of its cell.
void MapIntoCell(const Cell& c, double fu, double fv, double& x, double& y) {
  double w = c.box.x1 - c.box.x0 + 1, h = c.box.y1 - c.box.y0 + 1;
  switch (c.turn) {
    case Turn::None:
      x = c.box.x0 + fu * w;
      y = c.box.y1 + 1 - fv * h;
      break;
    case Turn::Quarter:  // x of the page runs up the sheet
      x = c.box.x1 + 1 - fv * w;
      y = c.box.y1 + 1 - fu * h;
      break;
    case Turn::ThreeQuarters:  // x of the page runs down the sheet
      x = c.box.x0 + fv * w;
      y = c.box.y0 + fu * h;
      break;
  }
}

class PostScriptRendering : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }

  // Writes the stdout of a program into a file of the directory.
  bool Generate(const std::vector<std::string>& argv, const std::string& file) {
    return test::Generate(dir, argv, file);
  }

  // A PDF of six pages, each with one or two black squares in distinct
  // quarters, made by Ghostscript from PostScript written here.
  bool MakePdf() {
    dir.Write("squares.ps",
              "%!PS\n/sq { 408 mul 192 add exch 300 mul 106 add exch 100 100 rectfill } def\n"
              "0 1 sq showpage\n1 1 sq showpage\n0 0 sq showpage\n1 0 sq showpage\n"
              "0 1 sq 1 0 sq showpage\n1 1 sq 0 0 sq showpage\n");
    return Generate({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sPAPERSIZE=letter",
                     "-sDEVICE=pdfwrite", "-sOutputFile=in.pdf", "squares.ps"},
                    "");
  }

  void CheckEveryLayout(const std::string& input) {
    Rendering alone = Render(dir, input, "letter");
    ASSERT_TRUE(alone.ok) << input << ": " << alone.messages;
    const int pages = static_cast<int>(alone.pages.size());
    ASSERT_GE(pages, 2) << input;
    ASSERT_LE(pages, 11) << input << ": the calibration grays run out";
    dir.Write("calibration.ps", CalibrationDocument(pages));
    for (const char* layout : {"/N:2", "/N:4", "/N:8", "/Booklet"}) {
      SCOPED_TRACE(testing::Message() << input << " " << layout);
      CheckLayout(input, alone, layout);
    }
  }

  void CheckLayout(const std::string& input, const Rendering& alone, const std::string& layout) {
    const int pages = static_cast<int>(alone.pages.size());
    const std::vector<std::string> common = {"/PAPer:A4", "/BORder:NONE", "/VHeader-", "/PHeader-",
                                             layout};
    auto impose = [&](const std::string& in, const std::string& out, bool antialias) {
      std::vector<std::string> args = common;
      args.push_back("/O:" + out);
      args.push_back(in);
      HostRunResult r = RunVelmBinary(args, dir.path());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      return Render(dir, out, "a4", antialias);
    };
    Rendering imposed = impose(input, "imposed.ps", true);
    ASSERT_TRUE(imposed.ok) << imposed.messages;
    int sides = 0;
    if (layout == "/Booklet") {
      sides = (pages + 3) / 4 * 2;
    } else {
      int n = std::stoi(layout.substr(3));
      sides = (pages + n - 1) / n;
    }
    ASSERT_EQ(static_cast<int>(imposed.pages.size()), sides);
    Rendering calibration = impose("calibration.ps", "calibration-imposed.ps", false);
    ASSERT_TRUE(calibration.ok) << calibration.messages;
    ASSERT_EQ(calibration.pages.size(), imposed.pages.size());

    // Each page's cell: where its calibration gray landed.
    std::vector<Cell> cells(static_cast<std::size_t>(pages) + 1);
    for (int j = 1; j <= pages; ++j) {
      const int gray = static_cast<int>(std::lround(CalibrationGray(j) * 255));
      Cell& c = cells[static_cast<std::size_t>(j)];
      for (int s = 0; s < sides; ++s) {
        Box b = BoxOf(calibration.pages[static_cast<std::size_t>(s)],
                      [&](int, int, uint8_t v) { return std::abs(v - gray) <= 2; });
        if (b.Empty()) continue;
        EXPECT_EQ(c.side, -1) << "page " << j << " on two sides";
        c.side = s;
        c.box = b;
      }
      ASSERT_GE(c.side, 0) << "page " << j << " has no cell";
      const Raster& r = calibration.pages[static_cast<std::size_t>(c.side)];
      auto white = [&](int x, int y) {
        return r.pixels[static_cast<std::size_t>(y) * r.width + x] > 200;
      };
      if (white(c.box.x0 + 1, c.box.y1 - 1))
        c.turn = Turn::None;
      else if (white(c.box.x1 - 1, c.box.y1 - 1))
        c.turn = Turn::Quarter;
      else if (white(c.box.x0 + 1, c.box.y0 + 1))
        c.turn = Turn::ThreeQuarters;
      else
        ADD_FAILURE() << "page " << j << ": no notch found";
    }

    for (int j = 1; j <= pages; ++j) {
      SCOPED_TRACE(testing::Message() << "page " << j);
      const Cell& c = cells[static_cast<std::size_t>(j)];
      const Raster& page = alone.pages[static_cast<std::size_t>(j - 1)];
      Box own = BoxOf(page, [](int, int, uint8_t v) { return Ink(v); });
      ASSERT_FALSE(own.Empty()) << "the input page has no ink";
      // The page's ink, mapped into its cell, is where its ink is drawn.
      // Points of the page count from its lower left corner.
      const double pt = 72.0 / kDpi;
      double ax, ay, bx, by;
      MapIntoCell(c, own.x0 * pt / kSheetWidth, (page.height - own.y0) * pt / kSheetHeight, ax, ay);
      MapIntoCell(c, (own.x1 + 1) * pt / kSheetWidth,
                  (page.height - own.y1 - 1) * pt / kSheetHeight, bx, by);
      const Raster& sheet = imposed.pages[static_cast<std::size_t>(c.side)];
      Box drawn =
          BoxOf(sheet, [&](int x, int y, uint8_t v) { return Ink(v) && c.box.Contains(x, y, 2); });
      ASSERT_FALSE(drawn.Empty()) << "no ink in the cell";
      const double tolX = 3 + 0.06 * (c.box.x1 - c.box.x0), tolY = 3 + 0.06 * (c.box.y1 - c.box.y0);
      EXPECT_NEAR(drawn.x0, std::min(ax, bx), tolX);
      EXPECT_NEAR(drawn.x1 + 1, std::max(ax, bx), tolX);
      EXPECT_NEAR(drawn.y0, std::min(ay, by), tolY);
      EXPECT_NEAR(drawn.y1 + 1, std::max(ay, by), tolY);
    }

    // No ink outside the cells of the pages (empty cells stay blank).
    for (int s = 0; s < sides; ++s) {
      Box stray = BoxOf(imposed.pages[static_cast<std::size_t>(s)], [&](int x, int y, uint8_t v) {
        if (!Ink(v)) return false;
        for (int j = 1; j <= pages; ++j) {
          const Cell& c = cells[static_cast<std::size_t>(j)];
          if (c.side == s && c.box.Contains(x, y, 2)) return false;
        }
        return true;
      });
      EXPECT_TRUE(stray.Empty()) << "ink outside the cells on side " << s + 1 << " at " << stray.x0
                                 << "," << stray.y0;
    }
  }

  TempDir dir;
};

TEST_F(PostScriptRendering, GroffManPage) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "groff missing";
  std::string page =
      ".TH VELMTEST 1 2024 velm \"User Commands\"\n.SH NAME\nvelmtest \\- a page\n"
      ".SH DESCRIPTION\n";
  for (int i = 1; i <= 100; ++i)
    page += ".PP\nParagraph " + std::to_string(i) +
            " of the test page, long enough to wrap onto a second line of the manual page.\n";
  dir.Write("page.1", page);
  ASSERT_TRUE(
      Generate({"groff", "-man", "-Tps", "-dpaper=letter", "-P-pletter", "page.1"}, "groff.ps"));
  CheckEveryLayout("groff.ps");
}

TEST_F(PostScriptRendering, EnscriptListing) {
  if (!HaveProgram("enscript")) GTEST_SKIP() << "enscript missing";
  std::string text;
  for (int i = 1; i <= 130; ++i) text += "Line " + std::to_string(i) + " of the listing\n";
  dir.Write("listing.txt", text);
  ASSERT_TRUE(Generate({"enscript", "-q", "-M", "Letter", "-p", "enscript.ps", "listing.txt"}, ""));
  CheckEveryLayout("enscript.ps");
}

TEST_F(PostScriptRendering, PdftopsOfAPdf) {
  if (!HaveProgram("pdftops")) GTEST_SKIP() << "pdftops missing";
  ASSERT_TRUE(MakePdf());
  ASSERT_TRUE(Generate({"pdftops", "-paper", "letter", "in.pdf", "pdftops.ps"}, ""));
  CheckEveryLayout("pdftops.ps");
}

TEST_F(PostScriptRendering, Ps2writeOfAPdf) {
  ASSERT_TRUE(MakePdf());
  ASSERT_TRUE(Generate({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ps2write",
                        "-sOutputFile=ps2write.ps", "in.pdf"},
                       ""));
  CheckEveryLayout("ps2write.ps");
}

// Pages that find their place with the matrix and clip operators: a saved
// matrix set back, initgraphics, defaultmatrix, initmatrix, initclip with
// clippath, erasepage, and a page far larger than the paper. Each must stay
// in its own cell, drawn as it is drawn alone.
TEST_F(PostScriptRendering, PagesThatSetTheirOwnMatrixAndClip) {
  const char* pages[] = {
      "/m matrix currentmatrix def 0.4 0.4 scale 30 rotate m setmatrix 100 100 150 150 rectfill",
      "3 3 scale 45 rotate initgraphics 300 400 100 100 rectfill",
      "0.2 0.2 scale matrix defaultmatrix setmatrix 200 500 120 80 rectfill",
      "4 4 scale initmatrix 100 600 100 100 rectfill",
      "100 100 50 50 rectclip initclip clippath 0.5 setgray fill",
      "erasepage 400 100 100 100 rectfill",
      // Far beyond the paper on every side.
      "-500 -500 2000 2000 rectfill",
      "gsave 2 2 scale 10 10 moveto 100 100 lineto initclip stroke grestore 300 300 50 50 rectfill",
  };
  std::string doc = "%!PS-Adobe-3.0\n%%Pages: 8\n%%EndComments\n";
  int n = 0;
  for (const char* page : pages) {
    ++n;
    doc += "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n" + page + " showpage\n";
  }
  dir.Write("operators.ps", doc + "%%Trailer\n%%EOF\n");
  CheckEveryLayout("operators.ps");
}

// groff draws an ellipse under a saved matrix; the text after it must stay
// in place. An EPS embedded with .PSPIC carries its own page and trailer
// comments, which are not the document's.
TEST_F(PostScriptRendering, GroffEllipsesAndEmbeddedEps) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "groff missing";
  dir.Write("pic.eps",
            "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%Pages: 1\n%%EndComments\n"
            "%%Page: 1 1\n0 0 100 100 rectfill\nshowpage\n%%Trailer\n%%EOF\n");
  std::string text;
  for (int p = 1; p <= 3; ++p) {
    text += ".PP\nPage " + std::to_string(p) + " before the pictures.\n";
    text += "\\D'e 200p 100p'\n.br\nAfter the ellipse, text of page " + std::to_string(p) + ".\n";
    text += ".PSPIC pic.eps 1i 1i\nAfter the picture.\n.bp\n";
  }
  dir.Write("doc.ms", text);
  ASSERT_TRUE(
      Generate({"groff", "-ms", "-Tps", "-dpaper=letter", "-P-pletter", "doc.ms"}, "groff-pic.ps"));
  CheckEveryLayout("groff-pic.ps");
}

// An image whose counted bytes hold bytes 4, line ends and what looks like
// page comments.
TEST_F(PostScriptRendering, BinaryImageSection) {
  std::string data =
      std::string(8, '\x04') + "\n%%Page: 9 9\n" + std::string(8, '\x04') + "\n%%Trailer\n";
  data.resize(64, '\x30');
  const std::string image = "image\n" + data + "\n";
  std::string doc =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
      "100 300 translate 300 300 scale 8 8 8 [8 0 0 8 0 0]"
      " {currentfile 64 string readstring pop} bind\n"
      "%%BeginBinary: " +
      std::to_string(image.size()) + "\n" + image +
      "%%EndBinary\nshowpage\n%%Page: 2 2\n100 100 100 100 rectfill showpage\n"
      "%%Trailer\n%%EOF\n";
  dir.Write("binary.ps", doc);
  CheckEveryLayout("binary.ps");
}

// A page's copypage would print the sheet half composed: the two pages
// share one sheet, each with its ink.
TEST_F(PostScriptRendering, CopypageKeepsTheSheetWhole) {
  dir.Write("copypage.ps",
            "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
            "100 100 200 200 rectfill copypage 300 500 100 100 rectfill showpage\n"
            "%%Page: 2 2\n100 100 200 200 rectfill showpage\n%%Trailer\n");
  HostRunResult r = RunVelmBinary(
      {"/N:2", "/PAPer:A4", "/BORder:NONE", "/VHeader-", "/PHeader-", "/O:out.ps", "copypage.ps"},
      dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Rendering sheet = Render(dir, "out.ps", "a4", false);
  ASSERT_TRUE(sheet.ok) << sheet.messages;
  ASSERT_EQ(sheet.pages.size(), 1u);
  // Landscape: the first page in the upper half of the upright sheet.
  const Raster& p = sheet.pages[0];
  EXPECT_GT(p.InkInRect(0, kSheetHeight / 2, kSheetWidth, kSheetHeight, kDpi), 100);
  EXPECT_GT(p.InkInRect(0, 0, kSheetWidth, kSheetHeight / 2, kDpi), 100);
}

}  // namespace
}  // namespace velm::test
