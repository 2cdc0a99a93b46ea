// Every page as its document means it: the velm binary re-imposes the
// output of real generators (groff, enscript, Ghostscript's PDF writer,
// pdftops inside velm), Ghostscript renders the result, and the pages are
// judged by their ink (a disc stays round, a page's four corners stay in
// their cell) and by the text poppler extracts from velm's PDF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

constexpr int kDpi = 100;

// The pixels of a gray level (the renderings are not anti-aliased, so a
// fill keeps its exact gray) and their moments.
struct Blot {
  double count = 0;
  double sx = 0, sy = 0, sxx = 0, syy = 0;
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  void Add(int x, int y) {
    count += 1;
    sx += x;
    sy += y;
    sxx += double(x) * x;
    syy += double(y) * y;
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  bool Empty() const { return count == 0; }
  // Width over height of a filled ellipse, from its second moments: exact
  // to well below a pixel.
  double EllipseAspect() const {
    const double vx = sxx / count - (sx / count) * (sx / count);
    const double vy = syy / count - (sy / count) * (sy / count);
    return std::sqrt(vx / vy);
  }
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
};

Blot GrayBlot(const Raster& r, int lo, int hi, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = r.width - 1;
  if (y1 < 0) y1 = r.height - 1;
  Blot b;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int v = r.pixels[static_cast<std::size_t>(y) * r.width + x];
      if (v >= lo && v <= hi) b.Add(x, y);
    }
  return b;
}

class PageGeometry : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    for (const char* p : {"gs", "groff", "enscript", "pdftotext", "pdffonts"})
      if (!HaveProgram(p)) GTEST_SKIP() << p << " missing";
  }

  HostRunResult Velm(std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    return RunVelmBinary(args, dir.path(), "", env);
  }
  // velm's PostScript rendered without anti-aliasing.
  std::vector<Raster> Render(const std::string& ps) {
    RasterResult r = RasterizeWithGhostscript(dir.File(ps), kDpi, {}, dir.path());
    EXPECT_TRUE(r.ok) << r.messages;
    return r.pages;
  }
  std::string PdfText(const std::string& pdf) {
    return RunProgram({"pdftotext", "-layout", dir.File(pdf), "-"}, dir.path()).out;
  }
  std::string PdfFonts(const std::string& pdf) {
    return RunProgram({"pdffonts", dir.File(pdf)}, dir.path()).out;
  }

  TempDir dir;
};

// A groff page on A4 holding a disc five inches across, filled half gray.
TEST_F(PageGeometry, DiscStaysRound) {
  dir.Write("disc.t",
            ".defcolor half rgb 0.5 0.5 0.5\n.nf\nA disc:\n.sp 3.5i\n"
            "\\h'1i'\\M[half]\\D'C 5i'\n");
  ASSERT_TRUE(Generate(dir, {"groff", "-dpaper=a4", "-P-pa4", dir.File("disc.t")}, "disc.ps"));
  struct Case {
    const char* layout;
    const char* paper;
  };
  const Case cases[] = {
      {"/N:1", "LETTER"}, {"/N:2", "LETTER"}, {"/N:4", "LETTER"}, {"/N:8", "LETTER"},
      {"/Booklet", "LETTER"}, {"/N:1", "A4"}, {"/N:2", "A4"}, {"/N:4", "A4"},
      {"/N:8", "A4"}, {"/Booklet", "A4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.paper);
    HostRunResult r = Velm({c.layout, std::string("/PAPer:") + c.paper, "/O:out.ps", "disc.ps"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int discs = 0;
    for (const Raster& page : Render("out.ps")) {
      const Blot disc = GrayBlot(page, 110, 145);
      if (disc.count < 100) continue;
      ++discs;
      EXPECT_NEAR(disc.EllipseAspect(), 1.0, 0.01);
      // Filled, not cut: its area is that of the circle of its width.
      EXPECT_NEAR(disc.count / (M_PI / 4 * disc.Width() * disc.Width()), 1.0, 0.03);
    }
    EXPECT_EQ(discs, 1);
  }
}

// One PDF of pages of five kinds (made by Ghostscript's PDF writer): each
// has a square of its own gray in every corner and a label beside it.
// However they are mixed, every page keeps its four corners and its shape
// (the squares span the page's shown size), and no page's ink reaches
// into another's.
TEST_F(PageGeometry, MixedPdfPagesKeepTheirCorners) {
  dir.Write("mixed.ps", R"(%!PS
/Helvetica findfont 14 scalefont setfont
/page { % w h gray n
  /n exch def /g exch def /h exch def /w exch def
  << /PageSize [w h] >> setpagedevice
  /Helvetica findfont 14 scalefont setfont
  0 setgray 2 setlinewidth 5 5 w 10 sub h 10 sub rectstroke
  g setgray 15 15 40 40 rectfill w 55 sub 15 40 40 rectfill
  15 h 55 sub 40 40 rectfill w 55 sub h 55 sub 40 40 rectfill
  0 setgray 60 20 moveto (BL) show n show w 110 sub 20 moveto (BR) show n show
  60 h 45 sub moveto (TL) show n show w 110 sub h 45 sub moveto (TR) show n show
  showpage } def
595 842 0.2 (1) page
612 792 0.3 (2) page
792 612 0.4 (3) page
842 595 0.5 (4) page
[ {ThisPage} << /Rotate 90 >> /PUT pdfmark
595 842 0.6 (5) page
)");
  ASSERT_TRUE(Generate(dir, {"gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o",
                             dir.File("mixed.pdf"), dir.File("mixed.ps")}));
  // The shown size of each page, long side over short side of its
  // squares' extent (the page less 15 points around).
  const double shown[][2] = {{565, 812}, {582, 762}, {762, 582}, {812, 565}, {812, 565}};
  for (const char* paper : {"LETTER", "A4"}) {
    for (const char* layout : {"/N:2", "/N:4", "/Booklet"}) {
      SCOPED_TRACE(std::string(layout) + " " + paper);
      HostRunResult r =
          Velm({layout, std::string("/PAPer:") + paper, "/O:out.ps", "mixed.pdf"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      std::vector<Raster> sheets = Render("out.ps");
      ASSERT_FALSE(sheets.empty());
      for (int p = 0; p < 5; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const int gray = static_cast<int>(std::lround((0.2 + 0.1 * p) * 255));
        int found = 0;
        for (std::size_t s = 0; s < sheets.size(); ++s) {
          const Raster& sheet = sheets[s];
          const Blot all = GrayBlot(sheet, gray - 3, gray + 3);
          if (all.count < 20) continue;
          ++found;
          const double longSide = std::max(all.Width(), all.Height());
          const double shortSide = std::min(all.Width(), all.Height());
          EXPECT_NEAR(longSide / shortSide, shown[p][1] > shown[p][0] ? shown[p][1] / shown[p][0]
                                                                       : shown[p][0] / shown[p][1],
                      0.03);
          // A square in each corner of that extent, each of the same ink.
          const int mx = (all.x0 + all.x1) / 2, my = (all.y0 + all.y1) / 2;
          const double quarters[] = {GrayBlot(sheet, gray - 3, gray + 3, all.x0, all.y0, mx, my).count,
                                     GrayBlot(sheet, gray - 3, gray + 3, mx + 1, all.y0, all.x1, my).count,
                                     GrayBlot(sheet, gray - 3, gray + 3, all.x0, my + 1, mx, all.y1).count,
                                     GrayBlot(sheet, gray - 3, gray + 3, mx + 1, my + 1, all.x1, all.y1).count};
          for (double q : quarters) EXPECT_NEAR(q / (all.count / 4), 1.0, 0.15);
          // No other page's squares inside this page's extent.
          for (int other = 0; other < 5; ++other) {
            if (other == p) continue;
            const int g = static_cast<int>(std::lround((0.2 + 0.1 * other) * 255));
            EXPECT_EQ(GrayBlot(sheet, g - 3, g + 3, all.x0, all.y0, all.x1, all.y1).count, 0)
                << "page " << other + 1 << " inside";
          }
        }
        EXPECT_EQ(found, 1);
      }
      // The labels are text a reader finds.
      r = Velm({layout, std::string("/PAPer:") + paper, "/O:out.pdf", "mixed.pdf"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      const std::string text = PdfText("out.pdf");
      for (int p = 1; p <= 5; ++p)
        for (const char* corner : {"TL", "TR", "BL", "BR"})
          EXPECT_NE(text.find(corner + std::to_string(p)), std::string::npos)
              << corner << p << " in:\n" << text;
    }
  }
}

// enscript and groff on A4 (what this machine's /etc/papersize gives them),
// printed under default settings and with PAPERSIZE=letter: every line of
// every page is there, in the body font the document's set-up chose.
TEST_F(PageGeometry, GeneratorsKeepEveryLineInTheirBodyFont) {
  std::string lines;
  for (int i = 1; i <= 240; ++i) lines += "Line number " + std::to_string(i) + "\n";
  dir.Write("lines.txt", lines);
  dir.Write("lines.t", ".nf\n" + lines);
  ASSERT_TRUE(Generate(dir, {"enscript", "-q", "-M", "A4", "-f", "Times-Roman10", "-p",
                             dir.File("enscript.ps"), dir.File("lines.txt")}));
  ASSERT_TRUE(Generate(dir, {"groff", "-dpaper=a4", "-P-pa4", "-fH", dir.File("lines.t")},
                       "groff.ps"));
  struct Input {
    const char* file;
    const char* font;
  };
  for (const Input& in : {Input{"enscript.ps", "Times-Roman"}, Input{"groff.ps", "Helvetica"}}) {
    for (const char* layout : {"/N:2", "/N:4"}) {
      for (const char* env : {"", "PAPERSIZE=letter"}) {
        SCOPED_TRACE(std::string(in.file) + " " + layout + " " + env);
        std::vector<std::string> extra;
        if (*env) extra.push_back(env);
        HostRunResult r = Velm({layout, "/O:out.pdf", in.file}, extra);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string text = PdfText("out.pdf");
        for (int i = 1; i <= 240; ++i) {
          const std::string line = "Line number " + std::to_string(i);
          const std::regex whole("(^|[^0-9])" + line + "($|[^0-9])");
          EXPECT_TRUE(std::regex_search(text, whole)) << line << " missing";
        }
        EXPECT_NE(PdfFonts("out.pdf").find(in.font), std::string::npos) << PdfFonts("out.pdf");
      }
    }
  }
}

// A document whose set-up chooses a font, a gray and a line width: every
// page draws in them. Its last page begins with an arc, which must not
// start with a line from wherever velm left the current point.
TEST_F(PageGeometry, PagesStartInTheirDocumentsState) {
  std::string doc =
      "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n%%BeginProlog\n%%EndProlog\n"
      "%%BeginSetup\n/Times-Bold findfont 40 scalefont setfont 0.3 setgray 12 setlinewidth\n"
      "%%EndSetup\n";
  for (int p = 1; p <= 3; ++p)
    doc += "%%Page: " + std::to_string(p) + " " + std::to_string(p) +
           "\n100 600 moveto (Setup) show 100 300 moveto 300 0 rlineto stroke showpage\n";
  doc += "%%Page: 4 4\n300 400 100 0 360 arc stroke showpage\n%%Trailer\n%%EOF\n";
  dir.Write("state.ps", doc);
  HostRunResult r = Velm({"/N:4", "/PAPer:LETTER", "/O:out.ps", "state.ps"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<Raster> sheets = Render("out.ps");
  ASSERT_EQ(sheets.size(), 1u);
  const Raster& s = sheets[0];
  const int gray = 77;  // 0.3 setgray
  // The quarters of the sheet, each one cell of the 2 by 2 grid (down
  // first: pages 1 and 2 on the left).
  const int w = s.width, h = s.height;
  struct Quarter {
    int x0, y0, x1, y1;
  };
  const Quarter cells[] = {{0, 0, w / 2, h / 2},
                           {0, h / 2, w / 2, h - 1},
                           {w / 2, 0, w - 1, h / 2},
                           {w / 2, h / 2, w - 1, h - 1}};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    const Blot ink = GrayBlot(s, gray - 3, gray + 3, cells[p].x0, cells[p].y0, cells[p].x1, cells[p].y1);
    // The word and the stroke, both in the set-up's gray; the stroke is
    // 12 points wide scaled with the page (0.41 at 4 up).
    EXPECT_GT(ink.count, 1000);
    const Blot stroke = GrayBlot(s, gray - 3, gray + 3, cells[p].x0, (cells[p].y0 + cells[p].y1) / 2,
                                 cells[p].x1, cells[p].y1);
    EXPECT_NEAR(stroke.Height(), 12 * 0.4118 * kDpi / 72, 2.5);
  }
  // The arc's ink is the ring alone: as wide as high, 212 points across
  // scaled with the page.
  const Blot ring = GrayBlot(s, gray - 3, gray + 3, cells[3].x0, cells[3].y0, cells[3].x1, cells[3].y1);
  ASSERT_FALSE(ring.Empty());
  EXPECT_NEAR(ring.Width(), ring.Height(), 2);
  EXPECT_NEAR(ring.Width(), 212 * 0.4118 * kDpi / 72, 3);
  r = Velm({"/N:4", "/PAPer:LETTER", "/O:out.pdf", "state.ps"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(PdfFonts("out.pdf").find("Times-Bold"), std::string::npos);
  EXPECT_EQ(Count(PdfText("out.pdf"), "Setup"), 3u);
}

// An encapsulated figure without page comments is one page of its bounding
// box's size, also where /Mode:PS1 says the file is one page; it prints
// on its sheet whether or not it ends with a showpage of its own, and
// never on a second one.
TEST_F(PageGeometry, EncapsulatedFigureIsOnePage) {
  const std::vector<std::vector<std::string>> layouts = {{"/N:1"}, {"/N:2"}, {"/N:1", "/Mode:PS1"}};
  for (const char* end : {"", "showpage\n"}) {
    for (const std::vector<std::string>& layout : layouts) {
      SCOPED_TRACE(std::string(*end ? "with showpage " : "without showpage ") + layout.back());
      dir.Write("fig.eps",
                std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 300 200\n"
                            "%%EndComments\n0.5 setgray 100 100 200 100 rectfill\n") +
                    end + "%%EOF\n");
      std::vector<std::string> args = layout;
      for (const char* a : {"/PAPer:LETTER", "/VHeader-", "/BORder:NONE", "/PHeader-", "/O:out.ps",
                            "fig.eps"})
        args.push_back(a);
      HostRunResult r = Velm(args);
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("1 file processed."), std::string::npos) << r.err;
      std::vector<Raster> sheets = Render("out.ps");
      ASSERT_EQ(sheets.size(), 1u);
      const Blot fig = GrayBlot(sheets[0], 120, 135);
      ASSERT_FALSE(fig.Empty());
      // Twice as long as high, filling the width or the height of its
      // cell (half the sheet's 11 inches, or its 8.5).
      const double longSide = std::max(fig.Width(), fig.Height());
      const double shortSide = std::min(fig.Width(), fig.Height());
      EXPECT_NEAR(longSide / shortSide, 2.0, 0.05);
      EXPECT_GT(longSide, 4.5 * kDpi);
    }
  }
}

// A PDF whose permissions forbid printing is refused, as CUPS refuses it.
TEST_F(PageGeometry, PrintRestrictedPdfIsRefused) {
  dir.Write("page.ps", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 700 moveto (Secret) show showpage\n");
  ASSERT_TRUE(Generate(dir, {"gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
                             "-dPermissions=-3904", "-dEncryptionR=3", "-dKeyLength=128", "-o",
                             dir.File("secret.pdf"), dir.File("page.ps")}));
  HostRunResult r = Velm({"/O:out.ps", "secret.pdf"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("do not allow printing"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("secret.pdf"), std::string::npos) << r.err;
  r = RunVelmBinary({"/O:out.ps", "-"}, dir.path(), dir.Read("secret.pdf"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("do not allow printing it: standard input"), std::string::npos) << r.err;
  // The same page without restrictions prints.
  ASSERT_TRUE(Generate(dir, {"gs", "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o", dir.File("open.pdf"),
                             dir.File("page.ps")}));
  r = Velm({"/O:out.ps", "open.pdf"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The sheet's paper when no /PAPer is given: the system's, by the names
// enscript and psutils know; a name velm has no paper for gives Letter
// and a warning; a /PAPer anywhere wins.
TEST_F(PageGeometry, SystemPaper) {
  dir.Write("a.txt", "text\n");
  dir.Write("paperconf", "# the paper\n\nlegal\n");
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> args;
    const char* media;
    bool warns;
  };
  const std::string conf = "PAPERCONF=" + dir.File("paperconf");
  const Case cases[] = {
      {{"PAPERSIZE=a4"}, {}, "A4 595.27 841.89", false},
      {{"PAPERSIZE=Letter"}, {}, "Letter 612 792", false},
      {{"PAPERSIZE=LEGAL"}, {}, "Legal 612 1008", false},
      {{"PAPERSIZE=a5"}, {}, "Statement 396 612", false},
      {{"PAPERSIZE=b5"}, {}, "B5 498.90 708.66", false},
      {{"PAPERSIZE=tabloid"}, {}, "Tabloid 792 1224", false},
      {{"PAPERSIZE=11x17"}, {}, "Tabloid 792 1224", false},
      {{"PAPERSIZE=ledger"}, {}, "Tabloid 792 1224", false},
      {{"PAPERSIZE=a3"}, {}, "Letter 612 792", true},
      {{"PAPERSIZE=", conf}, {}, "Legal 612 1008", false},
      {{"PAPERSIZE=a4", conf}, {}, "A4 595.27 841.89", false},
      {{"PAPERSIZE=a4"}, {"/PAPer:B5"}, "B5 498.90 708.66", false},
      {{"PAPERSIZE=a3", "VELM=/PAP:LEGAL"}, {}, "Legal 612 1008", false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& e : c.env) trace += e + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args = c.args;
    args.push_back("/O:out.ps");
    args.push_back("a.txt");
    HostRunResult r = Velm(args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(dir.Read("out.ps").find(std::string("%%DocumentMedia: ") + c.media),
              std::string::npos);
    EXPECT_EQ(r.err.find("velm: the system's paper \"a3\"") != std::string::npos, c.warns) << r.err;
  }
  // Without either variable, /etc/papersize (a4 on the test machines).
  std::string system;
  std::ifstream("/etc/papersize") >> system;
  if (system == "a4") {
    HostRunResult r = Velm({"/O:out.ps", "a.txt"}, {"PAPERSIZE=", "PAPERCONF="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(dir.Read("out.ps").find("%%DocumentMedia: A4 "), std::string::npos);
  }
}

}  // namespace
}  // namespace velm::test
