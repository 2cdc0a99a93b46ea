// Documents of today's generators through the velm binary, and velm's
// output through the tools that read document structuring comments: text
// where it belongs (Ghostscript's text extraction), documents that leave
// state behind, PDF input, long documents, psselect and ps2pdf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// Where Ghostscript's text extraction finds each character of a page:
// left, bottom and right edge, in points.
struct CharBox {
  double x0, y0, x1;
};
using PageChars = std::vector<CharBox>;

class GeneratorOutput : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }

  bool Generate(const std::vector<std::string>& argv, const std::string& file = "") {
    return test::Generate(dir, argv, file);
  }
  HostRunResult Velm(std::vector<std::string> args) { return RunVelmBinary(args, dir.path()); }
  bool Gs(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Generate(argv);
  }

  // Renders the document; it must run to its end without an error.
  void ExpectRenders(const std::string& file, int pages) {
    GhostscriptResult g = RenderWithGhostscript(dir.File(file));
    EXPECT_TRUE(g.ok) << file << ": " << g.messages;
    EXPECT_EQ(g.pages, pages) << file;
  }

  std::string Text(const std::string& file) {
    HostRunResult r = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=txtwrite", "-sOutputFile=-", dir.File(file)},
                                 "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }

  std::vector<PageChars> Chars(const std::string& file) {
    HostRunResult r =
        RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                    "-dTextFormat=1", "-sOutputFile=-", dir.File(file)},
                   "");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<PageChars> pages;
    const std::regex box("<char bbox=\"(-?[0-9]+) (-?[0-9]+) (-?[0-9]+) (-?[0-9]+)\"");
    std::size_t at = 0;
    while ((at = r.out.find("<page>", at)) != std::string::npos) {
      std::size_t end = r.out.find("</page>", at);
      std::string page = r.out.substr(at, end - at);
      PageChars chars;
      for (std::sregex_iterator it(page.begin(), page.end(), box), stop; it != stop; ++it)
        chars.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])});
      pages.push_back(chars);
      at = end;
    }
    return pages;
  }

  TempDir dir;
};

int PageComments(const std::string& ps) {
  // The output's own pages: those outside embedded documents.
  int pages = 0, depth = 0;
  std::size_t at = 0;
  while (at < ps.size()) {
    std::size_t end = ps.find('\n', at);
    if (end == std::string::npos) end = ps.size();
    std::string_view line(ps.data() + at, end - at);
    if (line.starts_with("%%BeginDocument")) ++depth;
    if (line.starts_with("%%EndDocument")) --depth;
    if (depth == 0 && line.starts_with("%%Page:")) ++pages;
    at = end + 1;
  }
  return pages;
}

// A groff document through PDF and Ghostscript's ps2write: each page saves
// and restores its matrix around its text. Re-imposed, its characters stand
// where those of the original PostScript stand, at the same size: nearly
// every character box that Ghostscript's text extraction finds on a sheet
// of the one is found on the same sheet of the other (spaces and ligatures
// differ a little). Text extraction gives no usable boxes for turned text:
// the landscape sheets are compared by their ink.
TEST_F(GeneratorOutput, Ps2writeTextLikeItsOriginal) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "groff missing";
  std::string text;
  for (int p = 1; p <= 5; ++p) {
    text += ".SH\nSection " + std::to_string(p) + "\n.PP\n";
    for (int i = 0; i < 12; ++i)
      text += "Sentence " + std::to_string(i) + " of page " + std::to_string(p) +
              ", with \\fBbold\\fP and \\fIitalic\\fP words.\n";
    text += "\\s+8Large\\s0 and \\s-2small\\s0 text.\n.bp\n";
  }
  dir.Write("doc.ms", text);
  ASSERT_TRUE(
      Generate({"groff", "-ms", "-Tps", "-dpaper=letter", "-P-pletter", "doc.ms"}, "original.ps"));
  ASSERT_TRUE(Gs({"-sDEVICE=pdfwrite", "-sOutputFile=doc.pdf", "original.ps"}));
  ASSERT_TRUE(Gs({"-sDEVICE=ps2write", "-sOutputFile=ps2write.ps", "doc.pdf"}));
  auto impose = [&](const std::vector<std::string>& layout) {
    for (const char* in : {"original.ps", "ps2write.ps"}) {
      std::vector<std::string> args = layout;
      args.insert(args.end(), {"/PHeader-", "/VHeader-", std::string("/O:") + in + ".out", in});
      HostRunResult r = Velm(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
  };
  const std::vector<std::vector<std::string>> upright = {
      {"/N:2", "/ORient:PORTRAIT"}, {"/Booklet", "/ORient:PORTRAIT"}, {"/N:4"}};
  for (const std::vector<std::string>& layout : upright) {
    SCOPED_TRACE(layout[0]);
    impose(layout);
    std::vector<PageChars> original = Chars("original.ps.out");
    std::vector<PageChars> rewritten = Chars("ps2write.ps.out");
    ASSERT_EQ(original.size(), rewritten.size());
    ASSERT_GE(original.size(), 2u);
    for (std::size_t s = 0; s < original.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "sheet " << s + 1);
      ASSERT_GT(rewritten[s].size(), original[s].size() * 3 / 4);
      std::size_t found = 0;
      for (const CharBox& b : rewritten[s])
        for (const CharBox& a : original[s])
          if (std::abs(a.x0 - b.x0) <= 1.5 && std::abs(a.y0 - b.y0) <= 1.5 &&
              std::abs(a.x1 - b.x1) <= 1.5) {
            ++found;
            break;
          }
      EXPECT_GT(found, rewritten[s].size() * 9 / 10) << found << " of " << rewritten[s].size();
    }
  }
  for (const char* layout : {"/N:2", "/Booklet"}) {
    SCOPED_TRACE(layout);
    impose({layout});
    RasterResult original = RasterizeWithGhostscript(dir.File("original.ps.out"), 50);
    RasterResult rewritten = RasterizeWithGhostscript(dir.File("ps2write.ps.out"), 50);
    ASSERT_TRUE(original.ok && rewritten.ok) << original.messages << rewritten.messages;
    ASSERT_EQ(original.pages.size(), rewritten.pages.size());
    for (std::size_t s = 0; s < original.pages.size(); ++s) {
      const std::vector<unsigned char>& a = original.pages[s].pixels;
      const std::vector<unsigned char>& b = rewritten.pages[s].pixels;
      ASSERT_EQ(a.size(), b.size());
      std::size_t ink = 0, shared = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        ink += a[i] < 160;
        shared += a[i] < 160 && b[i] < 160;
      }
      ASSERT_GT(ink, 1000u);
      EXPECT_GT(shared, ink * 9 / 10) << "sheet " << s + 1 << ": " << shared << " of " << ink;
    }
  }
}

// paps leaves its dictionary open; two groff documents concatenated into
// one file have their dictionaries begun and ended inside velm's pages.
// Alone, together and sharing sheets, every document runs to its end.
TEST_F(GeneratorOutput, DocumentsThatLeaveStateBehind) {
  std::vector<std::string> inputs;
  if (HaveProgram("paps")) {
    dir.Write("t.txt", "Text set by paps.\nA second line.\n\fA second page.\n");
    ASSERT_TRUE(Generate({"paps", "t.txt"}, "paps.ps"));
    inputs.push_back("paps.ps");
  }
  if (HaveProgram("groff")) {
    dir.Write("a.ms", ".PP\nAlpha Bravo.\n.bp\nCharlie Delta.\n");
    dir.Write("b.ms", ".PP\nEcho Golf.\n");
    ASSERT_TRUE(Generate({"groff", "-ms", "-Tps", "a.ms"}, "a.ps"));
    ASSERT_TRUE(Generate({"groff", "-ms", "-Tps", "b.ms"}, "b.ps"));
    dir.Write("both.ps", dir.Read("a.ps") + dir.Read("b.ps"));
    inputs.push_back("both.ps");
  }
  // Made here: operands, a dictionary and a save object left behind.
  dir.Write("leaves.ps",
            "%!PS-Adobe-3.0\n%%EndComments\n/leftdict 5 dict def leftdict begin\n"
            "%%Page: 1 1\n1 2 (three) [4] save 100 100 50 50 rectfill showpage\n"
            "%%Page: 2 2\n20 dict begin mark 200 200 50 50 rectfill showpage\n%%Trailer\n");
  inputs.push_back("leaves.ps");
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    const int pages = in == "both.ps" ? 3 : 2;
    ASSERT_EQ(Velm({"/N:2", "/O:alone.ps", in}).exitCode, 0);
    ExpectRenders("alone.ps", (pages + 1) / 2);
    ASSERT_EQ(Velm({"/Booklet", "/O:booklet.ps", in}).exitCode, 0);
    ExpectRenders("booklet.ps", 2);
  }
  std::vector<std::string> args = {"/N:4", "/PFill:1", "/O:all.ps"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), inputs.begin(), inputs.end());
  ASSERT_EQ(Velm(args).exitCode, 0);
  // One skipped cell and the pages of every input twice.
  int cells = 1;
  for (const std::string& in : inputs) cells += 2 * (in == "both.ps" ? 3 : 2);
  ExpectRenders("all.ps", (cells + 3) / 4);
  if (HaveProgram("groff")) {
    const std::string text = Text("all.ps");
    for (const char* words : {"Alpha Bravo.", "Charlie Delta.", "Echo Golf."})
      EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
  }
}

// A PDF file prints as its pages; standard input too. Without pdftops the
// run ends at once, naming the package.
TEST_F(GeneratorOutput, PdfPrintsAsItsPages) {
  if (!HaveProgram("pdftops")) GTEST_SKIP() << "pdftops missing";
  dir.Write("pages.ps",
            "%!PS\n/Helvetica findfont 30 scalefont setfont\n"
            "100 600 moveto (First page) show showpage\n"
            "100 600 moveto (Second page) show showpage\n"
            "100 600 moveto (Third page) show showpage\n");
  ASSERT_TRUE(Gs({"-sDEVICE=pdfwrite", "-sOutputFile=in.pdf", "pages.ps"}));
  HostRunResult r = Velm({"/N:2", "/O:pdf.ps", "in.pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("in.pdf (PDF) ... VPage: 3 of 3"), std::string::npos) << r.err;
  ExpectRenders("pdf.ps", 2);
  const std::string text = Text("pdf.ps");
  for (const char* page : {"First page", "Second page", "Third page"})
    EXPECT_NE(text.find(page), std::string::npos) << page << " in\n" << text;
  EXPECT_EQ(text.find("PDF-"), std::string::npos);

  r = RunVelmBinary({"/N:4", "/O:stdin.ps", "STDIN"}, dir.path(), dir.Read("in.pdf"));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectRenders("stdin.ps", 1);

  // No converter: PATH holds a folder with everything but pdftops.
  r = RunVelmBinary({"/O:none.ps", "in.pdf"}, dir.path(), "", {"PATH=" + dir.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: PDF input needs pdftops, from the package poppler-utils."),
            std::string::npos)
      << r.err;

  // A damaged PDF ends with pdftops' own reason.
  dir.Write("broken.pdf", "%PDF-1.4\nnothing else\n");
  r = Velm({"/O:broken.ps", "broken.pdf"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not convert PDF: "), std::string::npos) << r.err;
}

// More pages than the 1024 of DOS memory: enscript of a long text, 4 up,
// and a long text as a booklet.
TEST_F(GeneratorOutput, MoreThan1024Pages) {
  if (!HaveProgram("enscript")) GTEST_SKIP() << "enscript missing";
  std::string text;
  for (int i = 1; i <= 2202; ++i) text += "Line " + std::to_string(i) + "\n";
  dir.Write("long.txt", text);
  ASSERT_TRUE(
      Generate({"enscript", "-q", "-B", "--lines-per-page=2", "-p", "long.ps", "long.txt"}));
  ASSERT_EQ(PageComments(dir.Read("long.ps")), 1101);
  HostRunResult r = Velm({"/N:4", "/O:long4.ps", "long.ps"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string out = dir.Read("long4.ps");
  EXPECT_NE(out.find("\r\n%%Pages: 276\r\n"), std::string::npos);
  EXPECT_EQ(PageComments(out), 276);
  ExpectRenders("long4.ps", 276);

  // A text booklet counts its pages into the same table: 1030 pages of
  // ten lines, filled up to 1032, on 516 sides.
  text.clear();
  for (int i = 1; i <= 10300; ++i) text += "Booklet line " + std::to_string(i) + "\n";
  dir.Write("long.txt", text);
  r = Velm({"/Booklet", "/Lines:10", "/O:booklet.ps", "long.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(dir.Read("booklet.ps").find("\r\n%%Pages: 516\r\n"), std::string::npos);
  ExpectRenders("booklet.ps", 516);
}

// Readers of the structuring comments see velm's sheets: psselect of sheet
// 2 of a 4-up job gives exactly that sheet.
TEST_F(GeneratorOutput, PsselectTakesOneSheet) {
  if (!HaveProgram("enscript") || !HaveProgram("psselect"))
    GTEST_SKIP() << "enscript or psselect missing";
  std::string text;
  for (int p = 1; p <= 12; ++p) text += "Text of page " + std::to_string(p) + "\f";
  dir.Write("pages.txt", text);
  ASSERT_TRUE(Generate({"enscript", "-q", "-B", "-p", "pages.ps", "pages.txt"}));
  ASSERT_EQ(Velm({"/N:4", "/VHeader-", "/O:four.ps", "pages.ps"}).exitCode, 0);
  ASSERT_TRUE(Generate({"psselect", "-q", "-p2", "four.ps", "two.ps"}));
  ExpectRenders("two.ps", 1);
  const std::string selected = Text("two.ps");
  for (int p = 1; p <= 12; ++p) {
    const std::regex words("Text of page " + std::to_string(p) + "([^0-9]|$)");
    const bool onSheet2 = p >= 5 && p <= 8;
    EXPECT_EQ(std::regex_search(selected, words), onSheet2) << "page " << p << " in\n" << selected;
  }
}

// The header asks for the sheet's paper: ps2pdf of an A4 job gives A4
// pages, landscape sheets turned for viewing.
TEST_F(GeneratorOutput, Ps2pdfOfAnA4Job) {
  if (!HaveProgram("ps2pdf") || !HaveProgram("pdfinfo"))
    GTEST_SKIP() << "ps2pdf or pdfinfo missing";
  dir.Write("a.txt", "Text on A4 paper.\n");
  for (const char* layout : {"/N:4", "/N:2"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(Velm({"/PAPer:A4", layout, "/O:a4.ps", "a.txt"}).exitCode, 0);
    ASSERT_TRUE(Generate({"ps2pdf", "a4.ps", "a4.pdf"}));
    HostRunResult info = RunProgram({"pdfinfo", "-f", "1", "-l", "1", "a4.pdf"}, dir.path());
    EXPECT_NE(info.out.find(" x 841.89 pts (A4)"), std::string::npos) << info.out;
    const bool landscape = std::string(layout) == "/N:2";
    EXPECT_EQ(info.out.find("rot:   90") != std::string::npos, landscape) << info.out;
  }
}

// What a printer driver writes when it prints to a file: the job language
// header before the PostScript and its exit after it. Neither reaches the
// document.
TEST_F(GeneratorOutput, PrinterJobLanguagePreamble) {
  const std::string ps =
      "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
      "%%Page: 1 1\n100 100 100 100 rectfill showpage\n"
      "%%Page: 2 2\n300 300 100 100 rectfill showpage\n%%Trailer\n%%EOF\n";
  dir.Write("pjl.prn", "\x1b%-12345X@PJL JOB NAME=\"x\"\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n" +
                           ps + "\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X");
  dir.Write("ctrl-d.ps", "\x04\r\n" + ps + "\x04");
  for (const char* in : {"pjl.prn", "ctrl-d.ps"}) {
    SCOPED_TRACE(in);
    HostRunResult r = Velm({"/N:2", "/O:out.ps", in});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("(PS)"), std::string::npos) << r.err;
    const std::string out = dir.Read("out.ps");
    EXPECT_EQ(out.find("@PJL"), std::string::npos);
    EXPECT_EQ(out.find("12345X"), std::string::npos);
    ExpectRenders("out.ps", 1);
  }
}

}  // namespace
}  // namespace velm::test
