// The PDF engine of the velm binary: PDF pages imposed as they are, text
// typeset straight into PDF, bad PDF input refused. Ghostscript renders
// every output, qpdf checks it, poppler's pdfinfo, pdftotext, pdffonts and
// pdfimages read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// A page that draws text through a transparency group with half-opaque
// fills: pdftops would make it a picture. Its offsets are put right by
// qpdf.
constexpr const char* kTransparentPage =
    "%PDF-1.4\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300]"
    " /Group << /S /Transparency /CS /DeviceRGB >>"
    " /Resources << /Font << /F1 4 0 R /F2 6 0 R >> /ExtGState << /A 5 0 R >> >>"
    " /Contents 8 0 R >> endobj\n"
    "4 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
    "5 0 obj << /Type /ExtGState /ca 0.5 /CA 0.5 >> endobj\n"
    "6 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >> endobj\n"
    "7 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90"
    " /Resources << /Font << /F1 4 0 R >> >> /Contents 9 0 R >> endobj\n"
    "8 0 obj << >> stream\n"
    "/A gs 1 0 0 rg 20 20 200 200 re f 0 0 1 rg 120 80 200 200 re f\n"
    "BT /F1 24 Tf 30 250 Td (Translucent squares overlap here) Tj ET\n"
    "BT /F2 18 Tf 30 40 Td (Bold words stay words) Tj ET\n"
    "endstream endobj\n"
    "9 0 obj << >> stream\n"
    "BT /F1 20 Tf 20 200 Td (A page turned sideways) Tj ET\n"
    "endstream endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

// PostScript with a photograph-like gray image and a caption on each page.
std::string ImagePages(int pages) {
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
  for (int p = 1; p <= pages; ++p) {
    ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
    ps += "/row 64 string def 0 1 63 {row exch dup 4 mul " + std::to_string(p * 17) +
          " add 255 mod put} for\n"
          "gsave 72 300 translate 400 300 scale 64 48 8 [64 0 0 48 0 0] {row} image grestore\n";
    ps += "/Times-Roman findfont 20 scalefont setfont 72 200 moveto (Picture caption number " +
          std::to_string(p) + ") show showpage\n";
  }
  return ps + "%%EOF\n";
}

class PdfEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "needs velm";
    for (const char* p : {"gs", "qpdf", "pdfinfo", "pdftotext", "pdffonts", "pdfimages", "groff"})
      if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p;
  }

  HostRunResult Velm(std::vector<std::string> args,
                     const std::vector<std::string>& env = {"SOURCE_DATE_EPOCH=1766000000"}) {
    return RunVelmBinary(args, dir_.path(), "", env);
  }
  int Pages(const std::string& file) {
    HostRunResult r = RunProgram({"pdfinfo", dir_.File(file)}, dir_.path());
    std::smatch m;
    return std::regex_search(r.out, m, std::regex("Pages:\\s+([0-9]+)")) ? std::stoi(m[1]) : -1;
  }
  // The words pdftotext finds, with how often.
  std::map<std::string, int> Words(const std::string& file) {
    std::istringstream in(RunProgram({"pdftotext", dir_.File(file), "-"}, dir_.path()).out);
    std::map<std::string, int> words;
    for (std::string w; in >> w;) ++words[w];
    return words;
  }
  std::set<std::string> Fonts(const std::string& file) {
    std::istringstream in(RunProgram({"pdffonts", dir_.File(file)}, dir_.path()).out);
    std::set<std::string> fonts;
    std::string line;
    for (int n = 0; std::getline(in, line); ++n)
      if (n >= 2) fonts.insert(line.substr(0, line.find(' ')));
    return fonts;
  }
  int Images(const std::string& file) {
    std::istringstream in(RunProgram({"pdfimages", "-list", dir_.File(file)}, dir_.path()).out);
    std::string line;
    int n = -2;  // the heading lines
    while (std::getline(in, line)) ++n;
    return n;
  }
  // Every check a PDF output must pass: qpdf finds nothing wrong,
  // Ghostscript renders it.
  void ExpectSound(const std::string& file) {
    HostRunResult check = RunProgram({"qpdf", "--check", dir_.File(file)}, dir_.path());
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    GhostscriptResult g = RenderWithGhostscript(dir_.File(file));
    EXPECT_TRUE(g.ok) << g.messages;
    EXPECT_EQ(g.pages, Pages(file));
  }

  TempDir dir_;
};

// A groff manual, a transparency form (one page turned by /Rotate) and an
// image-heavy document, 4 up, as a booklet, in a two-pass feed and in a
// grid after a filled cell: the same sheets as the PostScript route, every
// word and font of the input, every image placed once and none made.
TEST_F(PdfEngine, PdfPagesImposedAsTheyAre) {
  ASSERT_TRUE(MakeGroffDocument(dir_, "manual.ps", 160));
  ASSERT_EQ(RunProgram({"ps2pdf", "manual.ps", "manual.pdf"}, dir_.path()).exitCode, 0);
  dir_.Write("raw.pdf", kTransparentPage);
  ASSERT_EQ(RunProgram({"qpdf", "raw.pdf", "transparency.pdf"}, dir_.path()).exitCode, 3);
  dir_.Write("images.ps", ImagePages(5));
  ASSERT_EQ(RunProgram({"ps2pdf", "images.ps", "images.pdf"}, dir_.path()).exitCode, 0);
  const std::vector<std::string> layouts[] = {
      {"/N:4"}, {"/Booklet"}, {"/N:2", "/Feed:2PASS"}, {"/N:3:2", "/PFill:2", "/BORder:BOX"}};
  for (const char* input : {"manual.pdf", "transparency.pdf", "images.pdf"}) {
    const std::map<std::string, int> words = Words(input);
    const std::set<std::string> fonts = Fonts(input);
    for (const auto& layout : layouts) {
      SCOPED_TRACE(std::string(input) + " " + layout.front());
      std::vector<std::string> args = layout;
      args.insert(args.end(), {"/O:out.pdf", input});
      HostRunResult r = Velm(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      ExpectSound("out.pdf");
      args[args.size() - 2] = "/O:out.ps";
      ASSERT_EQ(Velm(args).exitCode, 0);
      EXPECT_EQ(Pages("out.pdf"), RenderWithGhostscript(dir_.File("out.ps")).pages);
      const std::map<std::string, int> out = Words("out.pdf");
      for (const auto& [word, count] : words) {
        auto it = out.find(word);
        EXPECT_TRUE(it != out.end() && it->second >= count) << word;
      }
      const std::set<std::string> outFonts = Fonts("out.pdf");
      for (const std::string& f : fonts) EXPECT_TRUE(outFonts.count(f)) << f;
      EXPECT_EQ(Images("out.pdf"), Images(input));
    }
  }
}

// The sheet total of a PDF document's header is its own, alone and after
// a text file, in PDF output as in PostScript.
TEST_F(PdfEngine, HeaderTotalsOfPdfPagesAreTheirOwn) {
  ASSERT_TRUE(MakeGroffDocument(dir_, "manual.ps", 160));
  ASSERT_EQ(RunProgram({"ps2pdf", "manual.ps", "manual.pdf"}, dir_.path()).exitCode, 0);
  std::string text;
  for (int i = 1; i <= 150; ++i) text += "line " + std::to_string(i) + "\n";
  dir_.Write("three.txt", text);
  const int pdfSides = (Pages("manual.pdf") + 1) / 2;
  ASSERT_NE(pdfSides, 2);
  // The header words a file of `sides` sheet sides prints.
  auto headers = [](int sides) {
    std::set<std::string> words;
    for (int k = 1; k <= sides; ++k)
      words.insert("side_" + std::to_string(k) + "_of_" + std::to_string(sides) + ".");
    return words;
  };
  struct Case {
    std::vector<std::string> inputs;
    std::set<std::string> expected;
  };
  std::set<std::string> both = headers(2);
  both.merge(headers(pdfSides));
  const Case cases[] = {{{"manual.pdf"}, headers(pdfSides)}, {{"three.txt", "manual.pdf"}, both}};
  for (const Case& c : cases) {
    for (const char* output : {"/O:out.pdf", "/O:out.ps"}) {
      SCOPED_TRACE(c.inputs.back() + std::string(" ") + output);
      std::vector<std::string> args{"/N:2", "/Lines:60", "/PHeader-",
                                    "/VHeader:side_@PPage@_of_@PTotal@.", output};
      args.insert(args.end(), c.inputs.begin(), c.inputs.end());
      HostRunResult r = Velm(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      std::string pdf = "out.pdf";
      if (std::string(output) == "/O:out.ps") {
        ASSERT_EQ(RunProgram({"ps2pdf", "out.ps", "ps.pdf"}, dir_.path()).exitCode, 0);
        pdf = "ps.pdf";
      }
      std::set<std::string> found;
      for (const auto& [word, count] : Words(pdf))
        if (word.starts_with("side_")) found.insert(word);
      EXPECT_EQ(found, c.expected);
    }
  }
}

// Text typeset into PDF draws the same sheets as the PostScript of the
// same job: the same pages, the same ink in every quarter of every page
// (borders, shadows, gray bars, headers, line numbers, wrapped lines),
// and the words come back, UTF-8 and box drawing included.
TEST_F(PdfEngine, TextDrawsTheSameSheetsAsPostScript) {
  std::string text;
  for (int i = 1; i <= 150; ++i)
    text += "Line " + std::to_string(i) + "\tGr\u00fc\u00dfe \u250c\u2500\u2510 caf\u00e9 " +
            std::string(static_cast<std::size_t>(i % 90), 'x') + "\n";
  // Parentheses and backslashes in the runs, and a line longer than a
  // show line holds.
  text += "(paren) \\back) ((\n" + std::string(600, 'w') + "\n";
  dir_.Write("text.txt", text);
  const std::vector<std::string> jobs[] = {
      {"/N:4", "/BORder:DROPSHADOW", "/VHGray:90:0"},
      {"/N:1", "/NUmber", "/PHeader:Sheet_@PPage@"},
      {"/N:3:2", "/PAPer:A4", "/BORder:BOX", "/VHGray:80:80"},
      {"/N:4", "/Truncate", "/COlumns:40"},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.front() + " " + job.back());
    std::vector<std::string> args = job;
    args.insert(args.end(), {"/O:t.ps", "text.txt"});
    ASSERT_EQ(Velm(args).exitCode, 0);
    args[args.size() - 2] = "/O:t.pdf";
    ASSERT_EQ(Velm(args).exitCode, 0);
    ExpectSound("t.pdf");
    RasterResult ps = RasterizeWithGhostscript(dir_.File("t.ps"), 36);
    RasterResult pdf = RasterizeWithGhostscript(dir_.File("t.pdf"), 36);
    ASSERT_TRUE(ps.ok && pdf.ok) << ps.messages << pdf.messages;
    ASSERT_EQ(ps.pages.size(), pdf.pages.size());
    for (std::size_t p = 0; p < ps.pages.size(); ++p) {
      const Raster& a = ps.pages[p];
      const Raster& b = pdf.pages[p];
      // A landscape sheet: the PostScript is the paper upright, the PDF
      // page is shown turned a quarter clockwise.
      const bool turned = a.width != b.width;
      ASSERT_EQ(turned ? a.width : a.height, b.height);
      const double w = a.width * 2.0, h = a.height * 2.0;  // points at 36 dpi
      for (int q = 0; q < 4; ++q) {
        const double x0 = (q % 2) * w / 2, y0 = (q / 2) * h / 2, x1 = x0 + w / 2, y1 = y0 + h / 2;
        const int inkA = a.InkInRect(x0, y0, x1, y1, 36);
        const int inkB = turned ? b.InkInRect(y0, w - x1, y1, w - x0, 36)
                                : b.InkInRect(x0, y0, x1, y1, 36);
        EXPECT_NEAR(inkA, inkB, 2 + inkA / 50) << "page " << p + 1 << " quarter " << q;
      }
    }
    const std::string words = RunProgram({"pdftotext", dir_.File("t.pdf"), "-"}, "").out;
    EXPECT_NE(words.find("Gr\u00fc\u00dfe \u250c\u2500\u2510 caf\u00e9"), std::string::npos);
    EXPECT_NE(words.find("150"), std::string::npos);  // the last numbered line
    EXPECT_NE(words.find("(paren) \\back) (("), std::string::npos) << words;
  }
}

// Two runs under SOURCE_DATE_EPOCH write the same bytes, whatever the
// inputs; text, PDF and PostScript mix in one run.
TEST_F(PdfEngine, ReproducibleAndMixed) {
  ASSERT_TRUE(MakeGroffDocument(dir_, "manual.ps", 40));
  ASSERT_EQ(RunProgram({"ps2pdf", "manual.ps", "manual.pdf"}, dir_.path()).exitCode, 0);
  dir_.Write("notes.txt", "Notes before the manual\n");
  const std::vector<std::string> args{"/N:4", "/PFill:1", "notes.txt", "manual.pdf", "manual.ps"};
  std::vector<std::string> first = args, second = args;
  first.insert(first.begin(), "/O:a.pdf");
  second.insert(second.begin(), "/O:b.pdf");
  ASSERT_EQ(Velm(first).exitCode, 0);
  ASSERT_EQ(Velm(second).exitCode, 0);
  EXPECT_EQ(dir_.Read("a.pdf"), dir_.Read("b.pdf"));
  ExpectSound("a.pdf");
  const std::map<std::string, int> words = Words("a.pdf");
  EXPECT_TRUE(words.count("before"));
  EXPECT_GE(words.at("Page-40"), 2);  // from the PDF and from the PostScript
}

// Bad PDF input ends the run with the file and the reason, and the old
// output stays; a PDF qpdf can repair prints, with one warning line.
TEST_F(PdfEngine, BadPdfInputKeepsTheOldOutput) {
  ASSERT_TRUE(MakeGroffDocument(dir_, "manual.ps", 40));
  ASSERT_EQ(RunProgram({"ps2pdf", "manual.ps", "good.pdf"}, dir_.path()).exitCode, 0);
  const std::string good = dir_.Read("good.pdf");
  dir_.Write("truncated.pdf", good.substr(0, good.size() / 3));
  dir_.Write("notpdf.pdf", "%PDF-1.4\nthis is a letter, not a document\n");
  ASSERT_EQ(RunProgram({"qpdf", "--encrypt", "user", "owner", "256", "--", "good.pdf",
                        "locked.pdf"},
                       dir_.path())
                .exitCode,
            0);
  ASSERT_EQ(RunProgram({"qpdf", "--encrypt", "", "owner", "256", "--print=none", "--",
                        "good.pdf", "noprint.pdf"},
                       dir_.path())
                .exitCode,
            0);
  ASSERT_EQ(Velm({"/O:out.pdf", "good.pdf"}).exitCode, 0);
  const std::string old = dir_.Read("out.pdf");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"truncated.pdf", ""},
      {"notpdf.pdf", ""},
      {"locked.pdf", "invalid password"},
      {"noprint.pdf", "its owner does not allow it to be printed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    HostRunResult r = Velm({"/O:out.pdf", c.file});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("velm: Could not read PDF " + dir_.File(c.file) + ": " + c.reason),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir_.Read("out.pdf"), old);
  }
  // A cross-reference that points nowhere: qpdf rebuilds it.
  std::string damaged = good;
  damaged.replace(damaged.rfind("startxref"), std::string::npos, "startxref\n999\n%%EOF\n");
  dir_.Write("damaged.pdf", damaged);
  HostRunResult r = Velm({"/N:4", "/O:out.pdf", "damaged.pdf"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(r.err, "is damaged and was repaired"), 1u) << r.err;
  ExpectSound("out.pdf");
}

}  // namespace
}  // namespace velm::test
