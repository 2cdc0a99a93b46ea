// What a PDF page prints beyond its content stream, on the PDF route as a
// printer prints it: annotations by their flags and appearances, form
// fields by appearances made from their values, optional content by its
// print state; and pages that are not quite well-formed (a damaged
// content stream among several, a box without area, a crop box beyond the
// media box, no resources). Small documents made here show each case;
// Ghostscript and poppler read every output, qpdf checks it, and the
// PostScript route (pdftops) prints the same words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

std::string Stream(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

// A document of the objects (numbered from 1, the catalog first), with a
// cross-reference table that is right.
std::string Pdf(const std::vector<std::string>& objects) {
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    out += entry;
  }
  return out + "trailer << /Root 1 0 R /Size " + std::to_string(objects.size() + 1) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

constexpr const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
// Drawn by what must not print: the whole page black.
constexpr const char* kBlackout = "0 g 0 0 612 792 re f ";

// An appearance: its words and a black bar under them, or black
// throughout.
std::string Appearance(const std::string& words, bool blackout = false) {
  return Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /F1 4 "
      "0 R >> >>",
      std::string(blackout ? "0 g 0 0 200 40 re f " : "0 g 0 0 200 20 re f ") +
          "BT /F1 12 Tf 2 25 Td (" + words + ") Tj ET");
}

// A page of body words with annotations: objects 6 on are the
// annotations, then their appearances, the page's content and a free text
// without an appearance (one is made from its text). With `bare`, the same
// page without annotations.
std::string Annotated(bool bare) {
  struct Annotation {
    const char* entries;
    const char* words;
    bool prints;
  };
  const Annotation annotations[] = {
      {"/Subtype /Stamp /F 4", "Stamp charlie", true},
      {"/Subtype /FreeText /F 4 /DA (/Helv 12 Tf)", "Note delta", true},
      {"/Subtype /Stamp /F 36", "Noview golf", true},  // not on screen, printed
      {"/Subtype /Stamp /F 6", "Hidden echo", false},
      {"/Subtype /Stamp", "Screen foxtrot", false},  // no print flag
      {"/Subtype /Velmish /F 5", "Invisible papa", false},
      {"/Subtype /Stamp /F 4 /OC 5 0 R", "Layered kilo", false},
  };
  const int n = static_cast<int>(std::size(annotations));
  std::string refs;
  for (int i = 0; i < n; ++i) refs += std::to_string(6 + i) + " 0 R ";
  refs += std::to_string(7 + 2 * n) + " 0 R";  // a free text without appearance
  std::vector<std::string> o = {
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R] /D << /OFF [5 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
      ">> /Contents " +
          std::to_string(6 + 2 * n) + " 0 R" + (bare ? "" : " /Annots [" + refs + "]") + " >>",
      kFont, "<< /Type /OCG /Name (Off) >>"};
  for (int i = 0; i < n; ++i) {
    // What must not print would cover the page.
    const int y = 700 - 90 * i;
    const std::string rect = annotations[i].prints
                                 ? "72 " + std::to_string(y - 80) + " 472 " + std::to_string(y)
                                 : std::string("0 0 612 792");
    o.push_back(std::string("<< /Type /Annot ") + annotations[i].entries + " /Rect [" + rect +
                "] /AP << /N " + std::to_string(6 + n + i) + " 0 R >> >>");
  }
  for (const Annotation& a : annotations) o.push_back(Appearance(a.words, !a.prints));
  o.push_back(Stream("", "BT /F1 20 Tf 72 740 Td (Body words here) Tj ET"));
  o.push_back(
      "<< /Type /Annot /Subtype /FreeText /F 4 /Rect [300 20 600 100]"
      " /Contents (Typed romeo and more words to wrap) /DA (/Helv 14 Tf 0 g) >>");
  return Pdf(o);
}

// Content in layers: off by default, off for print, on; a form and an
// image drawn in the layer that is off.
std::string Layered(bool bare) {
  const std::string off = bare ? ""
                               : std::string("/OC /L1 BDC ") + kBlackout +
                                     "BT /F1 20 Tf 72 300 Td (Layer hotel) Tj ET EMC\n"
                                     "/OC /L2 BDC " +
                                     kBlackout +
                                     "BT /F1 20 Tf 72 250 Td (Layer india) Tj ET EMC\n"
                                     "/Hid Do q 612 0 0 792 0 0 cm /Img Do Q\n";
  const std::string on =
      bare ? ""
           : "/OC /L3 BDC 0 g 72 72 300 100 re f BT /F1 20 Tf 72 200 Td (Layer juliet) Tj ET EMC\n";
  return Pdf({
      "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [5 0 R 6 0 R 7 0 R]"
      " /D << /OFF [5 0 R] >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >>"
      " /Properties << /L1 5 0 R /L2 6 0 R /L3 7 0 R >> /XObject << /Hid 9 0 R /Img 10 0 R >> >>"
      " /Contents 8 0 R >>",
      kFont,
      "<< /Type /OCG /Name (Off by default) >>",
      "<< /Type /OCG /Name (Screen only) /Usage << /Print << /PrintState /OFF >> >> >>",
      "<< /Type /OCG /Name (On) >>",
      Stream("", "BT /F1 20 Tf 72 740 Td (Body words here) Tj ET\n" + off + on),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /OC 5 0 R"
             " /Resources << /Font << /F1 4 0 R >> >>",
             std::string(kBlackout) + "BT /F1 20 Tf 72 150 Td (Formed lima) Tj ET"),
      Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
             " /BitsPerComponent 8 /OC 5 0 R",
             std::string(1, '\0')),
  });
}

// A form to be given appearances: a text field without one, one whose
// appearance is stale, a combo box, a multi-line field, a list box.
std::string FormNeedingAppearances(bool bare) {
  const char* fields = "6 0 R 7 0 R 8 0 R 9 0 R 10 0 R";
  return Pdf({
      std::string("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [") + fields +
          "] /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font <<"
                  " /F1 4 0 R >> >> /Contents 5 0 R") +
          (bare ? "" : std::string(" /Annots [") + fields + "]") + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      Stream("", "BT /F1 20 Tf 72 740 Td (Form body) Tj ET"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /Rect [72 600 472 640]"
      " /V (Filled alpha) /DA (/Helv 24 Tf 0 0 1 rg) /MK << /BC [0 0 0] /BG [0 0 0] >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (stale) /F 4 /Rect [72 540 472 580]"
      " /V (Fresh bravo) /Q 1 /AP << /N 11 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (combo) /F 4 /Rect [72 500 272 520]"
      " /V (Option mike) /Opt [(Option mike) (Other)] /DA (/Helv 10 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /Ff 4096 /T (memo) /F 4 /Rect [72 380 272 480]"
      " /V (Several words wrapped inside the multi line box) /DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (list) /F 4 /Rect [300 380 472 480]"
      " /V (Second) /Opt [(First) (Second) (Third)] /DA (/Helv 12 Tf 0 g) >>",
      Appearance("Stale sierra", true),
  });
}

// A form with its appearances: shown as they are; a field without one gets
// it from the value its parent holds; a check box shows its state.
std::string FormWithAppearances(bool bare) {
  return Pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 9 0 R 10 0 R]"
      " /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font <<"
                  " /F1 4 0 R >> >> /Contents 5 0 R") +
          (bare ? "" : " /Annots [6 0 R 7 0 R 10 0 R]") + " >>",
      kFont,
      Stream("", "BT /F1 20 Tf 72 740 Td (Second form) Tj ET"),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (shown) /F 4 /Rect [72 600 472 640]"
      " /V (Value tango) /AP << /N 8 0 R >> >>",
      "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /F 4 /Rect [72 500 472 560]"
      " /MK << /BG [0 0 0] >> /DA (/Helv 0 Tf 1 g) >>",
      Appearance("Shown uniform"),
      "<< /FT /Tx /T (parent) /V (Generated lima) /Kids [7 0 R] /Q 2 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (check) /F 4 /Rect [72 300 172 400] /V /Yes"
      " /AS /Yes /AP << /N << /Yes 11 0 R /Off 12 0 R >> >> >>",
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 0 0 10 10 re f"),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 g 1 w 0 0 10 10 re S"),
  });
}

// Three content streams, the middle one not Flate data as it claims; a
// second page without resources.
std::string DamagedArray(bool) {
  // A zlib header, then bytes no inflater takes.
  static constexpr char kNotDeflated[] = "x\x9c\xff\x01 this is not deflated at all";
  return Pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >>"
      " >> /Contents [5 0 R 6 0 R 7 0 R] >>",
      kFont,
      Stream("", "BT /F1 20 Tf 72 720 Td (Before damage) Tj ET"),
      Stream("/Filter /FlateDecode", std::string(kNotDeflated, sizeof kNotDeflated - 1)),
      Stream("", "0 g 72 72 300 300 re f BT /F1 20 Tf 72 620 Td (After damage) Tj ET"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>",
      Stream("", "0 g 100 400 300 300 re f"),
  });
}

// A page whose box has no area, a page whose crop box reaches beyond its
// media box.
std::string OddBoxes(bool) {
  return Pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /Resources << /Font << /F1 4 0 R >> >>"
      " /Contents 6 0 R >>",
      kFont,
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [500 -100 900 300]"
      " /Resources << /Font << /F1 4 0 R >> >> /Contents 7 0 R >>",
      Stream("", "BT /F1 30 Tf 72 700 Td (Degenerate box words) Tj ET 0 g 100 100 300 300 re f"),
      Stream("", "0 g 0 0 612 792 re f 1 g BT /F1 30 Tf 510 100 Td (Crop) Tj ET"),
  });
}

class PdfAnnotations : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "needs velm";
    for (const char* p : {"gs", "qpdf", "pdftotext", "pdftoppm", "ps2pdf", "pdftops"})
      if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p;
  }
  std::string Text(const std::string& file) {
    return RunProgram({"pdftotext", dir_.File(file), "-"}, dir_.path()).out;
  }
  // The words Ghostscript draws.
  std::string GhostscriptText(const std::string& file) {
    return RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                       "-sOutputFile=-", dir_.File(file)},
                      dir_.path())
        .out;
  }
  // The dark pixels of the first sheet side at 36 dpi, as poppler draws
  // it; -1 when it refuses the document.
  int PopplerInk(const std::string& file, std::string& messages) {
    HostRunResult r = RunProgram(
        {"pdftoppm", "-gray", "-r", "36", "-f", "1", "-l", "1", dir_.File(file), dir_.File("ink")},
        dir_.path());
    messages = r.err;
    if (r.exitCode != 0) return -1;
    std::ifstream in(dir_.File("ink-1.pgm"), std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::string pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int dark = 0;
    for (unsigned char c : pixels) dark += c < 128;
    return dark;
  }
  int GhostscriptInk(const std::string& file, std::string& messages) {
    RasterResult r = RasterizeWithGhostscript(dir_.File(file), 36);
    messages = r.messages;
    if (!r.ok || r.pages.empty()) return -1;
    const Raster& p = r.pages.front();
    return p.InkInRect(0, 0, p.width * 2.0, p.height * 2.0, 36);
  }
  TempDir dir_;
};

bool Has(const std::string& text, const std::string& words) {
  return text.find(words) != std::string::npos;
}

// Every case 2 up: qpdf finds nothing wrong, Ghostscript and poppler draw
// it; the words that print are there and those that do not are not, for
// both; what prints adds ink over the same page without it, and nothing
// that must not print blacks out the page. The PostScript route prints
// the same words.
TEST_F(PdfAnnotations, PrintedAsAPrinterPrintsThem) {
  struct Case {
    const char* name;
    std::string (*make)(bool bare);
    std::vector<std::string> shown, hidden;
    // Words the PostScript route prints all the same (pdftops takes
    // neither a group's print usage nor the invisible flag), and words it
    // lacks (it makes no appearance for a field without one unless the
    // form asks for all).
    std::vector<std::string> postScriptShows;
    std::vector<std::string> postScriptLacks;
    bool addsInk = true;
    bool damaged = false;
  };
  const Case cases[] = {
      {"annotations",
       Annotated,
       {"Body words here", "Stamp charlie", "Note delta", "Noview golf", "Typed romeo"},
       {"Hidden echo", "Screen foxtrot", "Invisible papa", "Layered kilo"},
       {"Invisible papa"},
       {}},
      {"layers",
       Layered,
       {"Body words here", "Layer juliet"},
       {"Layer hotel", "Layer india", "Formed lima"},
       {"Layer india"},
       {}},
      {"form needing appearances",
       FormNeedingAppearances,
       {"Form body", "Filled alpha", "Fresh bravo", "Option mike", "Several words", "First",
        "Second", "Third"},
       {"Stale sierra"},
       {},
       {}},
      {"form with appearances",
       FormWithAppearances,
       {"Second form", "Shown uniform", "Generated lima"},
       {"Value tango"},
       {},
       {"Generated lima"}},
      {"damaged content array",
       DamagedArray,
       {"Before damage", "After damage"},
       {},
       {},
       {},
       false,
       true},
      {"odd boxes", OddBoxes, {"Degenerate box words", "Crop"}, {}, {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("in.pdf", c.make(false));
    dir_.Write("bare.pdf", c.make(true));
    HostRunResult r = RunVelmBinary({"/N:2", "/O:out.pdf", "in.pdf"}, dir_.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
    ASSERT_EQ(RunVelmBinary({"/N:2", "/O:bare-out.pdf", "bare.pdf"}, dir_.path()).exitCode, 0);
    HostRunResult check = RunProgram({"qpdf", "--check", dir_.File("out.pdf")}, dir_.path());
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;

    std::string gsMessages, popplerMessages, unused;
    const int gsInk = GhostscriptInk("out.pdf", gsMessages);
    const int popplerInk = PopplerInk("out.pdf", popplerMessages);
    EXPECT_GE(gsInk, 0) << gsMessages;
    EXPECT_GE(popplerInk, 0) << popplerMessages;
    if (!c.damaged) {
      EXPECT_EQ(popplerMessages, "");
    }
    // A landscape Letter sheet at 36 dpi: 396 x 306 pixels; a page blacked
    // out would be a third of it.
    constexpr int kSheet = 396 * 306;
    if (!c.hidden.empty()) {
      EXPECT_LT(gsInk, kSheet / 8);
      EXPECT_LT(popplerInk, kSheet / 8);
    }
    if (c.addsInk) {
      EXPECT_GT(gsInk, GhostscriptInk("bare-out.pdf", unused) + 200);
      EXPECT_GT(popplerInk, PopplerInk("bare-out.pdf", unused) + 200);
    }

    const std::string poppler = Text("out.pdf");
    const std::string gs = GhostscriptText("out.pdf");
    for (const std::string& w : c.shown) {
      EXPECT_TRUE(Has(poppler, w)) << w << "\n" << poppler;
      EXPECT_TRUE(Has(gs, w)) << w << "\n" << gs;
    }
    for (const std::string& w : c.hidden) {
      EXPECT_FALSE(Has(poppler, w)) << w;
      EXPECT_FALSE(Has(gs, w)) << w;
    }

    ASSERT_EQ(RunVelmBinary({"/N:2", "/O:out.ps", "in.pdf"}, dir_.path()).exitCode, 0);
    ASSERT_EQ(RunProgram({"ps2pdf", "out.ps", "ps.pdf"}, dir_.path()).exitCode, 0);
    const std::string viaPostScript = Text("ps.pdf");
    for (const std::string& w : c.shown) {
      if (std::find(c.postScriptLacks.begin(), c.postScriptLacks.end(), w) ==
          c.postScriptLacks.end()) {
        EXPECT_TRUE(Has(viaPostScript, w)) << w;
      }
    }
    for (const std::string& w : c.hidden) {
      if (std::find(c.postScriptShows.begin(), c.postScriptShows.end(), w) ==
          c.postScriptShows.end()) {
        EXPECT_FALSE(Has(viaPostScript, w)) << w;
      }
    }
  }
}

// A page box without area prints as a Letter page and a crop box is cut
// to the media box: the same ink as the PostScript route, which pdftops
// makes.
TEST_F(PdfAnnotations, OddBoxesInkAsThePostScriptRoute) {
  dir_.Write("in.pdf", OddBoxes(false));
  ASSERT_EQ(RunVelmBinary({"/N:2", "/O:out.pdf", "in.pdf"}, dir_.path()).exitCode, 0);
  ASSERT_EQ(RunVelmBinary({"/N:2", "/O:out.ps", "in.pdf"}, dir_.path()).exitCode, 0);
  RasterResult pdf = RasterizeWithGhostscript(dir_.File("out.pdf"), 36);
  RasterResult ps = RasterizeWithGhostscript(dir_.File("out.ps"), 36);
  ASSERT_TRUE(pdf.ok && ps.ok) << pdf.messages << ps.messages;
  ASSERT_EQ(pdf.pages.size(), 1u);
  ASSERT_EQ(ps.pages.size(), 1u);
  const Raster& a = pdf.pages[0];
  const Raster& b = ps.pages[0];
  const int inkA = a.InkInRect(0, 0, a.width * 2.0, a.height * 2.0, 36);
  const int inkB = b.InkInRect(0, 0, b.width * 2.0, b.height * 2.0, 36);
  EXPECT_NEAR(inkA, inkB, inkB / 20 + 50);
  EXPECT_GT(inkA, 396 * 306 / 5);  // the crop box's cell is black throughout
}

// A page without resources takes none of the sheet's: its text in a font
// it does not have is not drawn in the sheet's font. (Poppler looks for a
// form's missing font among the page's; Ghostscript draws such text in a
// font of its own, the document alone as well.)
TEST_F(PdfAnnotations, APageWithoutResourcesTakesNoneOfTheSheets) {
  dir_.Write("in.pdf",
             Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                  Stream("",
                         "0 g 100 100 200 200 re f BT /F1 20 Tf 72 700 Td "
                         "(Stray words) Tj ET")}));
  ASSERT_EQ(RunVelmBinary({"/N:2", "/O:out.pdf", "in.pdf"}, dir_.path()).exitCode, 0);
  EXPECT_FALSE(Has(Text("out.pdf"), "Stray"));
  ASSERT_EQ(RunVelmBinary({"/N:2", "/O:out.ps", "in.pdf"}, dir_.path()).exitCode, 0);
  ASSERT_EQ(RunProgram({"ps2pdf", "out.ps", "ps.pdf"}, dir_.path()).exitCode, 0);
  EXPECT_FALSE(Has(Text("ps.pdf"), "Stray"));
}

// A document of more pages than are read at once: qpdf reads the file
// afresh now and then, and the pages are found by their object numbers
// from a page list read without reading the pages. Each page's words and
// notes print once, in a booklet's order too (pages placed out of order,
// across readings); an appearance all pages share prints on each; entries
// a page takes from its tree's nodes (its resources) hold after each
// reading; a node counted as a page is found out and the tree read by
// qpdf.
std::string ManyPages(int pages, bool nested, bool onePageNode) {
  // 1 catalog, 2 root, 3 font, 4 the shared stamp's appearance, 5 and 6
  // the nodes (when nested), then five objects a page.
  const int first = 7;
  std::vector<std::string> objects(first - 1 + 5 * pages + (onePageNode ? 1 : 0));
  const std::string resources = "/Resources << /Font << /F1 3 0 R >> >>";
  std::string kids[3];
  for (int i = 0; i < pages; ++i) {
    const int b = first + 5 * i;
    const int parent = !nested ? 2 : i < pages / 2 ? 5 : 6;
    const std::string ref = std::to_string(b) + " 0 R";
    if (onePageNode && i == 0) {
      // The first page alone in a node: the root's count is its kids'.
      const int node = static_cast<int>(objects.size());
      objects[node - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [" + ref + "] /Count 1 >>";
      kids[0] += " " + std::to_string(node) + " 0 R";
    } else {
      kids[!nested ? 0 : i < pages / 2 ? 1 : 2] += " " + ref;
    }
    const std::string label = std::to_string(i + 1);
    objects[b - 1] = "<< /Type /Page /Parent " + std::to_string(parent) +
                     " 0 R /MediaBox [0 0 300 300]" + (nested ? "" : " " + resources) +
                     " /Contents " + std::to_string(b + 1) + " 0 R /Annots [" +
                     std::to_string(b + 2) + " 0 R " + std::to_string(b + 3) + " 0 R] >>";
    objects[b] = Stream("", "BT /F1 12 Tf 20 250 Td (Body" + label + "x) Tj ET");
    objects[b + 1] =
        "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [20 20 120 40] /AP << /N 4 0 R >> >>";
    objects[b + 2] = "<< /Type /Annot /Subtype /Text /F 4 /Rect [150 20 250 40] /AP << /N " +
                     std::to_string(b + 4) + " 0 R >> >>";
    objects[b + 3] = Stream(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 3 0 R >> "
        ">>",
        "BT /F1 10 Tf 2 5 Td (Note" + label + "y) Tj ET");
  }
  objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
  const int topKids = nested ? 2 : pages;
  objects[1] = "<< /Type /Pages /Kids [" + (nested ? std::string(" 5 0 R 6 0 R") : kids[0]) +
               " ] /Count " + std::to_string(topKids) + (nested ? " " + resources : "") + " >>";
  objects[2] = kFont;
  objects[3] = Stream(
      "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 3 0 R >> >>",
      "BT /F1 10 Tf 2 5 Td (Stampz) Tj ET");
  objects[4] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids[1] + " ] /Count " +
               std::to_string(pages / 2) + " >>";
  objects[5] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids[2] + " ] /Count " +
               std::to_string(pages - pages / 2) + " >>";
  // The nested root's count is its pages'.
  if (nested) {
    const std::size_t at = objects[1].find("/Count 2");
    objects[1].replace(at, 8, "/Count " + std::to_string(pages));
  }
  return Pdf(objects);
}

TEST_F(PdfAnnotations, ManyPagesPrintEachOnceAcrossReadings) {
  struct Case {
    const char* name;
    bool nested, onePageNode;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"flat, 4 up", false, false, {"/N:4"}},
      {"flat, booklet", false, false, {"/N:2", "/Booklet"}},
      {"nested, resources from the root, booklet", true, false, {"/N:2", "/Booklet"}},
      {"a node counted as a page", false, true, {"/N:4"}},
  };
  constexpr int kPages = 700;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("in.pdf", ManyPages(kPages, c.nested, c.onePageNode));
    std::vector<std::string> args = c.switches;
    args.push_back("/O:out.pdf");
    args.push_back("in.pdf");
    HostRunResult r = RunVelmBinary(args, dir_.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    HostRunResult check = RunProgram({"qpdf", "--check", dir_.File("out.pdf")}, dir_.path());
    EXPECT_EQ(check.exitCode, 0) << check.out;
    const std::string text = Text("out.pdf");
    auto count = [&](const std::string& word) {
      int n = 0;
      for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
      return n;
    };
    int wrong = 0;
    for (int i = 1; i <= kPages && wrong < 5; ++i) {
      const std::string label = std::to_string(i);
      const bool once = count("Body" + label + "x") == 1 && count("Note" + label + "y") == 1;
      if (!once) ++wrong;
      EXPECT_TRUE(once) << "page " << i;
    }
    EXPECT_EQ(count("Stampz"), kPages);
  }
}

// A document of no pages reads as one: the run decides what to do with it.
TEST_F(PdfAnnotations, NoPagesIsNoCrash) {
  dir_.Write("in.pdf",
             Pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"}));
  HostRunResult r = RunVelmBinary({"/N:2", "/O:out.pdf", "in.pdf"}, dir_.path());
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.err;
  EXPECT_EQ(r.err.find("Could not read PDF"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace velm::test
