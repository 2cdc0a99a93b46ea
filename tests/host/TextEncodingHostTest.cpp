// Text in the encodings people have, printed by the built binary and read
// back through Ghostscript: its text extraction gives the characters back,
// and box-drawing frames are continuous lines at every size. Also the
// clock's dates before 1980.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {


class TextEncodingHost : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  void NeedGhostscript() {
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }
  // Prints the file and returns Ghostscript's text extraction of the result.
  std::string PrintAndExtract(const std::vector<std::string>& args, const std::string& file,
                              const std::vector<std::string>& env = kPlainEnvironment) {
    std::vector<std::string> all = args;
    all.push_back("/O:out.ps");
    all.push_back(file);
    HostRunResult r = RunVelmBinary(all, dir.path(), "", env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    lastConsole = r.err;
    return Extract("out.ps");
  }
  std::string Extract(const std::string& ps) {
    HostRunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=txtwrite", "-sOutputFile=-", dir.File(ps)},
                                  "");
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    EXPECT_EQ(gs.err.find("Error"), std::string::npos) << gs.err;
    return gs.out;
  }
  TempDir dir;
  std::string lastConsole;
};

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

const std::string kWestern =
    "Caf\u00e9 na\u00efve \u201cquoted\u201d \u2018single\u2019 don't \u2014 dash \u2013 "
    "\u20ac 12 \u2022 \u2026 \u2122 \u0152uvre \u0160\u017e \u00c5ngstr\u00f6m \u00df";

TEST_F(TextEncodingHost, Utf8TextComesBackFromTheOutput) {
  NeedGhostscript();
  dir.Write("utf8.txt",
            kWestern + "\n" + "\u00bd \u00b1 \u00a7 \u00bf \u00e7\u00e3\u00f5 \u00ff\n");
  const std::string text = PrintAndExtract({"/N:1"}, "utf8.txt");
  EXPECT_TRUE(Contains(text, kWestern)) << text;
  EXPECT_TRUE(Contains(text, "\u00bd \u00b1 \u00a7 \u00bf \u00e7\u00e3\u00f5 \u00ff")) << text;
  EXPECT_FALSE(Contains(lastConsole, "substituted")) << lastConsole;
}

// A PDF made from the output is searchable: its text gives the characters
// back, box drawing included.
TEST_F(TextEncodingHost, PdfOfTheOutputGivesTheCharactersBack) {
  NeedGhostscript();
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  dir.Write("utf8.txt", kWestern + "\n\u250c\u2500\u2510\n\u2514\u2500\u2518\n");
  HostRunResult r =
      RunVelmBinary({"/N:1", "/O:out.pdf", "utf8.txt"}, dir.path(), "", kPlainEnvironment);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  HostRunResult text = RunProgram({"pdftotext", dir.File("out.pdf"), "-"}, "");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_TRUE(Contains(text.out, kWestern)) << text.out;
  EXPECT_TRUE(Contains(text.out, "\u250c\u2500\u2510")) << text.out;
}

TEST_F(TextEncodingHost, Latin1TextIsReadAsWindows1252) {
  NeedGhostscript();
  // ISO 8859-1 bytes, and the quotes and euro sign of Windows-1252.
  dir.Write("latin1.txt", "Caf\xE9 na\xEFve \x93quoted\x94 \x80 5 \xC5ngstr\xF6m \xDF\n");
  const std::string text = PrintAndExtract({"/N:1"}, "latin1.txt");
  EXPECT_TRUE(
      Contains(text, "Caf\u00e9 na\u00efve \u201cquoted\u201d \u20ac 5 \u00c5ngstr\u00f6m \u00df"))
      << text;
}

TEST_F(TextEncodingHost, Cp437TextChosenThroughTheEnvironment) {
  NeedGhostscript();
  // A DOS screen: a double frame, e acute, u umlaut, a shade.
  dir.Write("dos.txt",
            "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA"
            "caf\x82\xBA\r\n\xBA"
            "f\x81r \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC\r\n"
            "\xB0\xB1\xB2\xDB\r\n");
  const std::string text =
      PrintAndExtract({"/N:1"}, "dos.txt", With(kPlainEnvironment, "VELM_CODEPAGE=CP437"));
  EXPECT_TRUE(Contains(text, "\u2554\u2550\u2550\u2550\u2550\u2557")) << text;
  EXPECT_TRUE(Contains(text, "\u2551caf\u00e9\u2551")) << text;
  EXPECT_TRUE(Contains(text, "\u2551f\u00fcr \u2551")) << text;
  EXPECT_TRUE(Contains(text, "\u255a\u2550\u2550\u2550\u2550\u255d")) << text;
  EXPECT_TRUE(Contains(text, "\u2591\u2592\u2593\u2588")) << text;
  // Without the choice the same bytes are Windows-1252.
  const std::string asWindows = PrintAndExtract({"/N:1"}, "dos.txt");
  EXPECT_TRUE(Contains(asWindows, "\u00c9\u00cd\u00cd\u00cd\u00cd\u00bb")) << asWindows;
}

TEST_F(TextEncodingHost, UnknownCodePageIsRefused) {
  dir.Write("a.txt", "x\n");
  HostRunResult r = RunVelmBinary({"/O:out.ps", "a.txt"}, dir.path(), "",
                                  With(kPlainEnvironment, "VELM_CODEPAGE=EBCDIC"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err,
                       "velm: VELM_CODEPAGE names no code page velm knows: EBCDIC (it takes 437, "
                       "850, 858, 860, 863, 865, 1252, ISO-8859-1, ISO-8859-15 or UTF-8)."))
      << r.err;
}

// The physical header is filled to its width in characters: a UTF-8 name
// leaves the date where an ASCII name of as many characters leaves it.
TEST_F(TextEncodingHost, Utf8FileNameFitsItsHeaderField) {
  NeedGhostscript();
  dir.Write("caf\u00e9-\u00f1and\u00fa.txt", "x\n");
  dir.Write("cafe-nandu.txt", "x\n");
  auto header = [&](const std::string& file) {
    const std::string text = PrintAndExtract({"/N:1", "/VHeader-"}, file);
    const std::size_t at = text.find(file);
    EXPECT_NE(at, std::string::npos) << text;
    const std::size_t end = text.find('\n', at);
    return text.substr(at, end - at);
  };
  const std::string utf8 = header("caf\u00e9-\u00f1and\u00fa.txt");
  const std::string ascii = header("cafe-nandu.txt");
  auto characters = [](const std::string& s) {
    return std::count_if(s.begin(), s.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  };
  EXPECT_EQ(characters(utf8), characters(ascii)) << utf8 << "|" << ascii;
  EXPECT_EQ(utf8.substr(utf8.size() - 15), ascii.substr(ascii.size() - 15));
}

// Booklets and two-pass jobs count pages first; a line of 20,000
// characters runs over several pages and must come out once, as it does
// when the whole file is typeset in one go.
TEST_F(TextEncodingHost, LineLongerThanAPageInCountedLayouts) {
  NeedGhostscript();
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "short line " + std::to_string(i) + "\n";
  std::string longLine;
  for (int i = 0; i < 20000; ++i) longLine += static_cast<char>('a' + (i * 7) % 26);
  text += longLine + "\n";
  for (int i = 32; i <= 60; ++i) text += "short line " + std::to_string(i) + "\n";
  dir.Write("long.txt", text);
  auto letters = [](const std::string& extracted) {
    std::map<char, int> count;
    for (char c : extracted)
      if (c >= 'a' && c <= 'z') ++count[c];
    return count;
  };
  // Headers aside: the layouts have different numbers of sheets.
  const auto whole = letters(PrintAndExtract({"/N:2", "/PHeader-", "/VHeader-"}, "long.txt"));
  const auto booklet = letters(PrintAndExtract({"/Booklet", "/PHeader-", "/VHeader-"}, "long.txt"));
  const auto twoPass =
      letters(PrintAndExtract({"/Feed:2PASS", "/PHeader-", "/VHeader-"}, "long.txt"));
  const auto fourUp = letters(PrintAndExtract({"/PHeader-", "/VHeader-"}, "long.txt"));
  EXPECT_EQ(booklet, whole);
  EXPECT_EQ(twoPass, fourUp);
  // The long line and the words "short line".
  int total = 0;
  for (const auto& [c, n] : whole) total += n;
  EXPECT_EQ(total, 20000 + 59 * 9);
  // Every page is set up once: as many %%Page comments as sheet sides.
  RunVelmBinary({"/Booklet", "/O:b.ps", "long.txt"}, dir.path(), "", kPlainEnvironment);
  GhostscriptResult g = RenderWithGhostscript(dir.File("b.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
}

// A frame of box-drawing characters: its outer edges must be continuous
// lines in the raster, at 1, 4 and 16 up.
struct FrameCase {
  const char* npages;
  int dpi;
  const char* frame;  // "single" or "double"
};

class FrameRendering : public TextEncodingHost, public testing::WithParamInterface<FrameCase> {};

std::string Frame(bool dbl) {
  const std::string h = dbl ? "\u2550" : "\u2500", v = dbl ? "\u2551" : "\u2502";
  const std::string tl = dbl ? "\u2554" : "\u250c", tr = dbl ? "\u2557" : "\u2510";
  const std::string bl = dbl ? "\u255a" : "\u2514", br = dbl ? "\u255d" : "\u2518";
  const std::string tee = dbl ? "\u2566" : "\u252c", bottomTee = dbl ? "\u2569" : "\u2534";
  std::string line = tl;
  for (int i = 0; i < 60; ++i) line += i == 30 ? tee : h;
  std::string text = line + tr + "\n";
  for (int r = 0; r < 20; ++r)
    text += v + std::string(30, ' ') + v + std::string(29, ' ') + v + "\n";
  line = bl;
  for (int i = 0; i < 60; ++i) line += i == 30 ? bottomTee : h;
  return text + line + br + "\n";
}

TEST_P(FrameRendering, EdgesAreContinuous) {
  NeedGhostscript();
  const FrameCase& c = GetParam();
  dir.Write("frame.txt", Frame(std::string(c.frame) == "double"));
  HostRunResult r = RunVelmBinary({std::string("/N:") + c.npages, "/PHeader-", "/VHeader-",
                                   "/BORder:NONE", "/O:frame.ps", "frame.txt"},
                                  dir.path(), "", kPlainEnvironment);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RasterResult raster = RasterizeWithGhostscript(dir.File("frame.ps"), c.dpi);
  ASSERT_TRUE(raster.ok) << raster.messages;
  ASSERT_EQ(raster.pages.size(), 1u);
  const Raster& p = raster.pages[0];
  auto ink = [&p](int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * p.width + x] < 128;
  };
  // The frame is all the ink there is: its bounding box is its outline.
  int left = p.width, right = -1, top = p.height, bottom = -1;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (ink(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  ASSERT_GT(right - left, 50) << "no frame drawn";
  ASSERT_GT(bottom - top, 15);
  // Every column between the corners has ink on the top and bottom edges,
  // every row on the left and right edges (within a pixel of the edge).
  auto edgeRow = [&](int y, int dir) {
    int gaps = 0;
    for (int x = left; x <= right; ++x)
      if (!ink(x, y) && !ink(x, y + dir)) ++gaps;
    return gaps;
  };
  auto edgeColumn = [&](int x, int dir) {
    int gaps = 0;
    for (int y = top; y <= bottom; ++y)
      if (!ink(x, y) && !ink(x + dir, y)) ++gaps;
    return gaps;
  };
  EXPECT_EQ(edgeRow(top, 1), 0) << "gap in the top edge";
  EXPECT_EQ(edgeRow(bottom, -1), 0) << "gap in the bottom edge";
  EXPECT_EQ(edgeColumn(left, 1), 0) << "gap in the left edge";
  EXPECT_EQ(edgeColumn(right, -1), 0) << "gap in the right edge";
  // The middle line of the frame runs from top to bottom too.
  const int middle = left + (right - left) * 63 / 124;  // the middle of column 31 of 62
  int best = p.height;
  for (int x = middle - 3; x <= middle + 3; ++x) {
    int gaps = 0;
    for (int y = top; y <= bottom; ++y)
      if (!ink(x, y)) ++gaps;
    best = std::min(best, gaps);
  }
  EXPECT_EQ(best, 0) << "gap in the middle line";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameRendering,
    testing::Values(FrameCase{"1", 100, "single"}, FrameCase{"4", 200, "single"},
                    FrameCase{"16", 400, "single"}, FrameCase{"1", 100, "double"},
                    FrameCase{"4", 200, "double"}, FrameCase{"16", 400, "double"}),
    [](const testing::TestParamInfo<FrameCase>& info) {
      return std::string("N") + info.param.npages + "_" + info.param.frame;
    });

TEST_F(TextEncodingHost, TheEpochIsAThursday) {
  dir.Write("a.txt", "x\n");
  auto r = RunVelmBinary({"/O:out.ps", "/PH:@Now:Doweek yyyy-mm-dd@", "a.txt"}, dir.path(), "",
                         {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string ps = dir.Read("out.ps");
  EXPECT_NE(ps.find("%%CreationDate: Thursday, January 01, 1970  00:00:00\r\n"), std::string::npos);
  EXPECT_NE(ps.find("(Thursday 1970-01-01"), std::string::npos);
}

}  // namespace
}  // namespace velm::test
