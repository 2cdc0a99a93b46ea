// velm's own output as velm's input: a listing printed 1-up and then again
// n-up or as a booklet, to PostScript and to PDF. The inner document's
// procedures and state must stay apart from the outer one's, every inner
// page must print in its cell, and the text must still be found.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

class ReimposedOutput : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs") || !HaveProgram("pdftotext")) GTEST_SKIP() << "gs or pdftotext missing";
    std::string lines;
    for (int i = 1; i <= 200; ++i) lines += "w" + std::to_string(1000 + i) + "\n";
    dir.Write("lines.txt", lines);
    dir.Write("scripts.txt",
              "Alpha \xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1 Cyrillic "
              "\xD0\xBA\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0\n"
              "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 boxed\n"
              "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98\n");
    // Text that looks like velm's own names stays as it is.
    dir.Write("names.txt", "/VELM$dict 24 dict def (VELM$inner) VELM1level\n");
    dir.Write("code.c", "int main(void) {\n  /* comment */\n  return printf(\"quoted\");\n}\n");
  }

  HostRunResult Velm(const std::vector<std::string>& args) {
    return RunVelmBinary(args, dir.path(), "", kPlainEnvironment);
  }

  // The text of the PDF, or of a PostScript document as Ghostscript's
  // pdfwrite makes it into one; a crop in points from the top left when
  // asked.
  std::string Text(const std::string& file, double x = 0, double y = 0, double w = 0,
                   double h = 0) {
    std::string pdf = file;
    if (file.size() > 3 && file.compare(file.size() - 3, 3, ".ps") == 0) {
      pdf = file + ".pdf";
      EXPECT_TRUE(test::Generate(dir, {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                       "-sDEVICE=pdfwrite", "-sOutputFile=" + dir.File(pdf),
                                       dir.File(file)}));
    }
    std::vector<std::string> argv = {"pdftotext", "-r", "72"};
    if (w > 0) {
      for (auto [opt, v] : {std::pair{"-x", x}, {"-y", y}, {"-W", w}, {"-H", h}}) {
        argv.push_back(opt);
        argv.push_back(std::to_string(static_cast<int>(v)));
      }
    }
    argv.push_back(dir.File(pdf));
    argv.push_back("-");
    HostRunResult r = RunProgram(argv, "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  // The first page's width and height in points, as pdfinfo reads them.
  std::pair<double, double> PageSize(const std::string& pdf) {
    HostRunResult r = RunProgram({"pdfinfo", dir.File(pdf)}, "");
    double w = 0, h = 0;
    const std::size_t at = r.out.find("Page size:");
    if (at != std::string::npos) std::sscanf(r.out.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
  }

  TempDir dir;
};

// The 1-up listing of 200 lines has four pages, which a 4-up sheet shows
// in its four cells: each cell holds the first line of one page, and each
// page is in one cell.
TEST_F(ReimposedOutput, EveryInnerPageLandsInItsCell) {
  ASSERT_EQ(Velm({"/N:1", "/O:inner.ps", "lines.txt"}).exitCode, 0);
  for (const std::string out : {"outer.ps", "outer.pdf"}) {
    SCOPED_TRACE(out);
    HostRunResult r = Velm({"/N:4", "/O:" + out, "inner.ps"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (out == "outer.ps") {
      GhostscriptResult g = RenderWithGhostscript(dir.File(out));
      EXPECT_TRUE(g.ok) << g.messages;
      EXPECT_EQ(g.pages, 1);
    }
    Text(out);  // makes the PDF of a PostScript document
    auto [pw, ph] = PageSize(out == "outer.ps" ? "outer.ps.pdf" : out);
    ASSERT_GT(pw, 0);
    const double w = pw / 2, h = ph / 2;
    const std::string first[] = {"w1001", "w1067", "w1133", "w1199"};
    std::vector<int> shown(4, 0);
    for (int cell = 0; cell < 4; ++cell) {
      const std::string text = Text(out, (cell % 2) * w, (cell / 2) * h, w, h);
      int pages = 0;
      for (int page = 0; page < 4; ++page) {
        if (text.find(first[page]) == std::string::npos) continue;
        ++pages;
        ++shown[page];
      }
      EXPECT_EQ(pages, 1) << "cell " << cell << ":\n" << text;
    }
    EXPECT_EQ(shown, std::vector<int>(4, 1));
    EXPECT_NE(Text(out).find("w1200"), std::string::npos);
  }
}

// Documents velm made of several kinds of text, printed again in several
// ways: Ghostscript runs them to their end, and the words are there.
TEST_F(ReimposedOutput, KindsOfTextReimposed) {
  struct Inner {
    std::vector<std::string> args;
    std::vector<std::string> words;
  };
  const Inner inners[] = {
      {{"/N:1", "lines.txt"}, {"w1001", "w1200"}},
      {{"/N:2", "/HIghlight", "code.c"}, {"main", "comment", "quoted"}},
      // Named glyphs and velm's own box drawing glyphs.
      {{"/N:1", "scripts.txt"}, {"\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1", "\xD0\xBA\xD0\xB8", "boxed"}},
      {{"/Booklet", "lines.txt"}, {"w1001", "w1200"}},
      {{"/N:2", "/Feed:2PASS", "lines.txt"}, {"w1001", "w1200"}},
      {{"/N:1", "/HIghlight", "names.txt"}, {"/VELM$dict 24", "(VELM$inner) VELM1level"}},
      // A document velm made of a PostScript document.
      {{"/N:4", "man.ps"}, {"Paragraph Page-01", "Paragraph Page-40"}},
  };
  const bool groff = MakeGroffDocument(dir, "man.ps", 40);
  const std::vector<std::vector<std::string>> outers = {
      {"/N:2"}, {"/N:4"}, {"/Booklet"}, {"/N:2", "/Feed:2PASS"}};
  int n = 0;
  for (const Inner& inner : inners) {
    if (inner.args.back() == "man.ps" && !groff) continue;
    std::vector<std::string> args = inner.args;
    args.push_back("/O:inner" + std::to_string(n) + ".ps");
    ASSERT_EQ(Velm(args).exitCode, 0);
    for (const auto& outer : outers) {
      std::vector<std::string> again = outer;
      const std::string out = "again" + std::to_string(n) + ".ps";
      again.push_back("/O:" + out);
      again.push_back("inner" + std::to_string(n) + ".ps");
      SCOPED_TRACE(inner.args[0] + " " + inner.args.back() + " then " + outer[0]);
      HostRunResult r = Velm(again);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      GhostscriptResult g = RenderWithGhostscript(dir.File(out));
      EXPECT_TRUE(g.ok) << g.messages;
      EXPECT_GE(g.pages, 1);
      const std::string text = Text(out);
      for (const std::string& word : inner.words)
        EXPECT_NE(text.find(word), std::string::npos) << word << " missing:\n" << text;
    }
    ++n;
  }
}

// Three levels: a 4-up sheet of a 2-up sheet of the listing.
TEST_F(ReimposedOutput, ReimposedTwice) {
  ASSERT_EQ(Velm({"/N:1", "/O:one.ps", "lines.txt"}).exitCode, 0);
  ASSERT_EQ(Velm({"/N:2", "/O:two.ps", "one.ps"}).exitCode, 0);
  ASSERT_EQ(Velm({"/N:4", "/O:three.ps", "two.ps"}).exitCode, 0);
  GhostscriptResult g = RenderWithGhostscript(dir.File("three.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
  EXPECT_EQ(g.pages, 1);
  // Two sheets of two pages each, each sheet in a cell of its own.
  const std::string all = Text("three.ps");
  auto [pw, ph] = PageSize("three.ps.pdf");
  ASSERT_GT(pw, 0);
  for (const char* word : {"w1001", "w1067", "w1133", "w1199", "w1200"})
    EXPECT_NE(all.find(word), std::string::npos) << word << ":\n" << all;
  int cells = 0;
  for (int cell = 0; cell < 4; ++cell) {
    const std::string text =
        Text("three.ps", (cell % 2) * pw / 2, (cell / 2) * ph / 2, pw / 2, ph / 2);
    if (text.find("w1001") == std::string::npos) continue;
    ++cells;
    EXPECT_NE(text.find("w1067"), std::string::npos) << text;
    EXPECT_EQ(text.find("w1133"), std::string::npos) << text;
  }
  EXPECT_EQ(cells, 1);
}

// velm's PDF output as input, printed again as a booklet.
TEST_F(ReimposedOutput, OwnPdfReimposed) {
  ASSERT_EQ(Velm({"/N:1", "/O:inner.pdf", "lines.txt"}).exitCode, 0);
  for (const std::string out : {"again.ps", "again.pdf"}) {
    HostRunResult r = Velm({"/Booklet", "/O:" + out, "inner.pdf"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (out == "again.ps") {
      GhostscriptResult g = RenderWithGhostscript(dir.File(out));
      EXPECT_TRUE(g.ok) << g.messages;
    }
    const std::string text = Text(out);
    for (const char* word : {"w1001", "w1067", "w1133", "w1200"})
      EXPECT_NE(text.find(word), std::string::npos) << out << ": " << word;
  }
}

}  // namespace
}  // namespace velm::test
