// Source listings highlighted by the built binary: each language's sample
// in its styles (read back from the document's own style switches), the
// characters where the plain listing has them (text extraction with
// coordinates), every style told apart on a monochrome page (Ghostscript's
// gray device), and the switch as the host and DOS know it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "highlight/SampleFiles.h"
#include "platform/SimulatedDos.h"
#include "support/HostRun.h"
#include "support/SimRun.h"

namespace velm::test {
namespace {

const std::vector<std::string> kReproducible = {"SOURCE_DATE_EPOCH=0"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How a shown character looks, as the document's style switches set it
// ("face underline ink background VELM$sty"; a font selection is plain).
struct Look {
  int face = 0;  // 1 bold, 2 italic, 3 both
  bool underline = false;
  std::string ink = "-1";  // -1: black, else 16#RRGGBB
  bool operator==(const Look&) const = default;
};

// The characters the document shows, each with its look; a line feed
// between baselines.
struct Shown {
  std::string text;
  std::vector<Look> looks;
};

Shown ShownCharacters(const std::string& ps) {
  Shown shown;
  Look look;
  std::istringstream lines(ps);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int face = 0, underline = 0;
    char ink[16], background[16];
    if (line.ends_with(" VELM$sty") &&
        std::sscanf(line.c_str(), "%d %d %15s %15s", &face, &underline, ink, background) == 4) {
      look = Look{face, underline != 0, ink};
      continue;
    }
    if (line.find("findfont") != std::string::npos && line.find("setfont") != std::string::npos)
      look = Look{};
    if (line.ends_with(" moveto") && !line.starts_with("currentpoint")) {
      shown.text += '\n';
      shown.looks.push_back(Look{});
      continue;
    }
    if (line.empty() || line[0] != '(') continue;
    // The strings of a show line, escapes undone.
    bool inString = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (!inString) {
        inString = c == '(';
        continue;
      }
      if (c == ')') {
        inString = false;
        continue;
      }
      char kept = c;
      if (c == '\\' && i + 1 < line.size()) kept = line[++i];
      shown.text += kept;
      shown.looks.push_back(look);
    }
  }
  return shown;
}

const char* const kDarkGray = "16#555555";

// Whether every character of the piece (blanks and line ends aside) is
// shown with a look that passes `test`.
template <typename Test>
::testing::AssertionResult PieceLooks(const Shown& shown, const std::string& piece, Test test,
                                      const char* what) {
  // The piece as the document shows it: its lines one by one.
  std::size_t from = 0, at = std::string::npos;
  std::vector<std::string> parts;
  std::string part;
  for (char c : piece) {
    if (c == '\n') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    at = shown.text.find(p, from);
    if (at == std::string::npos)
      return ::testing::AssertionFailure() << "not shown: \"" << p << "\"";
    for (std::size_t k = at; k < at + p.size(); ++k) {
      if (shown.text[k] == ' ') continue;
      const Look& l = shown.looks[k];
      if (!test(l))
        return ::testing::AssertionFailure()
               << "\"" << p << "\" at " << k - at << " is not " << what << " (face " << l.face
               << ", ink " << l.ink << ")";
    }
    from = at + p.size();
  }
  return ::testing::AssertionSuccess();
}

bool Bold(const Look& l) { return (l.face & 1) != 0; }
bool Italic(const Look& l) { return (l.face & 2) != 0; }

class HighlightHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }
  // velm run in `dir` on the files; the document it wrote.
  std::string Print(const std::vector<std::string>& args, const std::string& stdinBytes = "") {
    std::vector<std::string> all = args;
    all.push_back("/O:out.ps");
    HostRunResult r = RunVelmBinary(all, dir.path(), stdinBytes, kReproducible);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return dir.Read("out.ps");
  }
  TempDir dir;
};

// Every language's sample: its keyword bold, its comment italic in the
// dark gray, its string in the dark gray and upright; the document renders.
TEST_F(HighlightHost, EachLanguageInItsStyles) {
  for (const SampleFile& sample : kSampleFiles) {
    dir.Write(sample.file, ReadFile(SamplePath(sample.file)));
    const std::string ps = Print({"/N:2", "/HIghlight", sample.file});
    const Shown shown = ShownCharacters(ps);
    EXPECT_TRUE(PieceLooks(shown, sample.keyword, Bold, "bold")) << sample.file;
    if (*sample.comment) {
      EXPECT_TRUE(PieceLooks(
          shown, sample.comment, [](const Look& l) { return Italic(l) && l.ink == kDarkGray; },
          "an italic comment"))
          << sample.file;
    }
    if (*sample.string) {
      EXPECT_TRUE(PieceLooks(
          shown, sample.string, [](const Look& l) { return l.face == 0 && l.ink == kDarkGray; },
          "a gray string"))
          << sample.file;
    }
    const GhostscriptResult g = RenderWithGhostscript(dir.File("out.ps"));
    EXPECT_TRUE(g.ok) << sample.file << ": " << g.messages;
    EXPECT_EQ(g.pages, 1) << sample.file;
  }
}

// A patch: its headers bold, the removed lines italic and gray, the added
// ones bold and underlined, also where they look like headers.
TEST_F(HighlightHost, PatchLinesAddedAndRemoved) {
  dir.Write("fix.patch", ReadFile(SamplePath("fix.patch")));
  const Shown shown = ShownCharacters(Print({"/HIghlight", "fix.patch"}));
  EXPECT_TRUE(PieceLooks(shown, "--- a/query.sql", Bold, "bold"));
  EXPECT_TRUE(PieceLooks(
      shown, "--- FROM old_table", [](const Look& l) { return Italic(l) && l.ink == kDarkGray; },
      "removed"));
  EXPECT_TRUE(PieceLooks(
      shown, "+-- FROM new_table", [](const Look& l) { return Bold(l) && l.underline; },
      "added"));
  EXPECT_TRUE(PieceLooks(
      shown, " WHERE id = 1;", [](const Look& l) { return l == Look{}; }, "plain"));
}

// The colour style: each kind in a colour of its own, keywords still bold.
TEST_F(HighlightHost, ColourStyle) {
  dir.Write("list.c", ReadFile(SamplePath("list.c")));
  const Shown shown = ShownCharacters(Print({"--highlight=color", "list.c"}));
  std::map<std::string, std::string> inkOf;
  auto ink = [&](const std::string& piece) {
    const std::size_t at = shown.text.find(piece);
    return at == std::string::npos ? std::string("?") : shown.looks[at].ink;
  };
  const std::string keyword = ink("struct"), comment = ink("/* list.c"),
                    string = ink("\"/* not a comment */"), text = ink("push");
  EXPECT_EQ(text, "-1");
  for (const std::string& c : {keyword, comment, string}) EXPECT_NE(c, "-1");
  EXPECT_NE(keyword, comment);
  EXPECT_NE(keyword, string);
  EXPECT_NE(comment, string);
  EXPECT_TRUE(PieceLooks(shown, "struct", Bold, "bold"));
}

struct WordBox {
  std::string word;
  double xMin, yMin, xMax, yMax;
};

// The words of the document as poppler extracts them from Ghostscript's
// PDF of it, with their boxes.
std::vector<WordBox> ExtractedWords(const TempDir& dir, const std::string& ps) {
  HostRunResult pdf = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=pdfwrite", "-sOutputFile=" + dir.File("out.pdf"), ps},
                                 dir.path());
  EXPECT_EQ(pdf.exitCode, 0) << pdf.err;
  HostRunResult text = RunProgram({"pdftotext", "-bbox", dir.File("out.pdf"), "-"}, dir.path());
  EXPECT_EQ(text.exitCode, 0) << text.err;
  std::vector<WordBox> words;
  std::istringstream in(text.out);
  std::string line;
  while (std::getline(in, line)) {
    WordBox w;
    char word[512];
    if (std::sscanf(line.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%511[^<]",
                    &w.xMin, &w.yMin, &w.xMax, &w.yMax, word) == 5) {
      w.word = word;
      words.push_back(w);
    }
  }
  return words;
}

// Every character Ghostscript draws, with where it starts and ends on its
// baseline, to a tenth of a point (its text extraction at 720 dpi).
std::vector<std::string> Baselines(const TempDir& dir, const std::string& ps) {
  HostRunResult r = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                                "-r720", "-dTextFormat=0", "-sOutputFile=-", ps},
                               dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> chars;
  std::size_t at = 0;
  while ((at = r.out.find("<char bbox=\"", at)) != std::string::npos) {
    const std::size_t end = r.out.find("/>", at);
    chars.push_back(r.out.substr(at, end - at));
    at = end;
  }
  return chars;
}

// Highlighting changes faces and ink, never places: the same listing plain
// and highlighted has the same words at the same places, with tabs, wrapped
// lines, line numbers, 4 up and 2 up.
TEST_F(HighlightHost, CharactersStayWhereThePlainListingHasThem) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string source = ReadFile(SamplePath("list.c"));
  source += "static const char *kLong = \"" + std::string(120, 'x') +
            "\"; /* a line long enough to wrap */\n";
  dir.Write("list.c", source);
  const std::vector<std::vector<std::string>> layouts = {
      {"/N:4", "/NUmber"}, {"/N:2", "/TAbsize:4"}, {"/N:1", "/COlumns:60"}};
  for (const auto& layout : layouts) {
    std::vector<std::string> args = layout;
    args.push_back("list.c");
    Print(args);
    const std::vector<WordBox> plain = ExtractedWords(dir, dir.File("out.ps"));
    // Ghostscript extracts single characters on upright pages only.
    const bool upright = layout[0] != "/N:2";
    const std::vector<std::string> plainBaselines =
        upright ? Baselines(dir, dir.File("out.ps")) : std::vector<std::string>{};
    if (upright) {
      ASSERT_GT(plainBaselines.size(), 200u);
    }
    args.insert(args.begin(), "/HIghlight");
    const std::string ps = Print(args);
    ASSERT_NE(ps.find("VELM$sty"), std::string::npos) << "no styles";
    const std::vector<WordBox> styled = ExtractedWords(dir, dir.File("out.ps"));
    ASSERT_GT(plain.size(), 20u);
    ASSERT_EQ(styled.size(), plain.size()) << layout[0];
    // A word's box is as high as its font's ascent and descent, which
    // differ a little between the faces (half a point); a moved character
    // would be a whole column or line away. Its baseline is the same to a
    // tenth of a point.
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(styled[i].word, plain[i].word) << layout[0];
      EXPECT_NEAR(styled[i].xMin, plain[i].xMin, 0.05) << plain[i].word << " " << layout[0];
      EXPECT_NEAR(styled[i].xMax, plain[i].xMax, 0.05) << plain[i].word << " " << layout[0];
      EXPECT_NEAR(styled[i].yMin, plain[i].yMin, 0.6) << plain[i].word << " " << layout[0];
    }
    if (upright) {
      EXPECT_EQ(Baselines(dir, dir.File("out.ps")), plainBaselines) << layout[0];
    }
  }
}

// The same styles in a PDF the program writes itself: the body font's
// bold and oblique faces, the text and its places as in the plain PDF, a
// file qpdf finds sound.
TEST_F(HighlightHost, PdfOutputInTheSameStyles) {
  if (!HaveProgram("pdftotext") || !HaveProgram("pdffonts") || !HaveProgram("qpdf"))
    GTEST_SKIP() << "poppler or qpdf missing";
  dir.Write("list.c", ReadFile(SamplePath("list.c")));
  auto words = [&](const std::string& pdf) {
    HostRunResult r = RunProgram({"pdftotext", "-bbox", dir.File(pdf), "-"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> xs;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t w = line.find("<word xMin=\"");
      if (w == std::string::npos) continue;
      // The word and where it begins and ends on its line.
      const std::size_t yMin = line.find(" yMin=");
      const std::size_t xMax = line.find(" xMax=");
      const std::size_t yMax = line.find(" yMax=");
      xs.push_back(line.substr(w, yMin - w) + line.substr(xMax, yMax - xMax) +
                   line.substr(line.find('>') + 1));
    }
    return xs;
  };
  ASSERT_EQ(RunVelmBinary({"/N:2", "/O:plain.pdf", "list.c"}, dir.path(), "", kReproducible).exitCode,
            0);
  HostRunResult r =
      RunVelmBinary({"/N:2", "/HIghlight", "/O:styled.pdf", "list.c"}, dir.path(), "", kReproducible);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const HostRunResult fonts = RunProgram({"pdffonts", dir.File("styled.pdf")}, dir.path());
  // The bold and oblique Courier: embedded as the free Courier's faces, or
  // named where the system has no font file.
  for (const auto& [face, free] : {std::pair{"Courier-Bold", "NimbusMonoPS-Bold"},
                                   std::pair{"Courier-Oblique", "NimbusMonoPS-Italic"}})
    EXPECT_TRUE(fonts.out.find(face) != std::string::npos ||
                fonts.out.find(free) != std::string::npos)
        << fonts.out;
  EXPECT_EQ(RunProgram({"qpdf", "--check", dir.File("styled.pdf")}, dir.path()).exitCode, 0);
  const std::vector<std::string> plain = words("plain.pdf");
  ASSERT_GT(plain.size(), 40u);
  EXPECT_EQ(words("styled.pdf"), plain);
}

// One line of text rendered: how much ink per character, how dark it is,
// and how far it leans.
struct LineLook {
  double inkPerChar = 0;
  double darkness = 0;  // the mean gray of inked pixels, 0 black
  double slant = 0;     // horizontal lean per unit of height
};

std::vector<LineLook> RenderedLines(const Raster& page, const std::vector<int>& charsPerLine) {
  std::vector<std::pair<int, int>> bands;  // rows of each line of text
  int start = -1;
  for (int y = 0; y <= page.height; ++y) {
    bool ink = false;
    for (int x = 0; y < page.height && x < page.width && !ink; ++x)
      ink = page.pixels[static_cast<std::size_t>(y) * page.width + x] < 200;
    if (ink && start < 0) start = y;
    if (!ink && start >= 0) {
      bands.emplace_back(start, y);
      start = -1;
    }
  }
  std::vector<LineLook> looks;
  for (std::size_t b = 0; b < bands.size() && b < charsPerLine.size(); ++b) {
    const auto [top, bottom] = bands[b];
    long ink = 0;
    double gray = 0;
    std::vector<std::pair<int, int>> inked;  // x, y
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const int v = page.pixels[static_cast<std::size_t>(y) * page.width + x];
        if (v >= 200) continue;
        ++ink;
        gray += v;
        inked.emplace_back(x, y);
      }
    }
    LineLook l;
    l.inkPerChar = static_cast<double>(ink) / charsPerLine[b];
    l.darkness = ink > 0 ? gray / ink : 255;
    // The slant is the shear that stands the strokes upright: the one that
    // leaves the fewest columns inked.
    int fewest = page.width + 1;
    for (int step = 0; step <= 20; ++step) {
      const double shear = step * 0.02;
      std::vector<bool> columns(static_cast<std::size_t>(page.width) * 2, false);
      int count = 0;
      for (const auto& [x, y] : inked) {
        const int column = x + static_cast<int>(std::lround(shear * (y - bottom)));
        if (column < 0 || column >= page.width * 2 || columns[column]) continue;
        columns[column] = true;
        ++count;
      }
      if (count < fewest) {
        fewest = count;
        l.slant = shear;
      }
    }
    looks.push_back(l);
  }
  return looks;
}

// A listing printed on a monochrome page keeps its styles apart: rendered
// by Ghostscript's gray device, keywords are heavier than the same letters
// in plain text, comments and strings lighter than both, comments and
// directives slanted. (Types and numbers print as plain text there.) The
// lines hold the same words where they are compared.
TEST_F(HighlightHost, EveryStyleDistinguishableInGray) {
  const std::vector<std::string> lines = {
      "lots of plain text here",    // text
      "# lots of plain text here",  // comment
      "\"lots of plain text here\"",  // string
      "if not else while for in is",     // keywords
      "ifx notx elsex whilex forx inx isx",  // the same letters as text
      "@lots.of.plain.text.here",     // a directive (a decorator)
  };
  enum { kText, kComment, kString, kKeywords, kLetters, kDirective };
  std::string source;
  std::vector<int> chars;
  for (const std::string& text : lines) {
    source += text + "\n\n";
    chars.push_back(static_cast<int>(std::count_if(text.begin(), text.end(),
                                                   [](char c) { return c != ' '; })));
  }
  dir.Write("looks.py", source);
  Print({"/N:1", "/PHeader-", "/VHeader-", "/BORder:NONE", "/HIghlight", "looks.py"});
  const RasterResult raster = RasterizeWithGhostscript(dir.File("out.ps"), 300);
  ASSERT_TRUE(raster.ok) << raster.messages;
  ASSERT_EQ(raster.pages.size(), 1u);
  const std::vector<LineLook> l = RenderedLines(raster.pages[0], chars);
  ASSERT_EQ(l.size(), lines.size());
  std::ostringstream all;
  for (const LineLook& x : l) all << x.inkPerChar << "/" << x.darkness << "/" << x.slant << " ";
  // Black ink, and the dark gray of comments and strings.
  for (int k : {kText, kKeywords, kLetters, kDirective}) EXPECT_LT(l[k].darkness, 40) << all.str();
  for (int k : {kComment, kString}) EXPECT_GT(l[k].darkness, 70) << all.str();
  // Bold strokes.
  EXPECT_GT(l[kKeywords].inkPerChar, 1.3 * l[kLetters].inkPerChar) << all.str();
  EXPECT_GT(l[kDirective].inkPerChar, 1.3 * l[kText].inkPerChar) << all.str();
  // Slanted (the faces lean about 12 degrees) and upright.
  for (int k : {kText, kString, kKeywords, kLetters}) EXPECT_LT(l[k].slant, 0.07) << all.str();
  for (int k : {kComment, kDirective}) EXPECT_GT(l[k].slant, 0.12) << all.str();
}

// A page typeset on its own (a booklet's) starts in the state its first
// line began with: a comment open across the page break is still one.
TEST_F(HighlightHost, CountedPagesGoOnFromTheirLexerState) {
  std::string source = "/* a comment that opens on the first page\n";
  for (int i = 1; i <= 90; ++i) source += " * line " + std::to_string(i) + " of the comment\n";
  source += " */\nstatic int after;\nconst char *s = \"a string\";\n";
  dir.Write("long.c", source);
  const Shown whole = ShownCharacters(Print({"/N:2", "/HIghlight", "long.c"}));
  const Shown booklet = ShownCharacters(Print({"/Booklet", "/HIghlight", "long.c"}));
  const auto italicGray = [](const Look& l) { return Italic(l) && l.ink == kDarkGray; };
  for (const Shown* shown : {&whole, &booklet}) {
    EXPECT_TRUE(PieceLooks(*shown, " * line 80 of the comment", italicGray, "a comment"));
    EXPECT_TRUE(PieceLooks(*shown, " */", italicGray, "a comment"));
    EXPECT_TRUE(PieceLooks(*shown, "static", Bold, "bold"));
    EXPECT_TRUE(PieceLooks(
        *shown, "\"a string\"", [](const Look& l) { return l.ink == kDarkGray; }, "a string"));
  }
}

// Lines across the reader's blocks and lines longer than the lexer takes
// at once keep their styles: every comment of a file of several blocks is
// a comment, and a string of thousands of characters is a string to its
// end, the comment after it a comment.
TEST_F(HighlightHost, LongFilesAndLongLines) {
  std::string source;
  int lines = 0;
  while (source.size() < 300000) {
    source += "static int value" + std::to_string(lines++) + " = 1; /* c */\n";
    if (lines % 997 == 0) source += "const char *s = \"" + std::string(9000, 'x') + "\"; /* end */\n";
  }
  dir.Write("big.c", source);
  const Shown shown = ShownCharacters(Print({"/N:4", "/HIghlight", "big.c"}));
  int comments = 0;
  for (std::size_t at = shown.text.find("/* c */"); at != std::string::npos;
       at = shown.text.find("/* c */", at + 1)) {
    ASSERT_TRUE(Italic(shown.looks[at]) && Italic(shown.looks[at + 6])) << "comment " << comments;
    ++comments;
  }
  EXPECT_EQ(comments, lines);
  int statics = 0;
  for (std::size_t at = shown.text.find("static"); at != std::string::npos;
       at = shown.text.find("static", at + 1)) {
    ASSERT_TRUE(Bold(shown.looks[at])) << "keyword " << statics;
    ++statics;
  }
  EXPECT_EQ(statics, lines);
  int ends = 0;
  for (std::size_t at = shown.text.find("/* end */"); at != std::string::npos;
       at = shown.text.find("/* end */", at + 1)) {
    ASSERT_TRUE(Italic(shown.looks[at])) << "end " << ends;
    // The string's last characters before it, wrapped onto lines of their own.
    ASSERT_EQ(shown.looks[at - 3].ink, kDarkGray) << "end " << ends;
    ++ends;
  }
  EXPECT_EQ(ends, lines / 997);
}

// Escapes win where both set a style: a colour escape inside code.
TEST_F(HighlightHost, EscapesWinOverHighlighting) {
  dir.Write("esc.c", "static \x1b[31mwarning\x1b[0m = 1; /* note */\n");
  const Shown shown = ShownCharacters(Print({"/HIghlight", "esc.c"}));
  EXPECT_TRUE(PieceLooks(shown, "static", Bold, "bold"));
  EXPECT_TRUE(PieceLooks(
      shown, "warning", [](const Look& l) { return l.face == 0 && l.ink == "16#CD0000"; }, "red"));
  EXPECT_TRUE(PieceLooks(shown, "/* note */", Italic, "italic"));
  EXPECT_EQ(shown.text.find("[31m"), std::string::npos);
}

// Off by default; a file of no known language prints as without the
// switch, byte for byte; an unknown language name is refused before
// anything is printed, with the known names.
TEST_F(HighlightHost, OffUnknownAndRefused) {
  dir.Write("notes.txt", "int main() { return 0; } /* not code here */\n");
  dir.Write("a.c", "int main() { return 0; }\n");
  const std::string plain = Print({"notes.txt"});
  EXPECT_EQ(Print({"/HIghlight", "notes.txt"}), plain);
  EXPECT_EQ(Print({"a.c"}).find("VELM$sty"), std::string::npos);
  EXPECT_EQ(Print({"--highlight", "--no-highlight", "a.c"}).find("VELM$sty"), std::string::npos);

  HostRunResult r = RunVelmBinary({"--highlight=cobol", "/O:bad.ps", "a.c"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Unknown language for /HIghlight: cobol"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("c++"), std::string::npos) << r.err;
  EXPECT_FALSE(std::ifstream(dir.File("bad.ps")).good());
}

// The language named on the command line is used for every file and for
// standard input; without it standard input is known by its first line.
TEST_F(HighlightHost, LanguageForcedAndFoundByTheFirstLine) {
  const std::string yaml = "name: velm # a comment\n";
  Shown shown = ShownCharacters(Print({"--highlight=yaml"}, yaml));
  EXPECT_TRUE(PieceLooks(shown, "# a comment", Italic, "italic"));
  // A name that says nothing, a language the first line says.
  dir.Write("tool", "#!/usr/bin/env python3\ndef main():  # entry\n    pass\n");
  shown = ShownCharacters(Print({"/HI", "tool"}));
  EXPECT_TRUE(PieceLooks(shown, "def", Bold, "bold"));
  EXPECT_TRUE(PieceLooks(shown, "# entry", Italic, "italic"));
  // Forced over the file's own name.
  dir.Write("x.c", "# not a directive\n");
  shown = ShownCharacters(Print({"/HI:sh", "x.c"}));
  EXPECT_TRUE(PieceLooks(shown, "# not a directive", Italic, "a shell comment"));
  // A name with "+" in it: C++'s keywords, not C's.
  shown = ShownCharacters(Print({"--highlight=c++"}, "template <class T> T x;\n"));
  EXPECT_TRUE(PieceLooks(shown, "template", Bold, "a C++ keyword"));
  // The colour style and a language in one value.
  shown = ShownCharacters(Print({"/HI:python,color"}, "x = 1  # one\n"));
  EXPECT_TRUE(PieceLooks(
      shown, "# one", [](const Look& l) { return Italic(l) && l.ink != kDarkGray; }, "coloured"));
}

// /CLone keeps the switch for later runs.
TEST_F(HighlightHost, ClonedHighlightingBecomesTheDefault) {
  const std::string binary = dir.File("velm");
  ASSERT_EQ(RunProgram({"cp", VelmBinary(), binary}, dir.path()).exitCode, 0);
  HostRunResult clone = RunProgram({binary, "/HI:color", "/CLone"}, dir.path(), "", kReproducible);
  ASSERT_EQ(clone.exitCode, 0) << clone.err;
  dir.Write("a.c", "int x; /* c */\n");
  HostRunResult run = RunProgram({binary, "/O:out.ps", "a.c"}, dir.path(), "", kReproducible);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Shown shown = ShownCharacters(dir.Read("out.ps"));
  EXPECT_TRUE(PieceLooks(
      shown, "/* c */", [](const Look& l) { return Italic(l) && l.ink != kDarkGray; }, "coloured"));
}

// The simulated DOS machine keeps its 36 switches.
TEST(HighlightDos, NotASwitchOnDos) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.C", "int x;\r\n");
  auto r = RunOnSim(dos, "/HI A.C");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("Invalid switch: /HI"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace velm::test
