// Characters beyond the page's font, printed by the built binary: drawn
// from the system's fonts in the columns a terminal gives them, searchable
// in both outputs, counted where no font has them; and text saved as
// UTF-16 or UTF-32 is read as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class UnicodeCharacters : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }
  std::string ExtractPostScript(const std::string& ps) {
    HostRunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=txtwrite", "-sOutputFile=-", dir.File(ps)},
                                  "");
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    EXPECT_FALSE(Contains(gs.err, "Error")) << gs.err;
    return gs.out;
  }
  TempDir dir;
};

std::string Utf16(const std::u16string& s, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string Utf32(const std::u32string& s, bool bigEndian) {
  std::string out = bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
  for (char32_t u : s)
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
  return out;
}

// What Notepad saves as "Unicode" (and its kin) prints as its characters,
// line ends and all, from a file and from standard input, with no
// substitute where the page's font has every character.
TEST_F(UnicodeCharacters, Utf16AndUtf32TextIsPrinted) {
  const std::u16string text16 = u"Caf\u00e9 \u201cquoted\u201d \u20ac 12\r\nsecond line\r\n";
  const std::u32string text32 = U"Caf\u00e9 \u201cquoted\u201d \u20ac 12\r\nsecond line\r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"le16.txt", Utf16(text16, false)},
      {"be16.txt", Utf16(text16, true)},
      {"le32.txt", Utf32(text32, false)},
      {"be32.txt", Utf32(text32, true)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    dir.Write(name, bytes);
    HostRunResult r = RunVelmBinary({"/N:1", "/O:out.ps", name}, dir.path(), "", kPlainEnvironment);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "binary")) << r.err;
    EXPECT_FALSE(Contains(r.err, "substituted")) << r.err;
    EXPECT_TRUE(Contains(r.err, "UTF-8")) << r.err;
    const std::string extracted = ExtractPostScript("out.ps");
    EXPECT_TRUE(Contains(extracted, "Caf\u00e9 \u201cquoted\u201d \u20ac 12")) << extracted;
    EXPECT_TRUE(Contains(extracted, "second line")) << extracted;
  }
  // Binary data that begins like a mark is no text for it.
  std::string junk = "\xFF\xFE";
  for (int i = 0; i < 500; ++i) junk += std::string("\x01\x00\x00\xE1\x00\xDC\x07\x00", 8);
  dir.Write("junk.bin", junk);
  HostRunResult skipped =
      RunVelmBinary({"/O:junk.ps", "junk.bin"}, dir.path(), "", kPlainEnvironment);
  // Alone it leaves nothing to print.
  EXPECT_EQ(skipped.exitCode, 1) << skipped.err;
  EXPECT_TRUE(Contains(skipped.err, "binary file skipped")) << skipped.err;
  EXPECT_TRUE(Contains(skipped.err, "nothing to print")) << skipped.err;
  HostRunResult piped =
      RunVelmBinary({"/N:1", "/O:piped.ps"}, dir.path(), Utf16(text16, false), kPlainEnvironment);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(Contains(ExtractPostScript("piped.ps"), "second line"));
}

// The code points of a UTF-8 text.
std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

bool ReadPgm(const std::string& path, Raster& r) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(f >> magic >> r.width >> r.height >> maxval) || magic != "P5") return false;
  f.get();
  r.pixels.resize(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  f.read(reinterpret_cast<char*>(r.pixels.data()), static_cast<std::streamsize>(r.pixels.size()));
  return static_cast<bool>(f);
}

// The lines of a page as bands of rows with ink, and where ink lies in
// them, in pixels.
struct InkBand {
  int top = 0, bottom = 0;  // rows [top, bottom)
};

bool Inked(const Raster& r, int x, int y) {
  return r.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width) +
                  static_cast<std::size_t>(x)] < 128;
}

std::vector<InkBand> Bands(const Raster& r) {
  std::vector<InkBand> bands;
  bool in = false;
  for (int y = 0; y < r.height; ++y) {
    bool any = false;
    for (int x = 0; x < r.width && !any; ++x) any = Inked(r, x, y);
    if (any && !in) bands.push_back({y, y + 1});
    if (any) bands.back().bottom = y + 1;
    in = any;
  }
  return bands;
}

int InkInColumns(const Raster& r, const InkBand& b, double x0, double x1) {
  int ink = 0;
  for (int y = b.top; y < b.bottom; ++y)
    for (int x = std::max(0, static_cast<int>(x0)); x < std::min(r.width, static_cast<int>(x1));
         ++x)
      ink += Inked(r, x, y) ? 1 : 0;
  return ink;
}

// The centres of the runs of inked pixel columns of a band.
std::vector<double> InkRuns(const Raster& r, const InkBand& b) {
  std::vector<double> centres;
  int start = -1;
  for (int x = 0; x <= r.width; ++x) {
    bool any = false;
    for (int y = b.top; y < b.bottom && x < r.width && !any; ++y) any = Inked(r, x, y);
    if (any && start < 0) start = x;
    if (!any && start >= 0) {
      centres.push_back((start + x - 1) / 2.0);
      start = -1;
    }
  }
  return centres;
}

struct ScriptLine {
  const char* script;
  std::string text;  // starts in column 0; a "|" follows it
  bool rightToLeft;  // extracted in reading order, not as drawn
  std::string extracted = "";  // what extraction gives back, where not the text
};

const std::vector<ScriptLine> kScriptLines = {
    {"Chinese", "\u4e2d\u6587\u5b57\u7b26\u6253\u5370", false},
    {"Japanese", "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8", false},
    {"Korean", "\ud55c\uad6d\uc5b4 \ud14d\uc2a4\ud2b8", false},
    {"Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", true},
    {"angle brackets", "grep \u27e8address\u27e9", false},
    {"fullwidth", "\uff21\uff22\uff23\uff11\uff12\uff13", false},
    {"emoji", "\U0001F600 \U0001F389\U0001F680 \u2615", false},
    {"combining marks", "q\u0301x e\u0323\u0304s", false},
    // Each sequence one cluster in the columns of its first character,
    // drawn as that one where no font has the sequence.
    {"emoji sequences",
     "\U0001F469\u200D\U0001F4BB \U0001F44D\U0001F3FD \U0001F1EB\U0001F1F7 "
     "\U0001F468\u200D\U0001F469\u200D\U0001F467 x",
     false, "\U0001F469 \U0001F44D \U0001F1EB\U0001F1F7 \U0001F468 x"},
    {"repeated wide", "\u4e2d\u4e2d\u4e2d \U0001F600\U0001F600", false},
};

// The columns a terminal gives each character of the line, by the C
// library's wcwidth; in an emoji sequence, what a zero-width joiner joins
// and a skin tone take none (one glyph of two columns in a terminal).
std::vector<int> TerminalWidths(const std::u32string& text) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::vector<int> widths;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const bool joined = i >= 2 && text[i - 1] == 0x200D && text[i - 2] >= 0x1F000;
    const bool tone = c >= 0x1F3FB && c <= 0x1F3FF && i >= 1 && text[i - 1] >= 0x1F000;
    widths.push_back(joined || tone ? 0 : wcwidth(static_cast<wchar_t>(c)));
  }
  return widths;
}

class ScriptLines : public UnicodeCharacters {
 protected:
  void SetUp() override {
    UnicodeCharacters::SetUp();
    if (IsSkipped()) return;
    if (!HaveProgram("pdftotext") || !HaveProgram("pdftoppm")) GTEST_SKIP() << "poppler missing";
    // A calibration line: "|" in columns 0 and 30; then each line, a blank
    // line apart, so that each is a band of its own.
    std::string file = "|" + std::string(29, ' ') + "|\n";
    for (const ScriptLine& l : kScriptLines) file += "\n" + l.text + "|\n";
    dir.Write("scripts.txt", file);
  }
  // Each line's characters put ink into the cells where a terminal puts
  // them, and its "|" stands in the column after them.
  // Without fonts a mark is a substitute of a column of its own: lines
  // with marks are then left out.
  void CheckColumns(const Raster& page, const std::string& what, bool marksAsSubstitutes = false) {
    const std::vector<InkBand> bands = Bands(page);
    ASSERT_EQ(bands.size(), kScriptLines.size() + 1) << what;
    const std::vector<double> marks = InkRuns(page, bands[0]);
    ASSERT_EQ(marks.size(), 2u) << what;
    const double origin = marks[0], column = (marks[1] - marks[0]) / 30;
    ASSERT_GT(column, 4) << what;
    for (std::size_t i = 0; i < kScriptLines.size(); ++i) {
      const ScriptLine& line = kScriptLines[i];
      SCOPED_TRACE(what + ": " + line.script);
      const std::u32string chars = Decode(line.text);
      const std::vector<int> widths = TerminalWidths(chars);
      const InkBand& band = bands[i + 1];
      if (marksAsSubstitutes && std::find(widths.begin(), widths.end(), 0) != widths.end())
        continue;
      int at = 0;
      for (std::size_t k = 0; k < chars.size(); ++k) {
        ASSERT_GE(widths[k], 0);
        if (widths[k] == 0) continue;  // drawn over the character before it
        const double left = origin + (at - 0.5) * column, right = left + widths[k] * column;
        if (chars[k] != ' ') {
          EXPECT_GT(InkInColumns(page, band, left + 0.1 * column, right - 0.1 * column), 0)
              << "no ink for character " << k << " in columns " << at << "+" << widths[k];
        }
        at += widths[k];
      }
      const std::vector<double> runs = InkRuns(page, band);
      ASSERT_FALSE(runs.empty());
      EXPECT_NEAR(runs.back(), origin + at * column, 0.25 * column)
          << "the | is not in column " << at;
    }
  }
  void CheckExtraction(const std::string& text, const std::string& what) {
    for (const ScriptLine& line : kScriptLines) {
      SCOPED_TRACE(what + ": " + line.script);
      if (!line.rightToLeft) {
        EXPECT_TRUE(Contains(text, line.extracted.empty() ? line.text : line.extracted)) << text;
        continue;
      }
      // Drawn in memory order, read back in the reading order the
      // extraction makes of it: every character comes back.
      const std::u32string chars = Decode(line.text);
      std::size_t k = 0;
      for (std::size_t i = 0; i < line.text.size(); ++k) {
        const auto b = static_cast<unsigned char>(line.text[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (chars[k] != ' ') {
          EXPECT_TRUE(Contains(text, line.text.substr(i, n))) << text;
        }
        i += n;
      }
    }
  }
};

const std::vector<std::string> kBareText = {"/N:1", "/PHeader-", "/VHeader-", "/BORder:NONE"};

std::vector<std::string> Args(const std::string& output) {
  std::vector<std::string> a = kBareText;
  a.push_back("/O:" + output);
  a.push_back("scripts.txt");
  return a;
}

// Chinese, Japanese, Korean, Hebrew, the angle brackets of manual pages,
// fullwidth forms and emoji: drawn from the system's fonts, none counted
// as a substitute, each in the columns a terminal gives it, in PostScript
// (rendered by Ghostscript) and PDF (rendered by pdftoppm); the text of
// both comes back out of them.
TEST_F(ScriptLines, DrawnInTheirColumnsAndSearchable) {
  HostRunResult ps = RunVelmBinary(Args("out.ps"), dir.path(), "", kPlainEnvironment);
  ASSERT_EQ(ps.exitCode, 0) << ps.err;
  EXPECT_FALSE(Contains(ps.err, "substituted")) << ps.err;
  HostRunResult pdf = RunVelmBinary(Args("out.pdf"), dir.path(), "", kPlainEnvironment);
  ASSERT_EQ(pdf.exitCode, 0) << pdf.err;
  EXPECT_FALSE(Contains(pdf.err, "substituted")) << pdf.err;

  const RasterResult gs = RasterizeWithGhostscript(dir.File("out.ps"), 150);
  ASSERT_TRUE(gs.ok) << gs.messages;
  ASSERT_EQ(gs.pages.size(), 1u);
  CheckColumns(gs.pages[0], "PostScript");

  HostRunResult ppm =
      RunProgram({"pdftoppm", "-gray", "-r", "150", dir.File("out.pdf"), dir.File("page")}, "");
  ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
  Raster page;
  ASSERT_TRUE(ReadPgm(dir.File("page-1.pgm"), page));
  CheckColumns(page, "PDF");

  HostRunResult text = RunProgram({"pdftotext", dir.File("out.pdf"), "-"}, "");
  ASSERT_EQ(text.exitCode, 0) << text.err;
  CheckExtraction(text.out, "PDF");
  HostRunResult converted =
      RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                  "-sOutputFile=" + dir.File("gs.pdf"), dir.File("out.ps")},
                 "");
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  HostRunResult back = RunProgram({"pdftotext", dir.File("gs.pdf"), "-"}, "");
  ASSERT_EQ(back.exitCode, 0) << back.err;
  CheckExtraction(back.out, "PostScript through Ghostscript");
  HostRunResult check = RunProgram({"qpdf", "--check", dir.File("out.pdf")}, "");
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// With the fonts hidden from fontconfig every character it would have
// drawn is the substitute, each counted, the first named once; the columns
// are those of a terminal still.
TEST_F(ScriptLines, FontsHiddenFromFontconfigAreSubstitutesCounted) {
  dir.Write("empty.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  std::vector<std::string> env =
      With(kPlainEnvironment, "FONTCONFIG_FILE=" + dir.File("empty.conf"));
  env.push_back("FONTCONFIG_PATH=" + dir.path());
  HostRunResult ps = RunVelmBinary(Args("out.ps"), dir.path(), "", env);
  ASSERT_EQ(ps.exitCode, 0) << ps.err;
  // One substitute to a cluster; the joiners draw nothing.
  int expected = 0;
  for (const ScriptLine& line : kScriptLines) {
    const std::u32string chars = Decode(line.text);
    const std::vector<int> widths = TerminalWidths(chars);
    for (std::size_t i = 0; i < chars.size(); ++i)
      expected += chars[i] > 0x7F && chars[i] != 0x200D && widths[i] != 0 ? 1 : 0;
    expected += static_cast<int>(std::count(chars.begin(), chars.end(), U'\u0301')) +
                static_cast<int>(std::count(chars.begin(), chars.end(), U'\u0323')) +
                static_cast<int>(std::count(chars.begin(), chars.end(), U'\u0304'));
  }
  EXPECT_TRUE(Contains(ps.err, "; " + std::to_string(expected) + " characters substituted"))
      << ps.err;
  EXPECT_EQ(Count(ps.err, "No installed font has U+4E2D, the first character substituted"), 1u)
      << ps.err;
  const RasterResult gs = RasterizeWithGhostscript(dir.File("out.ps"), 150);
  ASSERT_TRUE(gs.ok) << gs.messages;
  ASSERT_EQ(gs.pages.size(), 1u);
  CheckColumns(gs.pages[0], "PostScript without fonts", true);
}

// Right-to-left runs are shown in visual order, each character in a cell
// of its own, the rest of the line in its place: a Hebrew word of a shin
// and two vavs draws the thin vavs first; Arabic letters take their joined
// forms (initial, medial, final), in PostScript and PDF alike; the PDF
// gives the words back in reading order.
TEST_F(UnicodeCharacters, RightToLeftRunsInVisualOrder) {
  if (!HaveProgram("pdftotext") || !HaveProgram("pdftoppm")) GTEST_SKIP() << "poppler missing";
  // Calibration, then "ab <shin vav vav> cd|", "<beh beh beh> 12|" and
  // "ab [<shin vav>] cd|", and the same with Latin letters to compare.
  dir.Write("rtl.txt", "|" + std::string(29, ' ') +
                           "|\n\nab \u05e9\u05d5\u05d5 cd|\n\n"
                           "\u0628\u0628\u0628 12|\n\nab [\u05e9\u05d5] cd|\n\nab [xy] cd|\n");
  const std::vector<std::string> args = {"/N:1", "/PHeader-", "/VHeader-", "/BORder:NONE"};
  auto run = [&](const std::string& out) {
    std::vector<std::string> a = args;
    a.push_back("/O:" + out);
    a.push_back("rtl.txt");
    HostRunResult r = RunVelmBinary(a, dir.path(), "", kPlainEnvironment);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "substituted")) << r.err;
  };
  run("rtl.ps");
  run("rtl.pdf");
  auto checkPage = [](const Raster& page, const std::string& what) {
    SCOPED_TRACE(what);
    const std::vector<InkBand> bands = Bands(page);
    ASSERT_EQ(bands.size(), 5u);
    const std::vector<double> marks = InkRuns(page, bands[0]);
    ASSERT_EQ(marks.size(), 2u);
    const double origin = marks[0], column = (marks[1] - marks[0]) / 30;
    auto ink = [&](const InkBand& band, int at) {
      const double left = origin + (at - 0.5) * column;
      return InkInColumns(page, band, left + 0.05 * column, left + 0.95 * column);
    };
    // Hebrew: columns 3 to 5 hold vav, vav, shin; "cd" and the "|" stay.
    EXPECT_GT(ink(bands[1], 3), 0);
    EXPECT_LT(3 * ink(bands[1], 3), 2 * ink(bands[1], 5));
    EXPECT_LT(3 * ink(bands[1], 4), 2 * ink(bands[1], 5));
    EXPECT_GT(ink(bands[1], 7), 0);
    EXPECT_NEAR(InkRuns(page, bands[1]).back(), origin + 9 * column, 0.25 * column);
    // Arabic, read from the right: "12" keeps its order at the left of the
    // letters, which are seen final, medial, initial.
    for (int at = 0; at < 6; ++at) {
      if (at == 2) continue;  // the blank
      EXPECT_GT(ink(bands[2], at), 0) << "column " << at;
    }
    EXPECT_NEAR(InkRuns(page, bands[2]).back(), origin + 6 * column, 0.25 * column);
    // The brackets stay round the word, which reads vav then shin from
    // the left: "[" and "]" inked as in the Latin line, column by column
    // of pixels (a bracket mirrored or moved differs).
    auto profile = [&](const InkBand& band, int at) {
      std::vector<int> inks;
      const double x = origin + (at - 0.5) * column;
      for (int px = static_cast<int>(x); px < static_cast<int>(x + column); ++px)
        inks.push_back(InkInColumns(page, band, px, px + 1));
      return inks;
    };
    auto differ = [](const std::vector<int>& a, const std::vector<int>& b) {
      int diff = 0, total = 0;
      for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        diff += std::abs(a[i] - b[i]);
        total += a[i] + b[i];
      }
      return diff * 5 > total;
    };
    EXPECT_TRUE(differ(profile(bands[4], 3), profile(bands[4], 6)));
    for (int at : {3, 6})
      EXPECT_FALSE(differ(profile(bands[3], at), profile(bands[4], at))) << "column " << at;
    EXPECT_LT(3 * ink(bands[3], 4), 2 * ink(bands[3], 5));
    EXPECT_NEAR(InkRuns(page, bands[3]).back(), origin + 10 * column, 0.25 * column);
  };
  const RasterResult gs = RasterizeWithGhostscript(dir.File("rtl.ps"), 150);
  ASSERT_TRUE(gs.ok) << gs.messages;
  ASSERT_EQ(gs.pages.size(), 1u);
  checkPage(gs.pages[0], "PostScript");
  HostRunResult ppm =
      RunProgram({"pdftoppm", "-gray", "-r", "150", dir.File("rtl.pdf"), dir.File("rtl")}, "");
  ASSERT_EQ(ppm.exitCode, 0) << ppm.err;
  Raster page;
  ASSERT_TRUE(ReadPgm(dir.File("rtl-1.pgm"), page));
  checkPage(page, "PDF");
  const std::string text = RunProgram({"pdftotext", dir.File("rtl.pdf"), "-"}, "").out;
  EXPECT_TRUE(Contains(text, "\u05e9\u05d5\u05d5")) << text;
  // Drawn joined (initial, medial, final beh), searched for as the letters.
  EXPECT_TRUE(Contains(text, "\u0628\u0628\u0628")) << text;
  const std::string ps = dir.Read("rtl.ps");
  EXPECT_TRUE(Contains(ps, "/uniFE91") && Contains(ps, "/uniFE92") && Contains(ps, "/uniFE90"));
  HostRunResult check = RunProgram({"qpdf", "--check", dir.File("rtl.pdf")}, "");
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// Each sheet side of a document, alone: the prolog, the side and the
// trailer.
std::vector<std::string> SidesAlone(const std::string& ps) {
  std::vector<std::size_t> starts;
  for (std::size_t at = ps.find("\n%%Page:"); at != std::string::npos;
       at = ps.find("\n%%Page:", at + 1))
    starts.push_back(at + 1);
  const std::size_t trailer = ps.find("%%Trailer");
  std::vector<std::string> sides;
  if (starts.empty() || trailer == std::string::npos) return sides;
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : trailer;
    sides.push_back(ps.substr(0, starts[0]) + ps.substr(starts[i], end - starts[i]) +
                    ps.substr(trailer));
  }
  return sides;
}

// The glyphs of the system's fonts are defined on every sheet side that
// shows them, also past the first set of 255 and in the layouts that print
// pages out of order: each side printed alone shows its text (read back by
// Ghostscript's own extraction: poppler sizes the boxes of the Type 3
// glyphs of a PDF made by Ghostscript by the first one's advance, and so
// reads lines of wide characters without a blank line between into each
// other). The PDF output gives every line back.
TEST_F(UnicodeCharacters, SystemGlyphsOnEverySheetAlone) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::vector<std::string> lines;
  std::string file;
  for (int l = 0; l < 40; ++l) {
    std::string line = "line " + std::to_string(l) + " ";
    for (int k = 0; k < 20; ++k) {
      const char32_t c = 0x4E00 + static_cast<char32_t>(l * 20 + k);
      line += static_cast<char>(0xE0 | (c >> 12));
      line += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      line += static_cast<char>(0x80 | (c & 0x3F));
    }
    lines.push_back(line);
    file += line + "\n";
  }
  dir.Write("many.txt", file);
  for (const std::vector<std::string>& layout :
       {std::vector<std::string>{"/N:1", "/Lines:10"}, {"/Booklet", "/Lines:10"}}) {
    std::vector<std::string> args = layout;
    args.push_back("/O:out.ps");
    args.push_back("many.txt");
    HostRunResult r = RunVelmBinary(args, dir.path(), "", kPlainEnvironment);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "substituted")) << r.err;
    const std::vector<std::string> sides = SidesAlone(dir.Read("out.ps"));
    ASSERT_GE(sides.size(), 2u) << layout[0];
    std::string extracted;
    for (std::size_t i = 0; i < sides.size(); ++i) {
      dir.Write("side.ps", sides[i]);
      extracted += ExtractPostScript("side.ps");
    }
    // A booklet's turned pages come out a column at a time: there each
    // character is looked for.
    const bool turned = layout[0] == "/Booklet";
    for (const std::string& l : lines) {
      if (!turned) {
        EXPECT_TRUE(Contains(extracted, l)) << layout[0] << ": " << l;
        continue;
      }
      for (std::size_t at = l.find(' ', 5) + 1; at < l.size(); at += 3)
        EXPECT_TRUE(Contains(extracted, l.substr(at, 3))) << layout[0] << ": " << l;
    }
  }
  HostRunResult pdf =
      RunVelmBinary({"/N:1", "/O:out.pdf", "many.txt"}, dir.path(), "", kPlainEnvironment);
  ASSERT_EQ(pdf.exitCode, 0) << pdf.err;
  const std::string text = RunProgram({"pdftotext", dir.File("out.pdf"), "-"}, "").out;
  for (const std::string& l : lines) EXPECT_TRUE(Contains(text, l)) << "PDF: " << l << "\n" << text;
}

// Text files named are read ahead: their glyphs of the system's fonts are
// defined once, in the document's setup (before the first page, which
// psselect and spoolers keep with every page they pick), and no side
// defines an outline again; the second file's characters are there too.
// Standard input, not read ahead, has its sides define what they show.
// Either way every side printed alone shows its text.
TEST_F(UnicodeCharacters, SystemGlyphsOfNamedFilesDefinedOnceInTheSetup) {
  auto utf8 = [](char32_t c) {
    return std::string{static_cast<char>(0xE0 | (c >> 12)),
                       static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                       static_cast<char>(0x80 | (c & 0x3F))};
  };
  std::vector<std::string> lines;
  std::string first, second;
  for (int l = 0; l < 24; ++l) {
    std::string line = "row " + std::to_string(l) + " ";
    // Each line has characters of its own and two every line shares.
    for (int k = 0; k < 8; ++k) line += utf8(0x5000 + static_cast<char32_t>(l * 8 + k));
    line += utf8(0x4E2D) + utf8(0x6587);
    lines.push_back(line);
    (l < 12 ? first : second) += line + "\n";
  }
  dir.Write("first.txt", first);
  dir.Write("second.txt", second);
  auto countOf = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  };
  auto checkSidesAlone = [&](const std::string& ps, const std::string& what) {
    const std::vector<std::string> sides = SidesAlone(ps);
    ASSERT_GE(sides.size(), 3u) << what;
    std::string extracted;
    for (const std::string& side : sides) {
      dir.Write("side.ps", side);
      extracted += ExtractPostScript("side.ps");
    }
    for (const std::string& l : lines) EXPECT_TRUE(Contains(extracted, l)) << what << ": " << l;
  };
  HostRunResult named =
      RunVelmBinary({"/N:1", "/Lines:5", "/O:named.ps", "first.txt", "second.txt"}, dir.path(), "",
                    kPlainEnvironment);
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_FALSE(Contains(named.err, "substituted")) << named.err;
  const std::string ps = dir.Read("named.ps");
  const std::size_t firstPage = ps.find("\n%%Page:");
  ASSERT_NE(firstPage, std::string::npos);
  for (const char32_t c : {char32_t{0x4E2D}, char32_t{0x5000}, char32_t{0x50BF}}) {
    char name[16];
    std::snprintf(name, sizeof name, "/uni%04X {", static_cast<unsigned>(c));
    EXPECT_EQ(countOf(ps, name), 1) << name;
    EXPECT_LT(ps.find(name), firstPage) << name;
  }
  EXPECT_EQ(countOf(ps.substr(firstPage), "setcachedevice"), 0);
  checkSidesAlone(ps, "named files");

  HostRunResult piped = RunVelmBinary({"/N:1", "/Lines:5", "/O:piped.ps"}, dir.path(),
                                      first + second, kPlainEnvironment);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  const std::string fromPipe = dir.Read("piped.ps");
  EXPECT_GT(countOf(fromPipe, "/uni4E2D {"), 1);
  checkSidesAlone(fromPipe, "standard input");
}

// The font libraries are loaded only when a character needs them: a job
// of ASCII and Latin text opens none, one of Chinese not the library of
// right-to-left text.
TEST_F(UnicodeCharacters, FontLibrariesLoadOnlyWhenNeeded) {
  if (!HaveProgram("strace")) GTEST_SKIP() << "strace missing";
  dir.Write("latin.txt", "plain text, caf\u00e9 na\u00efve \u20ac \u2500\u2500\n");
  dir.Write("chinese.txt", "\u4e2d\u6587\n");
  // LeakSanitizer cannot look at a traced process (a sanitized build).
  std::vector<std::string> environment = kPlainEnvironment;
  environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  auto opened = [&](const std::string& file) {
    HostRunResult r =
        RunProgram({"strace", "-f", "-e", "trace=openat,open", VelmBinary(), "/O:out.ps", file},
                   dir.path(), "", environment);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.err;
  };
  const std::string latin = opened("latin.txt");
  EXPECT_FALSE(Contains(latin, "libfreetype")) << latin;
  EXPECT_FALSE(Contains(latin, "libfontconfig")) << latin;
  EXPECT_FALSE(Contains(latin, "libfribidi")) << latin;
  dir.Write("hebrew.txt", "ab \u05e9\u05dc\u05d5\u05dd\n");
  EXPECT_TRUE(Contains(opened("hebrew.txt"), "libfribidi"));
  const std::string chinese = opened("chinese.txt");
  EXPECT_TRUE(Contains(chinese, "libfreetype")) << chinese;
  EXPECT_TRUE(Contains(chinese, "libfontconfig")) << chinese;
  EXPECT_FALSE(Contains(chinese, "libfribidi")) << chinese;
}

}  // namespace
}  // namespace velm::test
