// Text in UTF-8 and in the machine's code page through the whole program on
// the simulated DOS machine: decoding, columns, headers and the count of
// substituted characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/GlyphSet.h"
#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using Lines = std::vector<std::string>;

bool StartsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// The code of a character in velm's encoding of the base font.
char Code(char32_t c) {
  Glyph g;
  EXPECT_TRUE(FindGlyph(c, g));
  return static_cast<char>(g.code);
}

struct Printed {
  test::SimRunResult result;
  Lines shows;  // the show lines, in order
};

Printed Print(SimulatedDos& dos, const std::string& switches, const std::string& content) {
  dos.AddFile("C:\\IN.TXT", content);
  Printed r;
  r.result = test::RunOnSim(dos, switches + " IN.TXT");
  EXPECT_EQ(r.result.exitCode, 0) << r.result.console;
  for (const std::string& line : test::OutputLines(r.result.output))
    if (StartsWith(line, "(") && (EndsWith(line, ") show") || EndsWith(line, ") VELM$gshow") ||
                                  EndsWith(line, ") VELM$x")))
      r.shows.push_back(line);
  return r;
}

Printed Print(const std::string& switches, const std::string& content) {
  SimulatedDos dos;
  return Print(dos, switches, content);
}

const std::string kNoHeaders = "/PHeader- /VHeader-";

TEST(TextEncoding, TwoByteCharactersCountOneColumnEach) {
  // 80 e acutes fill a line of 80 columns; an 81st wraps alone, as the
  // 81st of 80 e's does.
  const std::string e = "\xC3\xA9";
  Printed eighty = Print(kNoHeaders, Repeat(e, 80) + "\n");
  EXPECT_EQ(eighty.shows, (Lines{"(" + std::string(80, Code(U'é')) + ") show"}));
  Printed wrapped = Print(kNoHeaders, Repeat(e, 81) + "\n");
  Printed ascii = Print(kNoHeaders, std::string(81, 'e') + "\n");
  ASSERT_EQ(ascii.shows.size(), 2u);
  EXPECT_EQ(wrapped.shows, (Lines{"(" + std::string(80, Code(U'é')) + ") show",
                                  "(" + std::string(1, Code(U'é')) + ") show"}));
}

TEST(TextEncoding, WideCharactersTakeTwoColumnsAndNeverSplit) {
  // Thirty-nine wide characters and a letter fill 79 columns; the fortieth
  // wide character would need columns 80 and 81 and wraps whole.
  const std::string wide = "\xE4\xB8\xAD";  // U+4E2D
  Printed r = Print(kNoHeaders + " /COlumns:80", Repeat(wide, 39) + "a" + wide + "\tb\n");
  ASSERT_EQ(r.shows.size(), 2u);
  EXPECT_EQ(r.shows[0], "(" + std::string(39, '\xC1') + ") VELM$gshow (a) show");
  // The tab after it counts its two columns: the next stop is column 8.
  EXPECT_EQ(r.shows[1], "(\xC1) VELM$gshow (      b) show");
  EXPECT_NE(r.result.console.find("; 40 characters substituted"), std::string::npos)
      << r.result.console;
}

TEST(TextEncoding, InvalidUtf8IsReadInTheMachinesCodePage) {
  // The same bytes: valid UTF-8 once, and once with a stray byte at the
  // very end that makes the whole file code page 437.
  Printed utf8 = Print(kNoHeaders, "\xC3\xA9t\xC3\xA9\n");
  EXPECT_EQ(utf8.shows, (Lines{"(" + std::string(1, Code(U'é')) + "t" + std::string(1, Code(U'é')) +
                               ") show"}));
  Printed cp437 = Print(kNoHeaders, "\xC3\xA9t\xC3\xA9\nend\x82\n");
  ASSERT_EQ(cp437.shows.size(), 2u);
  // 0xC3 is a box-drawing tee, 0xA9 a reversed not sign (asked of the font
  // by name: the first code of the twin font, defined before the line),
  // 0x82 e acute.
  EXPECT_EQ(cp437.shows[0],
            "(\x3C) VELM$gshow (\xA0) VELM$x (t) show (\x3C) VELM$gshow (\xA0) VELM$x");
  EXPECT_NE(cp437.result.output.find("0 [160/uni2310/revlogicalnot] VELM$nd\r\n(\x3C) VELM$gshow"),
            std::string::npos);
  EXPECT_EQ(cp437.shows[1], "(end" + std::string(1, Code(U'é')) + ") show");

  SimulatedDos dos;
  dos.SetCodePage(850);                                  // DOS reports another code page
  Printed cp850 = Print(dos, kNoHeaders, "\x9B\xD5\n");  // o slash, dotless i
  EXPECT_EQ(cp850.shows,
            (Lines{"(" + std::string(1, Code(U'ø')) + std::string(1, Code(U'ı')) + ") show"}));
}

// The decision reads the rest of the file from the first byte above 127
// on, block by block, and the text goes on where it was: a stray byte four
// blocks further on makes the first character a code page 437 one.
TEST(TextEncoding, TheDecisionLooksAtTheWholeFile) {
  std::string text = "a\xC3\xA9z\n";
  for (int i = 0; i < 6000; ++i) text += "line " + std::to_string(i) + " of plain text\n";
  Printed utf8 = Print(kNoHeaders + " /Lines:10000", text);
  ASSERT_GT(utf8.shows.size(), 6000u);
  EXPECT_EQ(utf8.shows[0], "(a" + std::string(1, Code(U'é')) + "z) show");
  EXPECT_EQ(utf8.shows[6000], "(line 5999 of plain text) show");
  Printed cp437 = Print(kNoHeaders + " /Lines:10000", text + "\xFF\n");
  ASSERT_GT(cp437.shows.size(), 6000u);
  EXPECT_EQ(cp437.shows[0], "(a) show (\x3C) VELM$gshow (\xA0) VELM$x (z) show");
  EXPECT_EQ(cp437.shows[6000], "(line 5999 of plain text) show");
}

// A combining accent joins the letter before it when the font has the
// accented letter (also after a run the fast path copied); otherwise it is
// a substitute of its own.
TEST(TextEncoding, CombiningAccentsJoinTheirLetters) {
  Printed r = Print(kNoHeaders, "cafe\xCC\x81 q\xCC\x81 \xC3\xA9\xCC\xA3x\n");
  EXPECT_EQ(r.shows, (Lines{"(caf" + std::string(1, Code(U'é')) + " q) show (\xC0) VELM$gshow ( " +
                            std::string(1, Code(U'é')) + ") show (\xC0) VELM$gshow (x) show"}));
  // Columns as printed: the composed letter takes one, the substitutes one each.
  Printed wrapped = Print(kNoHeaders + " /COlumns:4", "cafe\xCC\x81!\n");
  EXPECT_EQ(wrapped.shows, (Lines{"(caf" + std::string(1, Code(U'é')) + ") show", "(!) show"}));
}

// UTF-8 of every length crosses the reader's blocks and the line flush at
// every offset: each character comes out once, in order, as its glyph.
TEST(TextEncoding, Utf8AcrossBlocksAndFlushes) {
  struct Piece {
    const char* bytes;
    std::string glyphs;
  };
  const Piece kPieces[] = {
      {"a", "Ba"},
      {"(", "B("},
      {"\xC3\xA9", std::string("B") + Code(U'é')},
      {"\xE2\x82\xAC", std::string("B") + Code(U'€')},
      {"\xC2\xBC", std::string("B") + Code(U'¼')},  // a code below 32
      {"\xE2\x94\x80", "O "},                       // U+2500
      {"\xF0\x9F\x98\x80", "O\xC1"},                // wide, the substitute
      {"\xE2\x80\x8B", ""},                         // zero-width space
      {"\xCE\xB1", "N/uni03B1/alpha"},              // asked of the font by name
      {"\xD0\x96", "N/uni0416/Zhecyrillic"},
      {"\xE2\x86\x92", "N/uni2192/arrowright"},
  };
  std::string input, expected;
  unsigned seed = 7;
  while (input.size() < 3 * 65536 + 1000) {
    const int length = static_cast<int>(seed % 200);
    for (int i = 0; i < length; ++i) {
      seed = seed * 1103515245u + 12345u;
      const Piece& p = kPieces[(seed >> 16) % std::size(kPieces)];
      input += p.bytes;
      expected += p.glyphs;
    }
    input += "\n";
  }
  Printed r = Print(kNoHeaders + " /COlumns:400 /Lines:3000", input);
  EXPECT_EQ(test::GlyphsShown(r.result.output), expected);
}

TEST(TextEncoding, ByteOrderMarkIsDropped) {
  Printed r = Print(kNoHeaders + " /NUmber:2", "\xEF\xBB\xBFhi\nyou\n");
  EXPECT_EQ(r.shows, (Lines{"( 1: hi) show", "( 2: you) show"}));
  EXPECT_EQ(r.result.console.find("substituted"), std::string::npos);
}

// Wide characters and marks without a letter to join are substitutes;
// Greek is asked of the font by name and is no substitute of velm's.
TEST(TextEncoding, SubstitutesAreCountedOnTheProgressLine) {
  Printed r = Print(kNoHeaders,
                    "\xCE\xB1\xCE\xB2 \xE4\xB8\x80\xE4\xB8\x80 q\xCC\x81 \xE2\x94\x80 caf\xC3\xA9\n");
  EXPECT_NE(
      r.result.console.find("C:\\IN.TXT (ASCII) ... VPage: 1; Line: 1; 3 characters substituted"),
      std::string::npos)
      << r.result.console;
  Printed one = Print(kNoHeaders, "\xE4\xB8\x80\n");
  EXPECT_NE(one.result.console.find("; 1 character substituted"), std::string::npos);
}

// Blanks and signs between two words asked by name stay in their run, as
// the font's own glyphs asked by name (every text font has /space and
// /parenleft): a line of Greek is one run, not one a word. A Latin word
// after it, and the signs before the line's end, are in the page's font.
TEST(TextEncoding, BlanksBetweenWordsAskedByNameStayInTheirRun) {
  Printed r = Print(kNoHeaders, "\xCE\xB1\xCE\xB2 (\xCE\xB3), \xCE\xB4 ab. \xCE\xB5)\n");
  ASSERT_EQ(r.shows.size(), 1u);
  EXPECT_EQ(r.shows[0], "(\240\241\242\243\244\245\246\242\247) VELM$x ( ab. ) show (\250) VELM$x "
                        "(\\)) show");
  EXPECT_NE(r.result.output.find("0 [160/uni03B1/alpha 161/uni03B2/beta 162/uni0020/space "
                                 "163/uni0028/parenleft 164/uni03B3/gamma 165/uni0029/parenright "
                                 "166/uni002C/comma 167/uni03B4/delta 168/uni03B5/epsilon] VELM$nd"),
            std::string::npos)
      << r.result.output;
}

TEST(TextEncoding, TruncatedLinesCountColumnsToo) {
  Printed r =
      Print(kNoHeaders + " /Truncate /COlumns:4", "\xC3\xA9\xC3\xA9\xE2\x94\x80\xC3\xA9xyz\n");
  EXPECT_EQ(r.shows, (Lines{"(" + std::string(2, Code(U'é')) + ") show (\x20) VELM$gshow (" +
                            std::string(1, Code(U'é')) + " +) show"}));
}

// Header texts are decoded as the text is, filled and cut by columns.
TEST(TextEncoding, HeadersCountColumns) {
  // "Ça fait" and the fill mark fill the 80 columns of the virtual header.
  Printed r = Print(
      "/PHeader- /VHeader:\"\xC3\x87"
      "a@_@fait\"",
      "x\n");
  ASSERT_FALSE(r.shows.empty());
  EXPECT_EQ(r.shows[0],
            "(" + std::string(1, Code(U'Ç')) + "a" + std::string(74, ' ') + "fait) show");
  // A header longer than its width is cut without splitting a character.
  Printed cut = Print(
      "/PHeader- /COlumns:3 /VHeader:\"ab\xE2\x94\x80"
      "cd\"",
      "x\n");
  ASSERT_FALSE(cut.shows.empty());
  EXPECT_EQ(cut.shows[0], "(ab) show (\x20) VELM$gshow");
}

// A date template in UTF-8 cut at its 40 bytes loses the character cut in
// half, not its reading.
TEST(TextEncoding, DateTemplateCutInAUtf8Character) {
  const std::string dash = "\xE2\x80\x93";
  // 38 bytes, then the dash across the cut at 40.
  Printed r = Print("/PHeader- /VHeader:\"@Now:" + std::string(38, 'x') + dash + "yyyy@\"", "x\n");
  ASSERT_FALSE(r.shows.empty());
  EXPECT_EQ(r.shows[0], "(" + std::string(38, 'x') + ") show");
}

TEST(TextEncoding, AsciiFilesNeverLookFurther) {
  // The encoding is decided at the first byte above 127 only; an ASCII
  // file prints its bytes as ever, the prologue aside.
  Printed r = Print(kNoHeaders, "plain (text)\\\x7f\n");
  EXPECT_EQ(r.shows, (Lines{"(plain \\(text\\)\\\\\x7f) show"}));
}

}  // namespace
}  // namespace velm
