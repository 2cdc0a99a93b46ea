// Text as people write it, printed by the built binary, rendered by
// Ghostscript and read back by text extraction: UTF-8 with a stray byte,
// a forced encoding, the glyphs the printer's font has, man-page overstrike,
// colour escapes, carriage-return lines, page totals, binary files and the
// end of a long path in the headers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {


bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// A colour raster of the first page: three bytes a pixel.
struct ColorPage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // Pixels whose channels are near the colour's.
  int Count(int r, int g, int b) const {
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (std::abs(rgb[i] - r) < 60 && std::abs(rgb[i + 1] - g) < 60 && std::abs(rgb[i + 2] - b) < 60)
        ++n;
    return n;
  }
};

class EverydayText : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }

  HostRunResult Print(const std::vector<std::string>& args, const std::string& file,
                      const std::vector<std::string>& env = kPlainEnvironment) {
    std::vector<std::string> all = args;
    all.push_back("/O:out.ps");
    all.push_back(file);
    HostRunResult r = RunVelmBinary(all, dir.path(), "", env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r;
  }
  // Ghostscript's text extraction of a document; `before` is PostScript
  // run ahead of it.
  std::string Extract(const std::string& ps, const std::string& before = "") {
    std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=txtwrite", "-sOutputFile=-"};
    if (!before.empty()) argv.insert(argv.end(), {"-c", before, "-f"});
    argv.push_back(dir.File(ps));
    HostRunResult gs = RunProgram(argv, "");
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    EXPECT_FALSE(Contains(gs.out + gs.err, "Error")) << gs.out << gs.err;
    return gs.out;
  }
  std::string PrintAndExtract(const std::vector<std::string>& args, const std::string& file,
                              const std::vector<std::string>& env = kPlainEnvironment) {
    lastRun = Print(args, file, env);
    return Extract("out.ps");
  }
  ColorPage RenderInColor(const std::string& ps) {
    HostRunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=ppmraw", "-r50", "-dLastPage=1",
                                   "-sOutputFile=" + dir.File("page.ppm"), dir.File(ps)},
                                  "");
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    ColorPage page;
    // "P6", comment lines, the size, the largest value, then the pixels.
    std::ifstream in(dir.File("page.ppm"), std::ios::binary);
    std::vector<std::string> fields;
    std::string line;
    while (fields.size() < 4 && std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::size_t at = 0;
      while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
      }
    }
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields.empty() ? "" : fields[0], "P6");
    if (fields.size() == 4) {
      page.width = std::stoi(fields[1]);
      page.height = std::stoi(fields[2]);
    }
    page.rgb.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(page.rgb.size(), static_cast<std::size_t>(page.width) * page.height * 3);
    return page;
  }

  TempDir dir;
  HostRunResult lastRun;
};

TEST_F(EverydayText, OneStrayByteLeavesTheRestOfAUtf8File) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "caf\u00e9 na\u00efve \u2192 line " + std::to_string(i) + "\n";
  text.insert(text.size() / 2, "\xFF");  // Windows-1252's y diaeresis
  dir.Write("stray.txt", text);
  const std::string extracted = PrintAndExtract({"/N:1", "/Pages:1:2"}, "stray.txt");
  EXPECT_TRUE(Contains(extracted, "caf\u00e9 na\u00efve \u2192 line 0")) << extracted;
  EXPECT_FALSE(Contains(extracted, "\u00c3")) << extracted;
  EXPECT_TRUE(Contains(lastRun.err, "(UTF-8)")) << lastRun.err;

  // The stray byte itself, on the page that holds it: its code page's
  // character, counted as a substitute.
  dir.Write("short.txt", "caf\u00e9 \xFF na\u00efve \u00e0 \u00e8 \u00ec\n");
  const std::string shortText = PrintAndExtract({"/N:1"}, "short.txt");
  EXPECT_TRUE(Contains(shortText, "caf\u00e9 \u00ff na\u00efve \u00e0 \u00e8 \u00ec")) << shortText;
  EXPECT_TRUE(Contains(lastRun.err, "1 character substituted")) << lastRun.err;

  // Mostly code page text stays code page text.
  dir.Write("latin1.txt", "caf\xE9 na\xEFve \xE0 \xE8 and one \xC3\xA9\n");
  const std::string latin1 = PrintAndExtract({"/N:1"}, "latin1.txt");
  EXPECT_TRUE(Contains(latin1, "caf\u00e9 na\u00efve \u00e0 \u00e8 and one \u00c3\u00a9")) << latin1;
  EXPECT_TRUE(Contains(lastRun.err, "(Windows-1252)")) << lastRun.err;
}

// VELM_CODEPAGE applies to every text file without looking at its bytes.
TEST_F(EverydayText, AForcedEncodingHoldsForEveryFile) {
  // DOS box drawing that happens to be valid UTF-8 ("Ĵó").
  dir.Write("art.txt", "\xC4\xB4\xC3\xB3\n");
  dir.Write("utf8.txt", "caf\xC3\xA9 \xE2\x82\xAC\n");
  struct Case {
    const char* codePage;
    const char* file;
    const char* expected;
    const char* label;
  };
  const Case kCases[] = {
      {"437", "art.txt", "\u2500\u2524\u251c\u2502", "(CP437)"},
      {"", "art.txt", "\u0134\u00f3", "(UTF-8)"},
      {"CP850", "utf8.txt", "caf\u251c\u00ae \u00d4\u00e9\u00bc", "(CP850)"},
      {"UTF-8", "utf8.txt", "caf\u00e9 \u20ac", "(UTF-8)"},
      {"windows-1252", "utf8.txt", "caf\u00c3\u00a9 \u00e2\u201a\u00ac", "(Windows-1252)"},
  };
  for (const Case& c : kCases) {
    const std::string text = PrintAndExtract(
        {"/N:1"}, c.file, With(kPlainEnvironment, std::string("VELM_CODEPAGE=") + c.codePage));
    EXPECT_TRUE(Contains(text, c.expected)) << c.codePage << ": " << text;
    EXPECT_TRUE(Contains(lastRun.err, c.label)) << c.codePage << ": " << lastRun.err;
  }
}

// The printer's font is asked for every glyph it has: Ghostscript's Courier
// prints them all, and they extract as themselves (mu as U+03BC, not the
// micro sign). A font without them prints the substitute in their place and
// everything else as before.
TEST_F(EverydayText, EveryGlyphThePrintersFontHas) {
  const std::string line =
      "Greek \u03b1\u03b2\u03b3 \u03bc \u03a9; Cyrillic \u0416\u0438\u0442\u044c; "
      "Latin \u0151 \u015f \u0107 \u0105 \u0119 \u011f \u0159 \u0192; "
      "\u2192 \u2264 \u2265 \u221e \u2200 \u2260 \u2030 \u20a4";
  dir.Write("glyphs.txt", line + "\n");
  const std::string text = PrintAndExtract({"/N:1"}, "glyphs.txt");
  EXPECT_TRUE(Contains(text, line)) << text;
  EXPECT_FALSE(Contains(text, "\u00b5")) << text;
  EXPECT_FALSE(Contains(text, "\ufffd")) << text;
  EXPECT_FALSE(Contains(lastRun.err, "substituted")) << lastRun.err;

  // The same document where the font holds Latin-1 alone: a copy of Courier
  // with only the glyphs of StandardEncoding and ISOLatin1Encoding. The
  // characters the glyph list has no name for (mu, Omega) are drawn from
  // the system's fonts instead of the substitute.
  const std::string latinOnlyFont =
      "/Courier findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall "
      "/CharStrings CharStrings dup length dict begin [StandardEncoding ISOLatin1Encoding] "
      "{{dup 2 index exch known {dup 2 index exch get def} {pop} ifelse} forall} forall "
      "/.notdef 1 index /.notdef get def pop currentdict end def "
      "/FontName /VelmLatinOnly def currentdict end /VelmLatinOnly exch definefont pop";
  Print({"/N:1", "/FOnt:VelmLatinOnly"}, "glyphs.txt");
  const std::string degraded = Extract("out.ps", latinOnlyFont);
  EXPECT_TRUE(Contains(degraded,
                       "Greek \ufffd\ufffd\ufffd \u03bc \u03a9; Cyrillic \ufffd\ufffd\ufffd\ufffd; "
                       "Latin \ufffd \ufffd \ufffd \ufffd \ufffd \ufffd \ufffd \u0192;"))
      << degraded;

  // A PDF of the output gives the characters back too.
  if (HaveProgram("pdftotext")) {
    Print({"/N:1"}, "glyphs.txt");
    HostRunResult pdf = RunVelmBinary({"/N:1", "/O:out.pdf", "glyphs.txt"}, dir.path(), "",
                                      kPlainEnvironment);
    ASSERT_EQ(pdf.exitCode, 0) << pdf.err;
    HostRunResult back = RunProgram({"pdftotext", dir.File("out.pdf"), "-"}, "");
    EXPECT_TRUE(Contains(back.out, line)) << back.out;
  }
}

// nroff's overstrike: bold and underlined, with the columns of the plain
// text; also as groff writes it with colour escapes instead.
TEST_F(EverydayText, ManPageOverstrikePrintsBoldAndUnderlined) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "groff missing";
  const std::string page =
      ".TH LS 1\n.SH NAME\nls \\- list \\fIdirectory\\fR contents\n"
      ".SH SYNOPSIS\n\\fBls\\fR [\\fIOPTION\\fR]... [\\fIFILE\\fR]...\n";
  dir.Write("ls.man", page);
  ASSERT_TRUE(Generate(dir, {"groff", "-man", "-Tascii", "-P-c", dir.File("ls.man")}, "over.txt"));
  ASSERT_TRUE(Generate(dir, {"groff", "-man", "-Tascii", "-P-cbu", dir.File("ls.man")}, "plain.txt"));
  // groff writes colour escapes where the system lets it.
  const HostRunResult sgr =
      RunProgram({"groff", "-man", "-Tutf8", dir.File("ls.man")}, "", "", {"GROFF_SGR=1"});
  ASSERT_EQ(sgr.exitCode, 0) << sgr.err;
  dir.Write("sgr.txt", sgr.out);
  ASSERT_NE(dir.Read("over.txt").find("N\bNA\bA"), std::string::npos);
  ASSERT_NE(dir.Read("sgr.txt").find("\x1b["), std::string::npos);

  const std::string plain = PrintAndExtract({"/N:1", "/PHeader-", "/VHeader-"}, "plain.txt");
  for (const char* file : {"over.txt", "sgr.txt"}) {
    const std::string text = PrintAndExtract({"/N:1", "/PHeader-", "/VHeader-"}, file);
    EXPECT_EQ(text, plain) << file;
    EXPECT_FALSE(Contains(text, "NNAAMMEE")) << text;
    EXPECT_FALSE(Contains(text, "_d_i_r")) << text;
    EXPECT_FALSE(Contains(text, "[1m")) << text;
  }

  // Bold and underlined text has more ink than plain (with no frame).
  auto ink = [&](const std::string& file) {
    Print({"/N:1", "/PHeader-", "/VHeader-", "/BORder:NONE"}, file);
    RasterResult r = RasterizeWithGhostscript(dir.File("out.ps"), 100);
    EXPECT_TRUE(r.ok) << r.messages;
    int total = 0;
    for (std::size_t i = 0; i < r.pages.at(0).pixels.size(); ++i)
      if (r.pages[0].pixels[i] < 128) ++total;
    return total;
  };
  const int plainInk = ink("plain.txt");
  EXPECT_GT(ink("over.txt"), plainInk * 5 / 4);
  EXPECT_GT(ink("sgr.txt"), plainInk * 5 / 4);
}

TEST_F(EverydayText, ColourEscapesOfGitDiffRenderInColour) {
  if (!HaveProgram("git")) GTEST_SKIP() << "git missing";
  const std::vector<std::string> env = With(kPlainEnvironment, "HOME=" + dir.path());
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-c", "user.name=t", "-c", "user.email=t@t"});
    HostRunResult r = RunProgram(args, dir.path(), "", env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  };
  git({"init", "-q", "."});
  dir.Write("code.c", "int main(void) {\n  return 0;\n}\n");
  git({"add", "code.c"});
  git({"commit", "-q", "-m", "one"});
  dir.Write("code.c", "int main(void) {\n  puts(\"hello\");\n  return 1;\n}\n");
  dir.Write("diff.txt", git({"-c", "color.diff=always", "diff"}));
  ASSERT_NE(dir.Read("diff.txt").find("\x1b[31m"), std::string::npos);

  const std::string text = PrintAndExtract({"/N:1"}, "diff.txt");
  EXPECT_TRUE(Contains(text, "+  puts(\"hello\");")) << text;
  EXPECT_TRUE(Contains(text, "-  return 0;")) << text;
  EXPECT_FALSE(Contains(text, "[3")) << text;
  EXPECT_FALSE(Contains(text, "[m")) << text;
  const ColorPage page = RenderInColor("out.ps");
  EXPECT_GT(page.Count(205, 0, 0), 20);  // the removed line in red
  EXPECT_GT(page.Count(0, 205, 0), 20);  // the added lines in green
}

// How escape sequences set the style, and that all others leave nothing.
TEST_F(EverydayText, EscapeSequencesSetTheStyleOrVanish) {
  struct Case {
    const char* input;
    const char* style;  // the VELM$sty line before "word", or "" for none
  };
  const Case kCases[] = {
      {"\x1b[1mword", "1 0 -1 -1 VELM$sty"},
      {"\x1b[3;4mword", "2 1 -1 -1 VELM$sty"},
      {"\x1b[1;31mword", "1 0 16#CD0000 -1 VELM$sty"},
      {"\x1b[94mword", "0 0 16#5C5CFF -1 VELM$sty"},
      {"\x1b[38;5;208mword", "0 0 16#FF8700 -1 VELM$sty"},
      {"\x1b[38;5;244mword", "0 0 16#808080 -1 VELM$sty"},
      {"\x1b[38;2;10;20;30mword", "0 0 16#0A141E -1 VELM$sty"},
      {"\x1b[38:2::10:20:30mword", "0 0 16#0A141E -1 VELM$sty"},
      {"\x1b[48;5;21mword", "0 0 -1 16#0000FF VELM$sty"},
      {"\x1b[7mword", "0 0 16#FFFFFF 16#000000 VELM$sty"},
      {"\x1b[37mword", ""},  // terminal white on paper: the ink
      {"\x1b[1m\x1b[22mword", ""},
      {"\x1b[31m\x1b[0mword", ""},
      {"\x1b[4:0mword", ""},
      {"\x1b[2Kword", ""},
      {"\x1b]8;;http://example.com\x1b\\word\x1b]8;;\x1b\\", ""},
      {"\x1b]0;title\aword", ""},
      {"\x1b(Bword", ""},
      {"\x1b=word", ""},
      {"\x1b[?25hword", ""},
  };
  for (const Case& c : kCases) {
    dir.Write("esc.txt", std::string("x ") + c.input + " y\n");
    const std::string text = PrintAndExtract({"/N:1", "/PHeader-", "/VHeader-"}, "esc.txt");
    EXPECT_TRUE(Contains(text, "x word y")) << c.style << ": " << text;
    const std::string ps = dir.Read("out.ps");
    const std::size_t word = ps.find("word");
    ASSERT_NE(word, std::string::npos);
    const std::size_t sty = ps.rfind("VELM$sty\r\n", word);
    const std::size_t lineStart = sty == std::string::npos ? 0 : ps.rfind('\n', sty) + 1;
    const std::string found =
        sty == std::string::npos ? "" : ps.substr(lineStart, sty + 8 - lineStart);
    EXPECT_EQ(found, c.style) << c.input;
  }
}

TEST_F(EverydayText, CarriageReturnLinesAreLines) {
  dir.Write("mac.txt", "first line\rsecond line\rthird line\r");
  const std::string text = PrintAndExtract({"/N:1", "/NUmber"}, "mac.txt");
  EXPECT_TRUE(Contains(text, "1: first line")) << text;
  EXPECT_TRUE(Contains(text, "2: second line")) << text;
  EXPECT_TRUE(Contains(text, "3: third line")) << text;
  EXPECT_FALSE(Contains(text, "4:")) << text;
  // In a file of line feeds a carriage return still overprints its line.
  dir.Write("unix.txt", "aaaa\rbb\nnext\n");
  const std::string unix = PrintAndExtract({"/N:1", "/NUmber"}, "unix.txt");
  EXPECT_TRUE(Contains(unix, "2: next")) << unix;
  EXPECT_FALSE(Contains(unix, "3:")) << unix;
}

// "Page 1 of 3" in every layout, from a file and from a pipe.
TEST_F(EverydayText, PageTotalsAreCountedAhead) {
  std::string text;
  for (int i = 1; i <= 150; ++i) text += "line " + std::to_string(i) + "\n";
  dir.Write("three.txt", text);
  const std::string header = "/VHeader:Page_@VPage@_of_@VTotal@,_side_@PPage@_of_@PTotal@.";
  struct Case {
    const char* layout;
    const char* sides;
  };
  for (const Case& c : {Case{"/N:1", "3"}, Case{"/N:4", "1"}, Case{"/Booklet", "2"}}) {
    const std::string extracted = PrintAndExtract({c.layout, "/Lines:60", header}, "three.txt");
    for (int page = 1; page <= 3; ++page)
      EXPECT_TRUE(Contains(extracted, "Page_" + std::to_string(page) + "_of_3,_side_"))
          << c.layout << extracted;
    EXPECT_TRUE(Contains(extracted, std::string("_of_") + c.sides + ".")) << c.layout << extracted;
  }
  HostRunResult piped =
      RunVelmBinary({"/N:4", "/Lines:60", header, "/O:pipe.ps"}, dir.path(), text, kPlainEnvironment);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(Contains(Extract("pipe.ps"), "Page_3_of_3,_side_1_of_1."));
}

TEST_F(EverydayText, BinaryFilesArePassedOver) {
  dir.Write("prog.bin", std::string("\x7F" "ELF\x02\x01\x01\0\0\0\0\0", 12) + std::string(3000, '\x01'));
  dir.Write("notes.txt", "plain notes\n");
  HostRunResult r = RunVelmBinary({"/O:out.ps", "prog.bin", "notes.txt"}, dir.path(), "",
                                  kPlainEnvironment);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "binary file skipped: " + dir.File("prog.bin"))) << r.err;
  EXPECT_TRUE(Contains(r.err, "1 file processed.")) << r.err;
  const std::string text = Extract("out.ps");
  EXPECT_TRUE(Contains(text, "plain notes")) << text;
  EXPECT_FALSE(Contains(text, "ELF")) << text;
  // /Mode forces text.
  const std::string forced = PrintAndExtract({"/Mode:ASCII"}, "prog.bin");
  EXPECT_TRUE(Contains(forced, "ELF")) << forced;
}

TEST_F(EverydayText, HeadersKeepTheEndOfALongPath) {
  std::string deep = "a-rather-long-folder/another-long-folder/yet-another-folder/and-more";
  RunProgram({"mkdir", "-p", dir.File(deep)}, "");
  dir.Write(deep + "/final-report.txt", "text\n");
  const std::string text = PrintAndExtract({"/N:4"}, dir.File(deep + "/final-report.txt"));
  // The sheet header: the end of the path and the date; the page header:
  // the end of the path and the page number.
  EXPECT_TRUE(Contains(text, "/and-more/final-report.txt 94-Mar-01")) << text;
  EXPECT_TRUE(Contains(text, "/and-more/final-report.txt Page: 1")) << text;
  EXPECT_TRUE(Contains(text, "\u2026")) << text;
}

// UTF-8 of a code point.
std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// Lines cycling through Greek, Cyrillic and Latin Extended-A: more distinct
// glyphs asked by name than one font's 255 codes hold.
std::vector<std::string> ManyGlyphLines(int count) {
  std::vector<char32_t> chars;
  for (char32_t c = 0x391; c <= 0x3A9; ++c)
    if (c != 0x3A2) chars.push_back(c);
  for (char32_t c = 0x3B1; c <= 0x3C9; ++c) chars.push_back(c);
  for (char32_t c = 0x400; c < 0x460; ++c) chars.push_back(c);
  for (char32_t c = 0x100; c < 0x180; ++c) chars.push_back(c);
  std::vector<std::string> lines;
  for (int k = 0; k < count; ++k) {
    std::string line = "line " + std::to_string(100 + k) + ": ";
    for (int i = 0; i < 30; ++i) line += Utf8(chars[(k * 31 + i) % chars.size()]);
    lines.push_back(line);
  }
  return lines;
}

// Each sheet side of a document on its own: the set-up before the first
// page, the one page and the trailer, as a viewer or page selector sends it.
std::vector<std::string> SidesAlone(const std::string& ps) {
  std::vector<std::size_t> starts;
  for (std::size_t at = ps.find("\n%%Page:"); at != std::string::npos; at = ps.find("\n%%Page:", at + 1))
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

// Glyphs asked by name are codes of a twin font defined on each sheet side:
// past the first 255 names a second twin takes over, and every sheet, also
// of the layouts that print pages out of order, prints its glyphs when it
// is printed alone.
TEST_F(EverydayText, ManyNamedGlyphsOnEverySheetAlone) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<std::string> lines = ManyGlyphLines(96);
  std::string file;
  for (const std::string& l : lines) file += l + "\n";
  dir.Write("many.txt", file);

  const std::string whole = PrintAndExtract({"/N:1", "/Lines:12"}, "many.txt");
  for (const std::string& l : lines) EXPECT_TRUE(Contains(whole, l)) << l << "\n" << whole;
  EXPECT_FALSE(Contains(lastRun.err, "substituted")) << lastRun.err;

  for (const std::vector<std::string>& layout :
       {std::vector<std::string>{"/N:1", "/Lines:12"}, {"/Booklet", "/Lines:12"},
        {"/N:2", "/Feed:2PASS", "/Lines:12"}}) {
    Print(layout, "many.txt");
    const std::vector<std::string> sides = SidesAlone(dir.Read("out.ps"));
    ASSERT_GE(sides.size(), 4u) << layout[0];
    std::string extracted;
    for (std::size_t i = 0; i < sides.size(); ++i) {
      dir.Write("side.ps", sides[i]);
      // Ghostscript makes each side a PDF; poppler reads the rotated pages
      // of the booklets back in order.
      HostRunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=pdfwrite", "-sOutputFile=" + dir.File("side.pdf"),
                                     dir.File("side.ps")},
                                    "");
      EXPECT_EQ(gs.exitCode, 0) << layout[0] << " side " << i << gs.err;
      EXPECT_FALSE(Contains(gs.out + gs.err, "Error")) << layout[0] << " side " << i << gs.out << gs.err;
      extracted += RunProgram({"pdftotext", dir.File("side.pdf"), "-"}, "").out;
    }
    for (const std::string& l : lines) EXPECT_TRUE(Contains(extracted, l)) << layout[0] << ": " << l;
    EXPECT_FALSE(Contains(extracted, "\ufffd")) << layout[0];
  }
}

// Such a glyph costs about one byte of the document, its definition once a
// sheet side: a page of Greek and Cyrillic is larger than the same page in
// ASCII letters by the side's procedures and definitions (a few kB) alone.
TEST_F(EverydayText, NamedGlyphsCostAboutAByteEach) {
  std::string greek, ascii;
  int characters = 0;
  for (int k = 0; k < 150; ++k) {
    for (int i = 0; i < 70; ++i, ++characters) {
      const char32_t c = i % 2 == 0 ? 0x3B1 + (k + i) % 25 : 0x430 + (k + i) % 32;
      greek += Utf8(c);
      ascii += static_cast<char>('a' + (k + i) % 26);
    }
    greek += "\n";
    ascii += "\n";
  }
  dir.Write("greek.txt", greek);
  dir.Write("ascii.txt", ascii);
  Print({"/N:1", "/Lines:150"}, "greek.txt");
  const std::size_t greekSize = dir.Read("out.ps").size();
  Print({"/N:1", "/Lines:150"}, "ascii.txt");
  const std::size_t asciiSize = dir.Read("out.ps").size();
  EXPECT_LT(greekSize, asciiSize + 8192 + static_cast<std::size_t>(characters / 8))
      << greekSize << " against " << asciiSize << " for " << characters << " characters";
}

}  // namespace
}  // namespace velm::test
