// The text formatter through the whole program on the simulated machine:
// the lines it writes between the page set-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "runtime/InputReader.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using Lines = std::vector<std::string>;

bool StartsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }
bool EndsWith(const std::string& s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// Baselines of the default geometry (Letter, 4 up, /Lines 66, virtual
// header on): the first at 753.44, then one every 11.42 units.
constexpr const char* kTop = "16.00 753.44 moveto";
constexpr const char* kLine2 = "16.00 742.02 moveto";
constexpr const char* kLine3 = "16.00 730.60 moveto";

// The body of every virtual page: the lines after the body font selection
// up to the next page set-up, sheet end or trailer, without the first
// moveto of the page set-up itself.
std::vector<Lines> PageBodies(const std::string& output) {
  std::vector<Lines> pages;
  bool inBody = false;
  for (const std::string& line : test::OutputLines(output)) {
    if (EndsWith(line, "/Courier findfont 12.000 scalefont setfont")) {
      pages.emplace_back();
      inBody = true;
      continue;
    }
    if (StartsWith(line, "%%Page:") || StartsWith(line, "VELM$initgraphics") ||
        StartsWith(line, "statusdict ") || StartsWith(line, "%%Trailer")) {
      inBody = false;
      continue;
    }
    if (inBody) pages.back().push_back(line);
  }
  for (Lines& body : pages) {
    EXPECT_FALSE(body.empty());
    if (!body.empty() && EndsWith(body.front(), " moveto")) body.erase(body.begin());
  }
  return pages;
}

struct Typeset {
  test::SimRunResult run;
  std::vector<Lines> pages;
};

Typeset TypesetFile(SimulatedDos& dos, const std::string& switches, const std::string& content) {
  dos.AddFile("C:\\IN.TXT", content);
  Typeset t;
  t.run = test::RunOnSim(dos, switches + " IN.TXT");
  EXPECT_EQ(t.run.exitCode, 0) << t.run.console;
  t.pages = PageBodies(t.run.output);
  return t;
}

Typeset TypesetFile(const std::string& switches, const std::string& content) {
  SimulatedDos dos;
  return TypesetFile(dos, switches, content);
}

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
std::string Show(const std::string& text) { return "(" + text + ") show"; }

const std::string kDigits80 =
    "1234567890123456789012345678901234567890123456789012345678901234567890"
    "1234567890";
const std::string kMarker2 = "currentpoint  5.14 742.02 moveto (+) show moveto";

struct OnePageCase {
  const char* name;
  std::string switches;
  std::string input;
  Lines body;  // of the only virtual page
};

void PrintTo(const OnePageCase& c, std::ostream* os) { *os << c.name; }

class TextFormatterOnePage : public testing::TestWithParam<OnePageCase> {};

TEST_P(TextFormatterOnePage, Body) {
  const OnePageCase& c = GetParam();
  Typeset t = TypesetFile(c.switches, c.input);
  ASSERT_EQ(t.pages.size(), 1u) << t.run.output;
  EXPECT_EQ(t.pages[0], c.body);
}

const OnePageCase kOnePageCases[] = {
    // The DOS machine keeps its byte rules: backspaces and escapes are
    // dropped controls, and a carriage return alone overprints.
    {"DosDropsBackspacesAndEscapes", "", "N\bNA\bA \x1b[1mx\n", {Show("NNAA [1mx")}},
    {"DosOverprintsCarriageReturnLines", "", "ab\rcd\r", {Show("ab"), kTop, Show("cd"), kTop}},
    {"OutputExample",
     "",
     "Hello (World)\r\nx\r\n",
     {Show("Hello \\(World\\)"), kTop, kLine2, Show("x"), kLine2}},
    {"OutputExampleNumbered",
     "/NUmber",
     "Hello (World)\r\nx\r\n",
     {Show("  1: Hello \\(World\\)"), kTop, kLine2, Show("  2: x"), kLine2}},
    {"LongLineContinues",
     "",
     kDigits80 + "VWXYZ\r\n",
     {Show(kDigits80), kLine2, kMarker2, Show("VWXYZ"), kLine2}},
    {"ExactlyTheTextWidthDoesNotWrap", "", kDigits80 + "\nz", {Show(kDigits80), kLine2, Show("z")}},
    {"OneMoreCharacterWrapsAlone",
     "",
     kDigits80 + "!\nz",
     {Show(kDigits80), kLine2, kMarker2, Show("!"), kLine3, Show("z")}},
    {"NumberedWrapShowsAnEmptyField",
     "/NUmber /COlumns:10",
     "abcdefghij\n",
     {Show("  1: abcde"), kLine2, Show("   : fghij")}},
    {"TruncateMarksOnce",
     "/Truncate",
     kDigits80 + "more (text)\\ here\nnext\n",
     {Show(kDigits80 + " +"), kLine2, Show("next")}},
    // The first tab ends on the edge, the second one truncates.
    {"TruncateWithTabsAfterTheEdge",
     "/Truncate",
     Repeat('x', 79) + "\t\tabc\tdef\r\nnext\r\n",
     {Show(Repeat('x', 79) + "  +"), kTop, kLine2, Show("next"), kLine2}},
    {"TabStops", "/TAbsize:4", "a\tb\t\tc\n\td\n", {Show("a   b       c"), kLine2, Show("    d")}},
    // 75 characters a line: the tab from column 72 wraps after three blanks
    // and goes on to column 8 of the continuation line.
    {"TabWrapsToTheNextStopOfTheContinuation",
     "/NUmber",
     Repeat('x', 72) + "\ty\n",
     {Show("  1: " + Repeat('x', 72) + "   "), kLine2, Show("   : " + Repeat(' ', 8) + "y")}},
    {"TabWrapsWithTheContinuationMarker",
     "/COlumns:90",
     Repeat('x', 88) + "\ty\n",
     {Show(Repeat('x', 88) + "  "), kLine2, "currentpoint  6.35 742.02 moveto (+) show moveto",
      Show(Repeat(' ', 8) + "y")}},
    // A tab stop beyond the line's width ends the tab at the edge.
    {"TabWiderThanTheLineEnds",
     "/COlumns:5",
     "\tx\n",
     {Show("     "), kLine2, "currentpoint -157.70 742.02 moveto (+) show moveto", Show("     "),
      kLine3, "currentpoint -157.70 730.60 moveto (+) show moveto", Show("x")}},
    {"NumberedEmptyLines",
     "/NUmber",
     "a\n\n\nb\n",
     {Show("  1: a"), kLine2, Show("  2: "), kLine3, Show("  3: "), "16.00 719.18 moveto",
      Show("  4: b")}},
    {"OverprintAfterBareReturn", "", "abc\rxyz\n", {Show("abc"), kTop, Show("xyz")}},
    {"OverprintNumberedLinesUpWithTheText",
     "/NUmber",
     "abc\rxyz\r\t1\n",
     {Show("  1: abc"), kTop, Show("     xyz"), kTop, Show(Repeat(' ', 13) + "1")}},
    {"LineFeedsWithoutReturns",
     "/NUmber",
     "a\nb\nc",
     {Show("  1: a"), kLine2, Show("  2: b"), kLine3, Show("  3: c")}},
    // The simulated machine reads text in code page 437: byte 130 is e
    // acute, which velm's encoding of the font has at 212.
    {"EscapesAndDroppedControls",
     "",
     "a(b)c\\d\x01\x07\x1b"
     "e\x82\x7f\n",
     {Show("a\\(b\\)c\\\\de\xD4\x7f")}},
    {"FormFeedOnTheFirstBaselineIsIgnored",
     "/NUmber",
     "\fa\nb\n",
     {Show("  1: "), Show("a"), kLine2, Show("  2: b")}},
    {"FormFeedAfterABareReturnOnTheFirstLine",
     "/NUmber",
     "a\r\fb\n",
     {Show("  1: a"), kTop, Show("b")}},
    {"LastCharacterWithoutLineEndIsKept", "", "ab\ncd", {Show("ab"), kLine2, Show("cd")}},
    {"FinalLineFeedIsNotTypeset", "", "ab\n", {Show("ab")}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextFormatterOnePage, testing::ValuesIn(kOnePageCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextFormatter, FormFeedElsewhereStartsAPageAndCountsALine) {
  Typeset t = TypesetFile("/NUmber", "a\fb\n\f\fc\n");
  ASSERT_EQ(t.pages.size(), 3u) << t.run.output;
  EXPECT_EQ(t.pages[0], (Lines{Show("  1: a")}));
  // The second form feed of the pair stands on the new page's first baseline.
  EXPECT_EQ(t.pages[1], (Lines{Show("  2: b"), kLine2, Show("  3: ")}));
  EXPECT_EQ(t.pages[2], (Lines{Show("  4: "), Show("c")}));
}

TEST(TextFormatter, FileBeginningWithFormFeedHasNoEmptyFirstPage) {
  Typeset t = TypesetFile("", "\f\fabc\n");
  ASSERT_EQ(t.pages.size(), 1u) << t.run.output;
  EXPECT_EQ(t.pages[0], (Lines{Show("abc")}));
}

TEST(TextFormatter, PageHoldsSixtySixLinesAndTheFinalLineFeedOpensNoPage) {
  std::string page;
  for (int i = 1; i <= 66; ++i) page += "line " + std::to_string(i) + "\r\n";
  Typeset full = TypesetFile("", page);
  ASSERT_EQ(full.pages.size(), 1u);
  EXPECT_EQ(full.pages[0][full.pages[0].size() - 2], Show("line 66"));
  Typeset more = TypesetFile("", page + "line 67\r\n");
  ASSERT_EQ(more.pages.size(), 2u);
  EXPECT_EQ(more.pages[1].front(), Show("line 67"));
  // The lowest baseline, 65 line heights below the first.
  EXPECT_EQ(more.pages[0][more.pages[0].size() - 2], "16.00 11.00 moveto");
}

TEST(TextFormatter, EmptyFileTypesetsNothing) {
  Typeset t = TypesetFile("", "");
  EXPECT_TRUE(t.pages.empty());
  EXPECT_EQ(t.run.output.find("%%Page:"), std::string::npos);
  EXPECT_EQ(t.run.output.find("\nVELM$showpage\r"), std::string::npos);
}

TEST(TextFormatter, LineThousandWidensTheNumberFieldForTheRestOfTheRun) {
  SimulatedDos dos;
  std::string big;
  for (int i = 1; i <= 1001; ++i) big += "a\r\n";
  dos.AddFile("C:\\BIG.TXT", big);
  dos.AddFile("C:\\NEXT.TXT", Repeat('b', 75) + "\r\n");
  auto r = test::RunOnSim(dos, "/NUmber BIG.TXT NEXT.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  std::string out = r.output;
  EXPECT_NE(out.find(Show("999: a")), std::string::npos);
  EXPECT_NE(out.find(Show("1000: a")), std::string::npos);
  EXPECT_NE(out.find(Show("1001: a")), std::string::npos);
  // The later file keeps the wider field and the narrower line: 74
  // characters, then the continuation.
  std::size_t next = out.find(Show("   1: " + Repeat('b', 74)));
  ASSERT_NE(next, std::string::npos) << out.substr(out.size() - 2000);
  EXPECT_NE(out.find(Show("    : b"), next), std::string::npos);
}

// Long lines of mixed text cross the reader's blocks (the input spans
// three of them and more) and the 250-character flush at every offset:
// every character must come out once, in order, as its glyph, and no output
// line may exceed the line buffer.
TEST(TextFormatter, EveryCharacterComesOutOnceAcrossBlocksAndFlushes) {
  std::string input;
  std::string expected;
  unsigned seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  while (input.size() < 3 * InputReader::kBufferSize + 1000) {
    int length = static_cast<int>(next() % 400);
    for (int i = 0; i < length; ++i) {
      // Mostly letters, with escaped characters, dropped control bytes and
      // bytes above 127 among them: in code page 437 C cedilla, a Greek
      // capital theta (asked of the font by name), a no-break space (a blank) and a
      // box-drawing cross.
      static constexpr char kOthers[] = "()\\\x01\x1a\x1b\x7f\x80\xe9\xff\xc5";
      unsigned r = next() % 60;
      char c = r < sizeof kOthers - 1 ? kOthers[r] : static_cast<char>('a' + r % 26);
      input += c;
      const auto b = static_cast<unsigned char>(c);
      if (b < 32) continue;
      if (b == 0x80) {
        expected += "B\x8D";  // Ccedilla in velm's encoding
      } else if (b == 0xE9) {
        expected += "N/uni0398/Theta";
      } else if (b == 0xFF) {
        expected += "B ";
      } else if (b == 0xC5) {
        expected += "O\\";  // U+253C in velm's own font: 0x20 + 0x3C
      } else {
        expected += 'B';
        expected += c;
      }
    }
    input += "\r\n";
  }
  Typeset t = TypesetFile("/COlumns:300 /Lines:400 /PHeader- /VHeader-", input);
  EXPECT_EQ(test::GlyphsShown(t.run.output), expected);
}

// Lines thick with escaped characters wrap at the width wherever an escape
// falls in the sixteen-byte steps of the fast path, also when the last byte
// of a step is escaped right at the edge and the next one needs a rule of
// its own: no shown line is wider than the page's columns, and every
// character comes out once.
TEST(TextFormatter, EscapedCharactersAtTheRightEdgeWrapThere) {
  for (int width : {16, 17, 20, 31, 32, 33, 47}) {
    SCOPED_TRACE(width);
    std::string input, expected;
    unsigned seed = 99u + static_cast<unsigned>(width);
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7fff;
    };
    for (int line = 0; line < 3000; ++line) {
      const int length = static_cast<int>(next() % (3 * static_cast<unsigned>(width)));
      for (int i = 0; i < length; ++i) {
        const unsigned r = next() % 100;
        const char c = r < 9 ? "(\\)"[r % 3] : static_cast<char>('a' + r % 26);
        input += c;
        expected += 'B';
        expected += c;
      }
      input += "\r\n";
    }
    Typeset t = TypesetFile("/COlumns:" + std::to_string(width) + " /Lines:400 /PHeader- /VHeader-",
                            input);
    EXPECT_EQ(test::GlyphsShown(t.run.output), expected);
    for (const std::string& line : test::OutputLines(t.run.output)) {
      if (!StartsWith(line, "(") || !EndsWith(line, ") show")) continue;
      int columns = 0;
      for (std::size_t i = 1; i + 6 < line.size(); ++i, ++columns)
        if (line[i] == '\\') ++i;
      EXPECT_LE(columns, width) << line;
    }
  }
}

TEST(TextFormatter, ProgressLineShowsPageAndLine) {
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "x\r\n";
  Typeset t = TypesetFile("", text);
  // The final status of the file, after two pages and 100 lines.
  EXPECT_NE(t.run.console.find("C:\\IN.TXT (ASCII) ... VPage: 2; Line: 100"), std::string::npos)
      << t.run.console;
}

// Counted mode: every page typeset from its span must look as it did in
// the counting pass, so that no page needs a second set-up in its cell.
int PageSetUps(const std::string& output) {
  int n = 0;
  for (const std::string& line : test::OutputLines(output))
    if (EndsWith(line, "/Courier findfont 12.000 scalefont setfont")) ++n;
  return n;
}

const Lines* PageStartingWith(const std::vector<Lines>& pages, const std::string& first) {
  for (const Lines& page : pages)
    if (!page.empty() && page.front() == first) return &page;
  return nullptr;
}

// A line that wraps across the end of a page continues on the next page,
// in the counting pass and in the pages typeset from its spans, exactly as
// the whole file typeset in one go puts it: the same pages, each set up
// once in its own cell.
struct CountedCase {
  const char* name;
  std::string switches;
  std::string input;
};

std::string NumberedLines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

const CountedCase kCountedCases[] = {
    {"LineWrappedAtThePageEnd", "",
     NumberedLines(1, 65) + "line 66 " + Repeat('w', 92) + "\r\n" + NumberedLines(67, 140)},
    {"LineLongerThanAPage", "",
     NumberedLines(1, 10) + Repeat('x', 20000) + "\r\n" + NumberedLines(12, 30)},
    {"LongLineWithNumbers", "/NUmber",
     NumberedLines(1, 3) + Repeat('y', 12000) + "\n" + NumberedLines(5, 9)},
    {"TabsAcrossThePageEnd", "",
     NumberedLines(1, 65) + Repeat('t', 75) + "\t\t\tend\r\n" + NumberedLines(67, 70)},
    {"AccentedLongLine", "",
     NumberedLines(1, 60) + Repeat('\x82', 900) + "\r\n" + NumberedLines(62, 64)},
};

void PrintTo(const CountedCase& c, std::ostream* os) { *os << c.name; }

class TextFormatterCounted : public testing::TestWithParam<CountedCase> {};

// The pages in order, each without the movetos after its last line (the
// whole file moves on to the next baseline before it sees that the page is
// full; nothing is drawn there).
std::vector<Lines> SortedPages(std::vector<Lines> pages) {
  for (Lines& page : pages)
    while (!page.empty() && EndsWith(page.back(), " moveto") &&
           !StartsWith(page.back(), "currentpoint"))
      page.pop_back();
  std::sort(pages.begin(), pages.end());
  return pages;
}

TEST_P(TextFormatterCounted, PagesAreThoseOfTheWholeFile) {
  const CountedCase& c = GetParam();
  struct Pair {
    std::string counted, whole;
  };
  // A booklet has two cells a side, as 2 up has; two passes keep 4 up.
  for (const Pair& p : {Pair{"/Booklet", "/N:2"}, Pair{"/Feed:2PASS", ""}}) {
    SimulatedDos dos;
    dos.AddFile("C:\\IN.TXT", c.input);
    auto counted =
        test::RunOnSim(dos, p.counted + " " + c.switches + " /O:C.PS IN.TXT", "C:\\C.PS");
    auto whole = test::RunOnSim(dos, p.whole + " " + c.switches + " /O:W.PS IN.TXT", "C:\\W.PS");
    ASSERT_EQ(counted.exitCode, 0) << counted.console;
    ASSERT_EQ(whole.exitCode, 0) << whole.console;
    const std::vector<Lines> wholePages = PageBodies(whole.output);
    EXPECT_EQ(PageSetUps(counted.output), static_cast<int>(wholePages.size())) << p.counted;
    EXPECT_EQ(SortedPages(PageBodies(counted.output)), SortedPages(wholePages)) << p.counted;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFormatterCounted, testing::ValuesIn(kCountedCases),
                         [](const testing::TestParamInfo<CountedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TextFormatterCountedPages, FormFeedEndsItsPageWithoutAnotherSetUp) {
  Typeset t = TypesetFile("/Booklet", "a\fb\fc\n");
  EXPECT_EQ(PageSetUps(t.run.output), 3);
  ASSERT_EQ(t.pages.size(), 3u);
  EXPECT_NE(PageStartingWith(t.pages, Show("a")), nullptr);
  EXPECT_NE(PageStartingWith(t.pages, Show("b")), nullptr);
  EXPECT_NE(PageStartingWith(t.pages, Show("c")), nullptr);
}

TEST(TextFormatterCountedPages, NumberFieldWidenedByTheCountIsUsedForEveryPage) {
  // 1000 lines of 75 characters fit a line with a 3-digit field; line 1000
  // widens the field, and then every line wraps once: 33 lines a page.
  std::string text;
  for (int i = 1; i <= 1000; ++i) text += Repeat('n', 75) + "\r\n";
  Typeset t = TypesetFile("/Booklet /NUmber", text);
  EXPECT_EQ(PageSetUps(t.run.output), 31);
  // 31 pages and an empty one: eight sheets, sixteen sides.
  int sides = 0;
  for (const std::string& line : test::OutputLines(t.run.output))
    if (StartsWith(line, "statusdict /manualfeed ")) ++sides;
  EXPECT_EQ(sides, 16);
  ASSERT_FALSE(t.pages.empty());
  const Lines* first = PageStartingWith(t.pages, Show("   1: " + Repeat('n', 74)));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(std::find(first->begin(), first->end(), Show("  33: " + Repeat('n', 74))),
            first->end());
  EXPECT_NE(PageStartingWith(t.pages, Show("  34: " + Repeat('n', 74))), nullptr);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// The host's rules on the simulated machine: the lines that show text and
// put styles in force, as overstrike and colour escapes make them.
Lines StyledLines(const std::string& switches, const std::string& content) {
  SimulatedDos dos;
  dos.SetEverydayText(true);
  Typeset t = TypesetFile(dos, "/PHeader- /VHeader- " + switches, content);
  Lines kept;
  for (const Lines& page : t.pages)
    for (const std::string& line : page)
      if (line.starts_with("(") || line.ends_with("VELM$sty")) kept.push_back(line);
  return kept;
}

TEST(TextFormatterStyles, OverstrikeAndEscapesMakeStyledRuns) {
  struct Case {
    const char* name;
    std::string input;
    Lines lines;
  };
  const Case kCases[] = {
      {"BoldWord", "a N\bNA\bAM\bME\bE b\n",
       {"(a ) show", "1 0 -1 -1 VELM$sty", "(NAME) VELM$sshow", "0 0 -1 -1 VELM$sty", "( b) show"}},
      {"UnderlinedEitherWay", "_\bi_\bt x\b_\n",
       {"0 1 -1 -1 VELM$sty", "(it) VELM$sshow", "0 0 -1 -1 VELM$sty", "( ) show",
        "0 1 -1 -1 VELM$sty", "(x) VELM$sshow"}},
      {"BoldAndUnderlined", "_\bB\bB.\n",
       {"1 1 -1 -1 VELM$sty", "(B) VELM$sshow", "0 0 -1 -1 VELM$sty", "(.) show"}},
      {"OtherBackspacesPrintBoth", "a\bb\n", {"(ab) show"}},
      {"BoldLetterOfTheOwnFont", "\xE2\x94\x80\b\xE2\x94\x80\n",
       {"1 0 -1 -1 VELM$sty", "( ) VELM$sgshow"}},
      {"ColourAcrossLines", "\x1b[32mgo\non\x1b[m end\n",
       {"0 0 16#00CD00 -1 VELM$sty", "(go) show", "(on) show", "0 0 -1 -1 VELM$sty", "( end) show"}},
      {"EscapedTextInAStyle", "\x1b[1m(x)\x1b[0m\n",
       {"1 0 -1 -1 VELM$sty", "(\\(x\\)) VELM$sshow"}},
      {"StyledRunOfSeveralFonts", "\x1b[4ma\xE2\x94\x80\xCE\xB1z\n",
       {"0 1 -1 -1 VELM$sty",
        "(a) VELM$sshow ( ) VELM$sgshow (\xA0) VELM$sx (z) VELM$sshow"}},
  };
  for (const Case& c : kCases) EXPECT_EQ(StyledLines("", c.input), c.lines) << c.name;
}

// Overstruck and coloured text takes its columns once: it wraps where
// the plain text does.
TEST(TextFormatterStyles, StyledTextWrapsWhereThePlainTextDoes) {
  std::string struck, plain;
  for (int i = 0; i < 30; ++i) {
    struck += i % 3 == 0 ? "W\bW" : i % 3 == 1 ? "_\bu" : "\x1b[31mr\x1b[0m";
    plain += i % 3 == 0 ? "W" : i % 3 == 1 ? "u" : "r";
  }
  SimulatedDos styled, bare;
  styled.SetEverydayText(true);
  const std::string shown =
      test::GlyphsShown(TypesetFile(styled, "/COlumns:7", struck + "\n").run.output);
  const std::string expected =
      test::GlyphsShown(TypesetFile(bare, "/COlumns:7", plain + "\n").run.output);
  EXPECT_EQ(shown, expected);
}

// Glyphs asked by name are defined once a side, and a line whose glyphs
// the side has shown already asks for none: every glyph shown must still
// be defined on its page, after page breaks, pages left out, a glyph taken
// back by a mark that composes with it, overstrike, and many sides.
TEST(TextFormatterNamedGlyphs, EveryGlyphShownIsDefinedOnItsPage) {
  const std::string greek[] = {"\xCE\xB1", "\xCE\xB2", "\xCE\xB3", "\xCE\xB4", "\xCE\xBB",
                               "\xCF\x89", "\xCE\xA9", "\xD0\xB6", "\xD0\xB8", "\xE2\x86\x92"};
  std::string input;
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) & 0x7fff;
  };
  for (int line = 0; line < 600; ++line) {
    const unsigned words = next() % 12;
    for (unsigned w = 0; w < words; ++w) {
      const unsigned letters = 1 + next() % 6;
      for (unsigned k = 0; k < letters; ++k) input += greek[next() % std::size(greek)];
      const unsigned r = next() % 20;
      if (r == 0) input += "\xCC\x81";                  // a combining acute accent
      if (r == 1) input += std::string("\b") + "\xCE\xB1";  // overstruck
      input += r == 2 ? "\t" : " ";
    }
    if (line % 97 == 96) input += "\f";
    input += "\n";
  }
  const char* kSwitches[] = {"/N:4", "/N:2 /Pages:2:3", "/N:1 /Pages:3:5 /NUmber",
                             "/N:8 /TRUNCATE /COlumns:20", "/Booklet"};
  for (const char* switches : kSwitches) {
    SimulatedDos dos;
    dos.SetEverydayText(true);
    const Typeset t = TypesetFile(dos, switches, input);
    const std::string shown = test::GlyphsShown(t.run.output);
    EXPECT_NE(shown.find('N'), std::string::npos) << switches;
    EXPECT_EQ(shown.find("N?"), std::string::npos) << switches;
  }
}

}  // namespace
}  // namespace velm
