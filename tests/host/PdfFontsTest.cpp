// The fonts of velm's own PDF output: Ghostscript and poppler draw Latin,
// Greek and Cyrillic text alike (the fonts carry their widths and are
// embedded, so no reader falls back on metrics of its own), pdffonts finds
// every font embedded, in the faces the text used, and the same input
// gives the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// Three lines of the same length (49 characters), each ending in a letter.
const std::string kLatin = "The quick brown fox jumps over the lazy dog today";
const std::string kGreek = "Η γρήγορη καφέ αλεπού πηδά πάνω από τον σκύλο τώρ";
const std::string kCyrillic = "Быстрая коричневая лиса прыгает через собаку сейч";

constexpr int kDpi = 100;

class PdfFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "needs velm";
    for (const char* p : {"gs", "pdftoppm", "pdftotext", "pdffonts", "qpdf"})
      if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p << " (ghostscript, poppler-utils, qpdf)";
  }

  HostRunResult Velm(const std::vector<std::string>& args) {
    return RunVelmBinary(args, dir.path(), "", kPlainEnvironment);
  }

  // Each row of pdffonts: the font's name and its "emb" column.
  std::vector<std::pair<std::string, std::string>> FontRows(const std::string& pdf) {
    std::istringstream in(RunProgram({"pdffonts", dir.File(pdf)}, dir.path()).out);
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line, rule;
    std::getline(in, line);
    std::getline(in, rule);
    // The columns as the rule of dashes under the heading marks them.
    std::vector<std::pair<std::size_t, std::size_t>> columns;
    for (std::size_t i = 0; i < rule.size();) {
      const std::size_t end = std::min(rule.find(' ', i), rule.size());
      columns.emplace_back(i, end - i);
      i = end + 1;
    }
    if (columns.size() < 4) return rows;
    while (std::getline(in, line)) {
      auto field = [&](std::size_t k) {
        std::string f =
            line.size() > columns[k].first ? line.substr(columns[k].first, columns[k].second) : "";
        f.erase(f.find_last_not_of(' ') + 1);
        return f;
      };
      rows.emplace_back(field(0), field(3));
    }
    return rows;
  }

  void ExpectSound(const std::string& pdf) {
    HostRunResult check = RunProgram({"qpdf", "--check", dir.File(pdf)}, dir.path());
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    GhostscriptResult g = RenderWithGhostscript(dir.File(pdf));
    EXPECT_TRUE(g.ok) << g.messages;
    // poppler loads every embedded font through FreeType, which refuses
    // programs Ghostscript takes (it says "Couldn't create a font").
    HostRunResult poppler =
        RunProgram({"pdftoppm", "-r", "10", "-png", dir.File(pdf), dir.File("poppler")}, dir.path());
    EXPECT_EQ(poppler.exitCode, 0) << poppler.err;
    EXPECT_EQ(poppler.err.find("rror"), std::string::npos) << poppler.err;
  }

  TempDir dir;
};

// Where a line of the text stands on the page (points from the top), from
// the words pdftotext finds: its top and bottom, its left edge.
struct LineBox {
  double top = 0, bottom = 0, left = 1e9, right = 0;
  std::string text;
};
std::vector<LineBox> TextLines(const std::string& bboxHtml) {
  std::map<long, LineBox> byBaseline;
  const std::regex word(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"([0-9.]+)\">([^<]*)</word>");
  for (auto it = std::sregex_iterator(bboxHtml.begin(), bboxHtml.end(), word);
       it != std::sregex_iterator(); ++it) {
    const double x = std::stod((*it)[1]), top = std::stod((*it)[2]), right = std::stod((*it)[3]),
                 bottom = std::stod((*it)[4]);
    LineBox& l = byBaseline[std::lround(bottom * 10)];
    l.top = top;
    l.bottom = bottom;
    l.left = std::min(l.left, x);
    l.right = std::max(l.right, right);
    l.text += (l.text.empty() ? "" : " ") + (*it)[5].str();
  }
  std::vector<LineBox> lines;
  for (auto& [key, l] : byBaseline) lines.push_back(l);
  return lines;
}

struct LineInk {
  int ink = 0;       // dark pixels
  double right = 0;  // the last inked column, in points from the left
};
// The ink of a band of rows (points from the top) from `left` to `right`
// (the frame's border beyond it left out).
LineInk InkOfBand(const Raster& r, double top, double bottom, double left, double right) {
  auto px = [](double pt) { return static_cast<int>(pt * kDpi / 72.0); };
  LineInk out;
  int last = -1;
  for (int y = std::max(0, px(top)); y < std::min(r.height, px(bottom)); ++y)
    for (int x = std::max(0, px(left) - 2); x < std::min(r.width, px(right)); ++x)
      if (r.pixels[static_cast<std::size_t>(y) * r.width + x] < 128) {
        ++out.ink;
        last = std::max(last, x);
      }
  out.right = last * 72.0 / kDpi;
  return out;
}

// Latin, Greek and Cyrillic lines of the same length: in Ghostscript and in
// poppler each line is as long as the Latin one and carries ink of the
// same order, the two renderers agree line by line, and the text comes
// back out. (Without widths poppler stacked the Greek letters on one
// another and left the Cyrillic blank.)
TEST_F(PdfFonts, ScriptsDrawnAlikeByEveryRenderer) {
  dir.Write("scripts.txt", kLatin + "\n" + kGreek + "\n" + kCyrillic + "\n");
  for (const char* bold : {"", "/FOnt:Courier-Bold"}) {
    SCOPED_TRACE(*bold ? bold : "plain");
    std::vector<std::string> args = {"/N:1", "/O:out.pdf", "scripts.txt"};
    if (*bold) args.insert(args.begin(), bold);
    HostRunResult r = Velm(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSound("out.pdf");
    const std::string text = RunProgram({"pdftotext", dir.File("out.pdf"), "-"}, dir.path()).out;
    for (const std::string& line : {kLatin, kGreek, kCyrillic})
      EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;

    const std::vector<LineBox> lines =
        TextLines(RunProgram({"pdftotext", "-bbox", dir.File("out.pdf"), "-"}, dir.path()).out);
    std::vector<LineBox> body;
    // Found by their first words, so that their ink is measured even where
    // the text does not come back whole.
    for (const std::string& want : {kLatin, kGreek, kCyrillic})
      for (const LineBox& l : lines)
        if (l.text.starts_with(want.substr(0, want.find(' ') + 1))) body.push_back(l);
    ASSERT_EQ(body.size(), 3u);
    // Bands between the lines' middles, so that no ink counts twice.
    const double pitch = (body[2].top - body[0].top) / 2;
    ASSERT_GT(pitch, 4);

    RasterResult gs = RasterizeWithGhostscript(dir.File("out.pdf"), kDpi);
    RasterResult poppler = RasterizeWithPoppler(dir.File("out.pdf"), kDpi);
    ASSERT_TRUE(gs.ok) << gs.messages;
    ASSERT_TRUE(poppler.ok) << poppler.messages;
    ASSERT_EQ(gs.pages.size(), 1u);
    ASSERT_EQ(poppler.pages.size(), 1u);
    LineInk ink[2][3];
    for (int k = 0; k < 3; ++k) {
      const double middle =
          (body[static_cast<std::size_t>(k)].top + body[static_cast<std::size_t>(k)].bottom) / 2;
      for (int renderer = 0; renderer < 2; ++renderer)
        ink[renderer][k] =
            InkOfBand(renderer == 0 ? gs.pages[0] : poppler.pages[0], middle - pitch / 2,
                      middle + pitch / 2, body[0].left, body[0].right + 36);
    }
    const double length = ink[0][0].right - body[0].left;
    ASSERT_GT(length, 100);
    for (int renderer = 0; renderer < 2; ++renderer) {
      SCOPED_TRACE(renderer == 0 ? "Ghostscript" : "poppler");
      ASSERT_GT(ink[renderer][0].ink, 200);
      for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(k == 1 ? "Greek" : "Cyrillic");
        const double ratio = static_cast<double>(ink[renderer][k].ink) / ink[renderer][0].ink;
        EXPECT_GT(ratio, 0.6);
        EXPECT_LT(ratio, 1.6);
        // The same 49 advances: the line ends where the Latin one ends,
        // give or take a letter's shape.
        EXPECT_NEAR(ink[renderer][k].right, ink[renderer][0].right, length * 0.03);
      }
    }
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("line " + std::to_string(k + 1));
      EXPECT_NEAR(ink[1][k].ink, ink[0][k].ink, ink[0][k].ink * 0.12);
      EXPECT_NEAR(ink[1][k].right, ink[0][k].right, 3);
    }
  }
}

// Every font of the document embedded, as a subset of the free Courier in
// the faces the text used (the header's bold, the comments' oblique, the
// keywords' bold), or of the free font of another standard font; the same
// bytes from a second run.
TEST_F(PdfFonts, EveryFontEmbeddedInTheFacesUsed) {
  dir.Write("scripts.txt", kLatin + "\n" + kGreek + "\n" + kCyrillic + "\n");
  dir.Write("list.c", "/* A comment: " + kGreek.substr(0, 20) +
                          " */\nstruct node { int value; };\n"
                          "static int count(const struct node *n) { return n ? 1 : 0; }\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> faces;  // the free fonts' names that must be there
  };
  const Case cases[] = {
      {"plain text", {"/N:2", "scripts.txt"}, {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold"}},
      {"highlighted source",
       {"/N:1", "/HIghlight", "list.c"},
       {"NimbusMonoPS-Regular", "NimbusMonoPS-Bold", "NimbusMonoPS-Italic"}},
      {"another standard font",
       {"/FOnt:Times-Roman", "scripts.txt"},
       {"NimbusRoman-Regular", "NimbusMonoPS-Bold"}},
      // Palatino's slanted faces are Italic, not Oblique; Bookman-Light has
      // no face velm would ask for, and keeps its own (as in PostScript).
      {"the faces of Palatino",
       {"/FOnt:Palatino-Roman", "styles.txt"},
       {"P052-Roman", "P052-Bold", "P052-Italic", "P052-BoldItalic"}},
      {"a standard font without such faces", {"/FOnt:Bookman-Light", "styles.txt"}, {"URWBookman-Light"}},
  };
  dir.Write("styles.txt", "plain \x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[1;3mboth\x1b[0m\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "/O:one.pdf");
    HostRunResult r = Velm(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectSound("one.pdf");
    const auto rows = FontRows("one.pdf");
    ASSERT_FALSE(rows.empty());
    for (const auto& [name, embedded] : rows) EXPECT_EQ(embedded, "yes") << name;
    for (const std::string& face : c.faces) {
      const bool found = std::any_of(rows.begin(), rows.end(), [&](const auto& row) {
        return std::regex_match(row.first, std::regex("[A-Z]{6}\\+" + face));
      });
      EXPECT_TRUE(found) << face << " not embedded as a subset";
    }
    args[0] = "/O:two.pdf";
    ASSERT_EQ(Velm(args).exitCode, 0);
    EXPECT_TRUE(dir.Read("one.pdf") == dir.Read("two.pdf")) << "two runs differ";
  }
}

// Letters the embedded font has no glyph for (Armenian and Georgian in the
// free Courier) print as velm's substitute box, as the PostScript output
// prints them, one a letter in either renderer, and the text still gives
// them back; never as the glyphs the font's own encoding has at their
// codes (the 33rd letter asked by name gets code 33, where StandardEncoding
// has "exclam"), which the line before them put into the same subset.
TEST_F(PdfFonts, MissingGlyphsPrintAsTheSubstitute) {
  auto letters = [](char32_t first, int n) {
    std::string s;
    for (char32_t c = first; c < first + static_cast<char32_t>(n); ++c) {
      s += static_cast<char>(c < 0x800 ? 0xC0 | (c >> 6) : 0xE0 | (c >> 12));
      if (c >= 0x800) s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  };
  const std::string armenian = letters(0x0531, 38), georgian = letters(0x10D0, 38);
  dir.Write("missing.txt", "!\"#$%&!\"#$%&\n" + armenian + "\n" + georgian + "\n");
  // No other font of the system may draw them either (those that have them
  // draw them, in their own shapes).
  dir.Write("empty.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  std::vector<std::string> environment = kPlainEnvironment;
  environment.push_back("FONTCONFIG_FILE=" + dir.File("empty.conf"));
  ASSERT_EQ(
      RunVelmBinary({"/N:1", "/O:out.pdf", "missing.txt"}, dir.path(), "", environment).exitCode,
      0);
  ExpectSound("out.pdf");
  const std::string text = RunProgram({"pdftotext", dir.File("out.pdf"), "-"}, dir.path()).out;
  EXPECT_NE(text.find(armenian), std::string::npos) << text;
  EXPECT_NE(text.find(georgian), std::string::npos) << text;
  const std::vector<LineBox> lines =
      TextLines(RunProgram({"pdftotext", "-bbox", dir.File("out.pdf"), "-"}, dir.path()).out);
  const LineBox* found[3] = {};
  for (const LineBox& l : lines) {
    if (l.text.starts_with("!")) found[0] = &l;
    if (l.text.starts_with(armenian.substr(0, 2))) found[1] = &l;
    if (l.text.starts_with(georgian.substr(0, 3))) found[2] = &l;
  }
  ASSERT_TRUE(found[0] != nullptr && found[1] != nullptr && found[2] != nullptr);
  const double pitch = found[1]->top - found[0]->top;
  ASSERT_GT(pitch, 4);
  int ink[2][3];
  int renderer = 0;
  for (const RasterResult& r : {RasterizeWithGhostscript(dir.File("out.pdf"), kDpi),
                                RasterizeWithPoppler(dir.File("out.pdf"), kDpi)}) {
    ASSERT_TRUE(r.ok) << r.messages;
    ASSERT_EQ(r.pages.size(), 1u);
    for (int k = 0; k < 3; ++k) {
      const LineBox& l = *found[k];
      const double middle = (l.top + l.bottom) / 2;
      ink[renderer][k] =
          InkOfBand(r.pages[0], middle - pitch / 2, middle + pitch / 2, l.left, l.right + 6).ink;
    }
    SCOPED_TRACE(renderer == 0 ? "Ghostscript" : "poppler");
    EXPECT_GT(ink[renderer][0], 50);
    // 38 boxes, each line alike.
    EXPECT_GT(ink[renderer][1], 2 * ink[renderer][0]);
    EXPECT_NEAR(ink[renderer][2], ink[renderer][1], ink[renderer][1] * 0.05);
    ++renderer;
  }
  // (Thin strokes of the boxes fill a few pixels more or less.)
  EXPECT_NEAR(ink[1][1], ink[0][1], ink[0][1] * 0.25);
}

}  // namespace
}  // namespace velm::test
