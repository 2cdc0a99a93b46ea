// `velm /O:x.pdf`: the velm binary hands its document to Ghostscript's PDF
// writer; poppler's pdfinfo and pdftotext read what came out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostRun.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

// Text pages that say which page they are: "Page-07 line 3".
std::string MarkedText(int pages, int linesPerPage = 20) {
  std::string s;
  for (int p = 1; p <= pages; ++p) {
    if (p > 1) s += '\f';
    char mark[16];
    std::snprintf(mark, sizeof mark, "Page-%02d", p);
    for (int l = 1; l <= linesPerPage; ++l)
      s += std::string(mark) + " line " + std::to_string(l) + "\n";
  }
  return s;
}

// The page marks of each sheet, each once, in the order the text holds
// them or sorted.
std::vector<std::string> MarksPerSheet(const std::vector<std::string>& sheets, bool sorted) {
  std::vector<std::string> out;
  const std::regex mark("Page-[0-9][0-9]");
  for (const std::string& sheet : sheets) {
    std::vector<std::string> marks;
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), mark);
         it != std::sregex_iterator(); ++it) {
      if (std::find(marks.begin(), marks.end(), it->str()) == marks.end())
        marks.push_back(it->str());
    }
    if (sorted) std::sort(marks.begin(), marks.end());
    std::string joined;
    for (const std::string& m : marks) joined += (joined.empty() ? "" : " ") + m;
    out.push_back(joined);
  }
  return out;
}

class PdfOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "needs velm";
    for (const char* p : {"gs", "pdfinfo", "pdftotext"})
      if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p << " (ghostscript, poppler-utils)";
  }

  struct Info {
    int pages = 0;
    std::string size;  // "612 x 792"
    int rotation = 0;
  };
  Info PdfInfo(const std::string& name) {
    HostRunResult r = RunProgram({"pdfinfo", dir_.File(name)}, dir_.path());
    Info info;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex("Pages:\\s+([0-9]+)"))) info.pages = std::stoi(m[1]);
    if (std::regex_search(r.out, m, std::regex("Page size:\\s+([0-9.]+ x [0-9.]+)")))
      info.size = m[1];
    if (std::regex_search(r.out, m, std::regex("Page rot:\\s+([0-9]+)")))
      info.rotation = std::stoi(m[1]);
    return info;
  }
  // pdftotext of every page.
  std::vector<std::string> PdfText(const std::string& name, int pages) {
    std::vector<std::string> out;
    for (int p = 1; p <= pages; ++p) {
      HostRunResult r = RunProgram(
          {"pdftotext", "-f", std::to_string(p), "-l", std::to_string(p), dir_.File(name), "-"},
          dir_.path());
      out.push_back(r.out);
    }
    return out;
  }
  // Ghostscript's text of every page of a PostScript document.
  std::vector<std::string> PsText(const std::string& name) {
    HostRunResult r =
        RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                    "-sOutputFile=" + dir_.File("page%03d.txt"), dir_.File(name)},
                   dir_.path());
    std::vector<std::string> out;
    for (int p = 1;; ++p) {
      char file[32];
      std::snprintf(file, sizeof file, "page%03d.txt", p);
      if (!std::filesystem::exists(dir_.File(file))) break;
      out.push_back(dir_.Read(file));
      std::filesystem::remove(dir_.File(file));
    }
    return out;
  }

  TempDir dir_;
};

TEST_F(PdfOutput, OnePageASheetSideThePapersSizeAndTheTextInReadingOrder) {
  dir_.Write("text.txt", MarkedText(12, 30));
  std::vector<std::string> inputs{"text.txt"};
  if (MakeGroffDocument(dir_, "groff.ps", 60)) inputs.push_back("groff.ps");
  struct Case {
    std::vector<std::string> switches;
    std::string size;
    int rotation;
  };
  const Case cases[] = {
      {{"/PAPer:LETTER", "/N:1"}, "612 x 792", 0},
      {{"/N:4", "/PAPer:A4"}, "595.274 x 841.888", 0},
      {{"/PAPer:LETTER", "/N:2"}, "612 x 792", 90},
      {{"/N:2", "/PAPer:A4"}, "595.274 x 841.888", 90},
  };
  for (const std::string& input : inputs) {
    for (const Case& c : cases) {
      SCOPED_TRACE(input + " " + c.switches.back());
      std::vector<std::string> args = c.switches;
      args.push_back("/O:same.ps");
      args.push_back(input);
      ASSERT_EQ(RunVelmBinary(args, dir_.path()).exitCode, 0);
      args[args.size() - 2] = "/O:x.pdf";
      HostRunResult r = RunVelmBinary(args, dir_.path());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("1 file processed."), std::string::npos) << r.err;

      GhostscriptResult sheets = RenderWithGhostscript(dir_.File("same.ps"));
      ASSERT_TRUE(sheets.ok) << sheets.messages;
      // Its objects and cross-references are sound (exit code 0: not even
      // a warning), and Ghostscript renders it.
      if (HaveProgram("qpdf")) {
        HostRunResult check = RunProgram({"qpdf", "--check", dir_.File("x.pdf")}, dir_.path());
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      }
      GhostscriptResult drawn = RenderWithGhostscript(dir_.File("x.pdf"));
      EXPECT_TRUE(drawn.ok) << drawn.messages;
      Info info = PdfInfo("x.pdf");
      EXPECT_EQ(info.pages, sheets.pages);
      EXPECT_EQ(info.size, c.size);
      EXPECT_EQ(info.rotation, c.rotation);
      // Every page's text is there, once.
      std::vector<std::string> pdfSheets = PdfText("x.pdf", info.pages);
      std::string all;
      for (const std::string& sheet : pdfSheets) all += sheet;
      const int marks = input == "text.txt" ? 12 : 60;
      for (int k = 1; k <= marks; ++k) {
        char mark[16];
        std::snprintf(mark, sizeof mark, "Page-%02d", k);
        EXPECT_NE(all.find(mark), std::string::npos) << mark;
      }
      if (input == "text.txt") {
        // The same pages on the same sheets as in the PostScript, in
        // reading order: the order in which the cells are filled.
        EXPECT_EQ(MarksPerSheet(pdfSheets, false), MarksPerSheet(PsText("same.ps"), true));
        // Text stays text: the lines of a page come back in their order.
        std::string first = PdfText("x.pdf", 1)[0];
        std::size_t a = first.find("Page-01 line 1\n"), b = first.find("Page-01 line 2\n"),
                    z = first.find("Page-01 line 30\n");
        EXPECT_NE(a, std::string::npos) << first;
        EXPECT_LT(a, b);
        EXPECT_LT(b, z);
      }
    }
  }
}

// A booklet and a two-pass job: every sheet in the document's order, and
// no prompt, even with an operator at the terminal.
TEST_F(PdfOutput, BookletAndTwoPassJobsRunStraightThrough) {
  dir_.Write("text.txt", MarkedText(10));
  const std::vector<std::string> layouts[] = {
      {"/Booklet"}, {"/Booklet", "/Feed:2PASS"}, {"/N:2", "/Feed:2PASS"}, {"/N:4", "/Feed:2PFLAT"}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.back());
    std::vector<std::string> args = layout;
    args.push_back("/O:same.ps");
    args.push_back("text.txt");
    ASSERT_EQ(RunVelmBinary(args, dir_.path()).exitCode, 0);
    std::vector<std::string> argv{VelmBinary()};
    argv.insert(argv.end(), layout.begin(), layout.end());
    argv.push_back("/O:x.pdf");
    argv.push_back("text.txt");
    TerminalRun run(argv, dir_.path());
    ASSERT_TRUE(run.started());
    ASSERT_EQ(run.Wait(), 0) << run.console();
    EXPECT_EQ(run.console().find("Reload"), std::string::npos) << run.console();
    std::vector<std::string> psSheets = PsText("same.ps");
    Info info = PdfInfo("x.pdf");
    ASSERT_EQ(info.pages, static_cast<int>(psSheets.size()));
    EXPECT_EQ(MarksPerSheet(PdfText("x.pdf", info.pages), true), MarksPerSheet(psSheets, true));
  }
}

// Text stays text beyond ASCII too: what pdftotext gives back is what the
// file said.
TEST_F(PdfOutput, TextBeyondAsciiStaysText) {
  dir_.Write("u.txt", "Gr\u00fc\u00dfe aus K\u00f6ln \u2014 na\u00efve caf\u00e9 \u20ac 5\n");
  ASSERT_EQ(RunVelmBinary({"/N:1", "/O:u.pdf", "u.txt"}, dir_.path()).exitCode, 0);
  std::string text = PdfText("u.pdf", 1)[0];
  EXPECT_NE(text.find("Gr\u00fc\u00dfe aus K\u00f6ln \u2014 na\u00efve caf\u00e9 \u20ac 5"),
            std::string::npos)
      << text;
}

// Underlines and backgrounds (nroff's overstrike, colour escapes, reverse
// video) are drawn in the PDF where and as wide as in the PostScript output
// of the same job: the two rendered side by side differ in a few edge pixels.
TEST_F(PdfOutput, UnderlinesAndBackgroundsLieWhereThePostScriptDrawsThem) {
  const std::string styled =
      "plain words first\n"
      "_\bu_\bn_\bd_\be_\br plain \x1b[41mred ground\x1b[0m and \x1b[7mreversed\x1b[0m end\n"
      "\x1b[4;42munderlined on green\x1b[0m \u2500\u2500\u2502 \x1b[44m\u2588\u2500x\x1b[0m tail\n";
  dir_.Write("styled.txt", styled);
  dir_.Write("plain.txt", "plain words first\nunder plain red ground and reversed end\n"
                          "underlined on green \u2500\u2500\u2502 \u2588\u2500x tail\n");
  auto render = [&](const std::vector<std::string>& layout, const std::string& input,
                    const std::string& output) {
    std::vector<std::string> args = layout;
    args.insert(args.end(), {"/PHeader-", "/VHeader-", "/BORder:NONE", "/O:" + output, input});
    HostRunResult r = RunVelmBinary(args, dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    RasterResult raster = RasterizeWithGhostscript(dir_.File(output), 100);
    EXPECT_TRUE(raster.ok) << raster.messages;
    EXPECT_EQ(raster.pages.size(), 1u);
    return raster.pages.empty() ? Raster{} : raster.pages[0];
  };
  auto inked = [](const Raster& r) {
    return static_cast<int>(std::count_if(r.pixels.begin(), r.pixels.end(),
                                          [](unsigned char v) { return v < 200; }));
  };
  const std::vector<std::string> layouts[] = {{"/N:1"}, {"/N:2"}, {"/N:4"}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.back());
    const Raster ps = render(layout, "styled.txt", "styled.ps");
    const Raster pdf = render(layout, "styled.txt", "styled.pdf");
    // The fixture does draw: the grounds hold far more ink than the text.
    ASSERT_GT(inked(ps), 2 * inked(render(layout, "plain.txt", "plain.ps")));
    // A landscape sheet is shown turned a quarter clockwise in the PDF.
    const bool turned = pdf.width != ps.width;
    ASSERT_EQ(turned ? pdf.height : pdf.width, ps.width);
    ASSERT_EQ(turned ? pdf.width : pdf.height, ps.height);
    // A pixel differs when none of the PDF's pixels around its place is
    // like it (the two are rasterized on grids turned to each other).
    auto pdfAt = [&](int x, int y) {
      const int px = turned ? ps.height - 1 - y : x, py = turned ? x : y;
      if (px < 0 || py < 0 || px >= pdf.width || py >= pdf.height) return 255;
      return static_cast<int>(pdf.pixels[static_cast<std::size_t>(py * pdf.width + px)]);
    };
    int differing = 0;
    for (int y = 0; y < ps.height; ++y)
      for (int x = 0; x < ps.width; ++x) {
        const int a = ps.pixels[static_cast<std::size_t>(y * ps.width + x)];
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) near = std::abs(a - pdfAt(x + dx, y + dy)) <= 60;
        if (!near) ++differing;
      }
    EXPECT_LT(differing, inked(ps) / 20) << "of " << inked(ps);
  }
}

// A style in force at the end of a page ends there: the next page starts
// plain, as in the PostScript, with the text that follows and its header.
TEST_F(PdfOutput, AStyleEndsWithItsPage) {
  dir_.Write("styled.txt", "plain one\n\x1b[1;4;41mBOLD ON RED\x1b[0m\nplain two\nplain three\n");
  dir_.Write("plain.txt", "plain two\nplain three\n");
  auto inked = [&](const std::string& input, const std::string& output, std::size_t sheet) {
    HostRunResult r = RunVelmBinary(
        {"/N:1", "/Lines:2", "/PHeader-", "/VHeader:Header", "/O:" + output, input}, dir_.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    RasterResult raster = RasterizeWithGhostscript(dir_.File(output), 100);
    EXPECT_TRUE(raster.ok) << raster.messages;
    if (raster.pages.size() <= sheet) return -1;
    const Raster& page = raster.pages[sheet];
    return static_cast<int>(std::count_if(page.pixels.begin(), page.pixels.end(),
                                          [](unsigned char v) { return v < 200; }));
  };
  for (const char* output : {"out.pdf", "out.ps"}) {
    SCOPED_TRACE(output);
    const int plain = inked("plain.txt", output, 0);
    ASSERT_GT(plain, 0);
    // The styled line's own page does hold more ink.
    EXPECT_GT(inked("styled.txt", output, 0), plain * 3 / 2);
    EXPECT_EQ(inked("styled.txt", output, 1), plain);
  }
}

// velm writes the PDF of a text itself; only PostScript input is made a
// PDF by Ghostscript, and without it nothing is written.
TEST_F(PdfOutput, TextNeedsNoGhostscriptPostScriptDoes) {
  dir_.Write("text.txt", MarkedText(2));
  dir_.Write("page.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n");
  HostRunResult r =
      RunVelmBinary({"/O:x.pdf", "text.txt"}, dir_.path(), "", {"PATH=" + dir_.path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(PdfInfo("x.pdf").pages, 1);  // two pages, one sheet side
  r = RunVelmBinary({"/O:y.pdf", "page.ps"}, dir_.path(), "", {"PATH=" + dir_.path()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: PostScript input to a PDF needs Ghostscript (gs), from the package "
                       "ghostscript."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"page.ps", "text.txt", "x.pdf"}));
}

// The PDF replaces the old one only when the run succeeds; PostScript that
// Ghostscript cannot make a PDF ends with its first error line.
TEST_F(PdfOutput, AFailedRunKeepsTheOldPdf) {
  dir_.Write("text.txt", MarkedText(2));
  ASSERT_EQ(RunVelmBinary({"/O:x.pdf", "text.txt"}, dir_.path()).exitCode, 0);
  const std::string old = dir_.Read("x.pdf");
  ASSERT_TRUE(old.starts_with("%PDF-"));
  dir_.Write("bad.ps",
             "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nvelmundefined\n"
             "showpage\n%%EOF\n");
  HostRunResult r = RunVelmBinary({"/O:x.pdf", "bad.ps"}, dir_.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not convert PostScript: " + dir_.File("bad.ps") +
                       " (gs: Error: /undefined in velmundefined)."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir_.Read("x.pdf"), old);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"bad.ps", "text.txt", "x.pdf"}));

  // A run that succeeds replaces it; any case of the extension.
  dir_.Write("text.txt", MarkedText(5));
  ASSERT_EQ(RunVelmBinary({"/O:x.pdf", "text.txt"}, dir_.path()).exitCode, 0);
  EXPECT_NE(dir_.Read("x.pdf"), old);
  ASSERT_EQ(RunVelmBinary({"/O:same.ps", "text.txt"}, dir_.path()).exitCode, 0);
  EXPECT_EQ(PdfInfo("x.pdf").pages, static_cast<int>(PsText("same.ps").size()));
  ASSERT_EQ(RunVelmBinary({"/O:Y.PdF", "text.txt"}, dir_.path()).exitCode, 0);
  EXPECT_TRUE(dir_.Read("Y.PdF").starts_with("%PDF-"));
}

}  // namespace
}  // namespace velm::test
