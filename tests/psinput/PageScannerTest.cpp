#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "psinput/PageScanner.h"
#include "psinput/ScanLine.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/JobContext.h"

namespace velm {
using test::JobContext;
namespace {

// One input file, opened as the job driver leaves it for the scan.
struct ScanRig {
  SimulatedDos dos;
  JobContext rc{dos};
  std::string content;

  ScanRig(std::string text, InputKind mode, int pagesFrom = 1, int pagesTo = 0)
      : content(std::move(text)) {
    dos.AddFile("C:\\IN.PS", content);
    rc.derived.gridColumns = 2;
    rc.derived.gridRows = 2;
    rc.derived.cellsPerSheet = 4;
    rc.switches.SetValue1(Sw::Pages, static_cast<int16_t>(pagesFrom));
    rc.switches.SetValue2(Sw::Pages, static_cast<int16_t>(pagesTo));
    rc.input.Open(rc, "C:\\IN.PS");
    rc.job.inputKind = mode;
    rc.job.psInput = true;
  }
  // Runs the scan; the fatal message when it ended the run, else "".
  std::string Scan() {
    std::size_t before = dos.Transcript().size();
    try {
      ScanPostScriptPages(rc);
    } catch (const RunEnded&) {
      std::string t = dos.Transcript().substr(before);
      std::size_t at = t.find("VELM: ");
      return at == std::string::npos ? t : t.substr(at + 6, t.find('\a', at) - at - 6);
    }
    return "";
  }
  // The bytes of a range of positions (exclusive end).
  std::string Bytes(Pos from, Pos to) const {
    if (from < 1) from = 1;
    if (to <= from) return "";
    return content.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from));
  }
};

std::string DscPage(int n) {
  std::string s = std::to_string(n);
  return "%%Page: " + s + " " + s + "\n(" + s + ") p showpage\n%%PageTrailer\n";
}

const std::string kDscPrologue = "%!PS-Adobe-3.0\n%%Pages: 5\n%%EndComments\n/p {pop} def\n";
const std::string kDscTrailer = "%%Trailer\n%%EOF\n";

std::string DscPages(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) s += DscPage(i);
  return s;
}

std::string Lines(int count, const std::string& line) {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

// A GEM (VP2) document whose creator line is line `creatorLine`; its pages
// carry both the GEM markers and DSC page comments.
std::string GemDocument(int creatorLine) {
  return "%!PS-Adobe-2.0\n" + Lines(creatorLine - 2, "%%Title: gem\n") +
         "%%Creator: GEM VDI\n%%EndComments\n"
         "/svobj save def\n(setup) pop\n"
         "%%Page: 1 1\n/svobj save def\n%Begin page 1\n(1) pop\nsvobj restore\n"
         "%%Page: 2 2\n/svobj save def\n%Begin page 2\n(2) pop\nsvobj restore\n"
         "%%Page: 3 3\n/svobj save def\n%Begin page 3\nshowpage\n";
}

std::string PscriptDocument(const std::string& beforeSs) {
  return "%!PS-Adobe-3.0\n%%Creator: Windows PSCRIPT\n%%EndComments\n/SS {save} def\n" + beforeSs +
         "CLASS\n"
         "SS\n(1) show\n"
         "EJ RS SS\n(2) show\n"
         "EJ RS XSS SS\n"
         " SS\n(3) show\n%%Trailer\n";
}

std::string Wp5Document(const std::string& extraFirstLines) {
  return "%!PS-Adobe-2.0\n" + extraFirstLines +
         "/WPDict 120 dict def\n"
         "wpdict begin\n/_bp {save} def _ed\nend\n"
         "wpdict begin\n"
         "_ed\n"
         "1 _bp\n(1) show\n"
         "x\x01 _bp\n(2) show\n"
         "_ed\nend\n";
}

struct ScanCase {
  const char* name;
  std::string content;
  InputKind mode;
  int pagesFrom, pagesTo;
  // Expected: the prologue, every page and the trailer (to the end of the
  // file) as bytes, and the kind after the scan; or the fatal message.
  std::string prologue;
  std::vector<std::string> pages;
  std::string trailer;
  InputKind kind;
  std::string error;
};

std::vector<ScanCase> ScanCases() {
  const std::string dsc5 = kDscPrologue + DscPages(5) + kDscTrailer;
  const std::string gem10 = GemDocument(10);
  const std::string gem11 = GemDocument(11);
  const std::string vp2Prologue = gem10.substr(0, gem10.find("/svobj save def\n%Begin"));
  auto gemPage = [](int n) {
    std::string s = std::to_string(n), next = std::to_string(n + 1);
    return "/svobj save def\n%Begin page " + s + "\n(" + s +
           ") pop\nsvobj restore\n%%Page: " + next + " " + next + "\n";
  };
  auto gemDscPage = [](int n) {
    std::string s = std::to_string(n);
    return "%%Page: " + s + " " + s + "\n/svobj save def\n%Begin page " + s + "\n(" + s +
           ") pop\nsvobj restore\n";
  };
  const std::string pscript = PscriptDocument("");
  const std::string pscriptProl = pscript.substr(0, pscript.find("SS\n(1)"));
  const std::string lastLine = kDscPrologue + DscPages(2) + "%%Page: 3 3";
  const std::string ps1 = "%!PS\n%%Page: 1 1\nline\n";
  const std::string nestedPage =
      "%%Page: 2 2\n%%BeginDocument: pic.eps\n%!PS-Adobe-3.0 EPSF-3.0\n%%Page: 1 1\n"
      "%%BeginDocument: inner.eps\n%%Page: 1 1\n%%EndDocument\n0 0 moveto\n%%Trailer\n"
      "%%EndDocument\n(2) p showpage\n";
  const std::string binary = std::string("\n%%Page: 9 9\n\x04\x04%%Trailer\n\0\xff", 27);
  const std::string binaryPage = "%%Page: 1 1\n%%BeginBinary: " + std::to_string(binary.size()) +
                                 "\n" + binary + "\n%%EndBinary\nshowpage\n";
  const std::string linesPage =
      "%%Page: 1 1\n%%BeginData: 3 Hex Lines\n%%Page: 7 7\n%%Trailer\n%%Page: 8 8\n%%EndData\n"
      "showpage\n";
  const std::string pscriptEnded =
      "%!PS-Adobe-3.0\n%%Creator: Windows PSCRIPT\n%%EndComments\n"
      "/SS {save} def\nSS\n(1) show\nEJ RS SS\n(2) show\nEJ RS\n";
  const std::string gemEnded =
      gem10.substr(0, gem10.find("%%Page: 3 3")) +
      "%%Page: 3 3\n/svobj save def\n%Begin page 3\n(3) pop\nsvobj restore\n";
  auto kDscPrologueWith = [](const std::string& line) {
    return "%!PS-Adobe-3.0\n" + line + "\n%%Pages: 5\n%%EndComments\n/p {pop} def\n";
  };
  const std::string imageMagick =
      kDscPrologueWith("%%Creator: ImageMagick") + DscPage(1) + DscPage(2) + kDscTrailer;
  const std::string crOnly =
      "%!PS-Adobe-3.0\r%%EndComments\r%%Page: 1 1\r(1) show\r%%Page: 2 2\r(2) show\r%%Trailer\r";

  return {
      {"DscWithTrailer",
       dsc5,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1), DscPage(2), DscPage(3), DscPage(4), DscPage(5)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      // Page 3 ends where page 4, outside the range, begins.
      {"DscPageRange",
       dsc5,
       InputKind::PS,
       2,
       3,
       kDscPrologue,
       {DscPage(2), DscPage(3)},
       kDscTrailer,
       InputKind::PS,
       ""},
      // Without a trailer comment the last page runs to the end: its last
      // line is not taken for a trailer.
      {"DscWithoutTrailer",
       kDscPrologue + DscPages(5),
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1), DscPage(2), DscPage(3), DscPage(4), DscPage(5)},
       "",
       InputKind::Automatic,
       ""},
      {"DscOneLineLastPageWithoutTrailer",
       kDscPrologue + DscPage(1) + "%%Page: 2 2\n(2) p showpage\n",
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1), "%%Page: 2 2\n(2) p showpage\n"},
       "",
       InputKind::Automatic,
       ""},
      {"RangeBeyondTheLastPage",
       dsc5,
       InputKind::Automatic,
       6,
       0,
       "",
       {},
       "",
       InputKind::Automatic,
       "PostScript page boundaries not recognized."},
      // Three GEM page starts: two pages, the third start begins the trailer.
      {"GemCreatorOnLine10",
       gem10,
       InputKind::Automatic,
       1,
       0,
       vp2Prologue,
       {gemPage(1), gemPage(2)},
       "/svobj save def\n%Begin page 3\nshowpage\n",
       InputKind::VP2,
       ""},
      {"GemCreatorOnLine11",
       gem11,
       InputKind::Automatic,
       1,
       0,
       gem11.substr(0, gem11.find("%%Page: 1 1")),
       {gemDscPage(1), gemDscPage(2), "%%Page: 3 3\n/svobj save def\n%Begin page 3\nshowpage\n"},
       "",
       InputKind::Automatic,
       ""},
      // "CLASS" and "XSS" merely contain SS; " SS" and "EJ RS SS" start pages.
      {"PscriptThenSs",
       pscript,
       InputKind::Automatic,
       1,
       0,
       pscriptProl,
       {"SS\n(1) show\nEJ RS ", "SS\n(2) show\nEJ RS XSS SS\n "},
       "SS\n(3) show\n%%Trailer\n",
       InputKind::Windows,
       ""},
      // Five characters are short enough; "ABC SS" with six is not.
      {"PscriptShortLines",
       "%!PS-Adobe-3.0\n%%Creator: Windows PSCRIPT\n%%EndComments\n/SS {save} def\n"
       "ABC SS\nAB SS\n(1) show\nEJ RS SS\n(2) show\n%%Trailer\n",
       InputKind::Automatic,
       1,
       0,
       "%!PS-Adobe-3.0\n%%Creator: Windows PSCRIPT\n%%EndComments\n/SS {save} def\nABC SS\nAB ",
       {"SS\n(1) show\nEJ RS "},
       "SS\n(2) show\n%%Trailer\n",
       InputKind::Windows,
       ""},
      // A page comment between clears the driver mark: the DSC rules stay.
      {"PscriptPageCommentBetween",
       PscriptDocument("%%Page: 1 1\n"),
       InputKind::Automatic,
       1,
       0,
       pscriptProl.substr(0, pscriptProl.size() - 6),
       {"%%Page: 1 1\nCLASS\nSS\n(1) show\nEJ RS SS\n(2) show\nEJ RS XSS SS\n SS\n(3) show\n"},
       "%%Trailer\n",
       InputKind::Automatic,
       ""},
      // The WP5 prologue ends with the second "wpdict begin"; "_ed" counts
      // only after a page. The control byte before the second "_bp" makes
      // that page start one byte early.
      {"WpdictOnLine2",
       Wp5Document(""),
       InputKind::Automatic,
       1,
       0,
       "%!PS-Adobe-2.0\n/WPDict 120 dict def\nwpdict begin\n/_bp {save} def _ed\nend\n"
       "wpdict begin\n_ed\n1 ",
       {"_bp\n(1) show\nx\x01", " _bp\n(2) show\n"},
       "_ed\nend\n",
       InputKind::WP5,
       ""},
      {"WpdictOnLine3",
       Wp5Document("%%Title: t\n"),
       InputKind::Automatic,
       1,
       0,
       "",
       {},
       "",
       InputKind::Automatic,
       "PostScript page boundaries not recognized."},
      {"MwMarkers",
       "%!PS\nmd begin\npsp sfl\n(1) show pe\n(2) show\npe pse\nend\n",
       InputKind::MW,
       1,
       0,
       "%!PS\nmd begin\npsp sfl\n",
       {"(1) show pe", "\n(2) show\npe "},
       "pse\nend\n",
       InputKind::MW,
       ""},
      // One page of every byte, also when the file ends in a line feed.
      {"Ps1", ps1, InputKind::PS1, 1, 0, "", {ps1}, "", InputKind::PS1, ""},
      {"Ps1WithoutFinalLineEnd",
       "%!PS\nshowpage",
       InputKind::PS1,
       1,
       0,
       "",
       {"%!PS\nshowpage"},
       "",
       InputKind::PS1,
       ""},
      // A printer job language header around it is not part of the page.
      {"Ps1WithJobLanguage",
       "\x1b%-12345X@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS\nshowpage\n\x1b%-12345X@PJL EOJ\r\n",
       InputKind::PS1,
       1,
       0,
       "",
       {"%!PS\nshowpage\n"},
       "",
       InputKind::PS1,
       ""},
      // A page comment on a last line without line end is not seen.
      {"MarkerOnLastLineWithoutLineEnd",
       lastLine,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1), "%%Page: 2 2\n(2) p showpage\n%%PageTrailer\n%%Page: 3 3"},
       "",
       InputKind::Automatic,
       ""},
      // A control byte before a page comment belongs to its line: the page
      // begins with it.
      {"ControlByteBeforePageComment",
       kDscPrologue + DscPage(1) + "\x01" + DscPage(2) + kDscTrailer,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1), "\x01" + DscPage(2)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      // An embedded document's page and trailer comments are its own.
      {"NestedDocument",
       kDscPrologue + DscPage(1) + nestedPage + DscPage(3) + kDscTrailer,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1), nestedPage, DscPage(3)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      // One that is never ended hides nothing: the file is taken as if it
      // had no embedded document.
      {"EmbeddedDocumentNeverEnded",
       kDscPrologue + DscPage(1) + "%%BeginDocument: x.eps\n" + DscPage(2) + kDscTrailer,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {DscPage(1) + "%%BeginDocument: x.eps\n", DscPage(2)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      // Counted data is passed over: what it holds is never a marker.
      {"BinaryData",
       kDscPrologue + binaryPage + DscPage(2) + kDscTrailer,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {binaryPage, DscPage(2)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      {"DataCountedInLines",
       kDscPrologue + linesPage + DscPage(2) + kDscTrailer,
       InputKind::Automatic,
       1,
       0,
       kDscPrologue,
       {linesPage, DscPage(2)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      // Without a page start after the last page, a last page that ends as
      // every page does stays a page.
      {"PscriptLastPageEnded",
       pscriptEnded,
       InputKind::Automatic,
       1,
       0,
       pscriptEnded.substr(0, pscriptEnded.find("SS\n(1)")),
       {"SS\n(1) show\nEJ RS ", "SS\n(2) show\nEJ RS\n"},
       "",
       InputKind::Windows,
       ""},
      {"GemLastPageEnded",
       gemEnded,
       InputKind::Automatic,
       1,
       0,
       vp2Prologue,
       {gemPage(1), gemPage(2), "/svobj save def\n%Begin page 3\n(3) pop\nsvobj restore\n"},
       "",
       InputKind::VP2,
       ""},
      // A /Pages range that leaves out the first page finds the later ones.
      {"MwRangeAfterTheFirstPage",
       "%!PS\nmd begin\npsp sfl\n(1) show pe\n(2) show pe\n(3) show\npe pse\nend\n",
       InputKind::MW,
       2,
       0,
       "%!PS\nmd begin\npsp sfl\n",
       {"\n(2) show pe", "\n(3) show\npe "},
       "pse\nend\n",
       InputKind::MW,
       ""},
      // The generator's name is a word: ImageMagick is not GEM. An explicit
      // /Mode is never overridden.
      {"GemInsideAWord",
       imageMagick,
       InputKind::Automatic,
       1,
       0,
       kDscPrologueWith("%%Creator: ImageMagick"),
       {DscPage(1), DscPage(2)},
       kDscTrailer,
       InputKind::Automatic,
       ""},
      {"GemUnderModePs",
       gem10,
       InputKind::PS,
       1,
       0,
       gem10.substr(0, gem10.find("%%Page: 1 1")),
       {gemDscPage(1), gemDscPage(2), "%%Page: 3 3\n/svobj save def\n%Begin page 3\nshowpage\n"},
       "",
       InputKind::PS,
       ""},
      {"WpdictUnderModePs",
       Wp5Document(""),
       InputKind::PS,
       1,
       0,
       "",
       {},
       "",
       InputKind::PS,
       "PostScript page boundaries not recognized."},
      // Lines that end with a carriage return alone.
      {"CarriageReturnLines",
       crOnly,
       InputKind::Automatic,
       1,
       0,
       "%!PS-Adobe-3.0\r%%EndComments\r",
       {"%%Page: 1 1\r(1) show\r", "%%Page: 2 2\r(2) show\r"},
       "%%Trailer\r",
       InputKind::Automatic,
       ""},
  };
}

TEST(PageScanner, FindsProloguePagesAndTrailerPerGenerator) {
  for (const ScanCase& c : ScanCases()) {
    SCOPED_TRACE(c.name);
    ScanRig rig(c.content, c.mode, c.pagesFrom, c.pagesTo);
    std::string error = rig.Scan();
    EXPECT_EQ(error, c.error);
    if (!c.error.empty()) continue;
    const PageTable& t = rig.rc.pages;
    EXPECT_EQ(rig.Bytes(t.documentStart, t.prologueEnd), c.prologue);
    ASSERT_EQ(t.count, static_cast<int>(c.pages.size()));
    for (int k = 1; k <= t.count; ++k)
      EXPECT_EQ(rig.Bytes(t[k].start, t[k].end), c.pages[k - 1]) << "page " << k;
    EXPECT_EQ(rig.Bytes(t.trailerStart, t.documentEnd), c.trailer);
    if (c.content.find("\x1b%-12345X") == std::string::npos) {
      EXPECT_EQ(t.documentEnd, static_cast<Pos>(c.content.size()) + 1);
    }
    EXPECT_EQ(rig.rc.job.inputKind, c.kind);
  }
}

TEST(PageScanner, HoldsAtMost1024Pages) {
  {
    ScanRig rig(kDscPrologue + DscPages(1024) + kDscTrailer, InputKind::Automatic);
    EXPECT_EQ(rig.Scan(), "");
    EXPECT_EQ(rig.rc.pages.count, 1024);
    EXPECT_EQ(rig.Bytes(rig.rc.pages[1024].start, rig.rc.pages[1024].end), DscPage(1024));
  }
  {
    ScanRig rig(kDscPrologue + DscPages(1025) + kDscTrailer, InputKind::Automatic);
    EXPECT_EQ(rig.Scan(), "Too many pages.");
  }
  {
    // Pages outside the range take no room in the table.
    ScanRig rig(kDscPrologue + DscPages(1100) + kDscTrailer, InputKind::Automatic, 101, 0);
    EXPECT_EQ(rig.Scan(), "");
    EXPECT_EQ(rig.rc.pages.count, 1000);
  }
}

TEST(PageScanner, ReleasesThePageRangeForLaterFiles) {
  ScanRig rig(kDscPrologue + DscPages(5) + kDscTrailer, InputKind::Automatic, 2, 3);
  rig.Scan();
  EXPECT_FALSE(rig.rc.switches.On(Sw::Pages));
  EXPECT_EQ(rig.rc.switches.Value1(Sw::Pages), 1);
  EXPECT_EQ(rig.rc.switches.Value2(Sw::Pages), 0);
  EXPECT_EQ(rig.rc.job.vpageOffset, 1);
  EXPECT_EQ(rig.rc.job.vpageTotal, 3);
}

// Filler lines that no rule takes for a marker: plain text, "%" comments,
// empty lines, lines over 255 characters, tabs, carriage returns, control
// codes and byte 26, ended by line feeds or form feeds.
std::string FillerLines(std::mt19937& gen, int count) {
  const char specials[] = "\t\r\x1a\x01\xe9";
  std::string s;
  for (int n = 0; n < count; ++n) {
    int length = static_cast<int>(gen() % 60 == 0 ? 300 : gen() % 90);
    switch (gen() % 8) {
      case 0:
        s += "% ";
        break;
      case 1:
        s += "%%BeginResource: x";
        break;
      case 2:
        s.push_back(specials[gen() % (sizeof specials - 1)]);
        break;
      default:
        break;
    }
    for (int i = 0; i < length; ++i)
      s.push_back(gen() % 25 == 0 ? specials[gen() % (sizeof specials - 1)]
                                  : "abcdefxyz ()/0123456789"[gen() % 23]);
    s.push_back(gen() % 20 == 0 ? '\f' : '\n');
  }
  return s;
}

// A document over several blocks: pages, prologue and trailer exactly where
// their comments are, and the progress of the scan shown every 64 lines
// with the share of the file before the line just read.
TEST(PageScanner, DocumentOverSeveralBlocks) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 gen(seed);
    const std::string prologue =
        "%!PS-Adobe-3.0\n%%Creator: test\n%%EndComments\n" + FillerLines(gen, 40);
    std::vector<std::string> pages;
    for (int k = 1; k <= 80; ++k) {
      std::string n = std::to_string(k);
      int lines = 20 + static_cast<int>(gen() % 80);
      pages.push_back("%%Page: " + n + " " + n + "\n" + FillerLines(gen, lines));
    }
    const std::string trailer = "%%Trailer\n" + FillerLines(gen, 5);
    std::string content = prologue;
    for (const std::string& page : pages) content += page;
    content += trailer;
    ASSERT_GT(content.size(), 3u * InputReader::kBufferSize);

    ScanRig rig(content, InputKind::Automatic);
    std::size_t before = rig.dos.Transcript().size();
    ASSERT_EQ(rig.Scan(), "");
    const PageTable& t = rig.rc.pages;
    EXPECT_EQ(rig.Bytes(1, t.prologueEnd), prologue);
    ASSERT_EQ(t.count, static_cast<int>(pages.size()));
    for (int k = 1; k <= t.count; ++k)
      EXPECT_EQ(rig.Bytes(t[k].start, t[k].end), pages[static_cast<std::size_t>(k - 1)])
          << "page " << k;
    EXPECT_EQ(rig.Bytes(t.trailerStart, static_cast<Pos>(content.size()) + 1), trailer);

    // What the progress line should have shown: nothing at first, the share
    // at every 64th line, 100 % at the end.
    std::vector<std::string> expected = {""};
    JobContext reference(rig.dos);
    reference.input.Open(reference, "C:\\IN.PS");
    std::string line;
    for (int64_t n = 1; !reference.input.atEnd(); ++n) {
      reference.input.ReadLine(reference, line);
      if (n % 64 != 0) continue;
      int64_t percent = reference.input.lineStart() * 100 / static_cast<Pos>(content.size());
      expected.push_back(percent == 0 ? "" : " (" + std::to_string(percent) + "%)");
    }
    expected.push_back(" (100%)");
    std::vector<std::string> shown;
    const std::string transcript = rig.dos.Transcript().substr(before);
    for (std::size_t at = transcript.find("Prescanning"); at != std::string::npos;
         at = transcript.find("Prescanning", at + 1)) {
      std::size_t from = at + 11;
      shown.push_back(transcript.substr(from, transcript.find("\x1b[K", from) - from));
    }
    EXPECT_EQ(shown, expected);
  }
}

// The scan's line reader must hand out exactly the lines, line starts and
// positions of InputReader::ReadLine, across block boundaries, long lines,
// control bytes and end-of-file marks.
TEST(PageScanner, LineReaderAgreesWithTheInputReader) {
  const char alphabet[] = "abcXYZ %:_\t\t\r\n\n\f\x1a\x04\x01\xe9";
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 gen(seed);
    std::string content;
    std::size_t size = 1000 + gen() % 5000;
    while (content.size() < size) {
      if (gen() % 40 == 0) content.append(300 + gen() % 400, 'q');  // a line over 255
      content.push_back(alphabet[gen() % (sizeof alphabet - 1)]);
    }
    for (bool upcase : {false, true}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << (upcase ? " upcase" : ""));
      SimulatedDos dos;
      dos.AddFile("C:\\IN.PS", content);
      JobContext fast(dos), reference(dos);
      fast.input.Open(fast, "C:\\IN.PS");
      reference.input.Open(reference, "C:\\IN.PS");
      ScanLine line;
      std::string expected;
      for (int n = 0; !reference.input.atEnd(); ++n) {
        reference.input.ReadLine(reference, expected);
        if (upcase)
          for (char& ch : expected)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
        ReadScanLine(fast, line, upcase);
        ASSERT_EQ(std::string(line.View()), expected) << "line " << n;
        ASSERT_EQ(fast.input.lineStart(), reference.input.lineStart()) << "line " << n;
        ASSERT_EQ(fast.input.position(), reference.input.position()) << "line " << n;
        ASSERT_EQ(fast.input.atEnd(), reference.input.atEnd()) << "line " << n;
      }
    }
  }
}

// The copies read a document's parts as they are only where the scan saw
// every byte and no byte 4 among them: a byte 4 wherever a line reader
// meets it (a comment, a line passed over in bulk or one at a time, a line
// of a carriage-return file, the last line), counted data passed over
// unread, and a file taken as one page unscanned all clear it.
TEST(PageScanner, KnowsWhetherTheDocumentHoldsAByte4) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "(line " + std::to_string(i) + ") s\n";
  const std::string head = "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n";
  const std::string pages = DscPage(1) + body + DscPage(2);
  struct Case {
    const char* name;
    std::string content;
    InputKind mode;
    bool noByte4;
  };
  // A byte 4 that is the first byte of the reader's second block, inside a
  // line that began in the first.
  std::string acrossBlocks = head + pages;
  const std::size_t block = InputReader::kBufferSize;
  while (acrossBlocks.size() <= block + 100) acrossBlocks += body;
  while (acrossBlocks[block - 1] == '\n' || acrossBlocks[block] == '\n')
    acrossBlocks.insert(acrossBlocks.rfind('(', block - 2) + 1, "x");
  acrossBlocks[block] = '\x04';
  const std::vector<Case> cases = {
      {"Plain", head + pages + "%%Trailer\n", InputKind::Automatic, true},
      {"FirstInABlock", acrossBlocks, InputKind::Automatic, false},
      {"InAComment", head + "%%Title: a\x04" "b\n" + pages, InputKind::Automatic, false},
      {"InALinePassedOverInBulk", head + pages + body.substr(0, 500) + "x\x04y\n" + body,
       InputKind::Automatic, false},
      {"InTheSecondLine", "%!PS-Adobe-3.0\nab\x04\n%%Page: 1 1\nshowpage\n", InputKind::Automatic,
       false},
      {"AfterAPscriptCreator",
       "%!PS-Adobe-3.0\n%%Creator: PSCRIPT\n%%Page: 1 1\nabc\x04" "def\nshowpage\n",
       InputKind::Automatic, false},
      {"OnTheLastLineWithoutItsEnd", head + pages + "showpage\x04", InputKind::Automatic, false},
      {"CarriageReturnLines", "%!PS-Adobe-3.0\r%%Page: 1 1\rab\x04\rshowpage\r",
       InputKind::Automatic, false},
      {"CarriageReturnLinesWithout", "%!PS-Adobe-3.0\r%%Page: 1 1\rab\rshowpage\r",
       InputKind::Automatic, true},
      {"CountedData", head + DscPage(1) + "%%BeginData: 3 Binary Bytes\nabc\n%%EndData\n" + pages,
       InputKind::Automatic, false},
      {"ATrailingByte4IsNoPartOfTheDocument", head + pages + "\x04", InputKind::Automatic, false},
      {"OnePageUnscanned", head + pages, InputKind::PS1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanRig rig(c.content, c.mode);
    ASSERT_EQ(rig.Scan(), "");
    EXPECT_EQ(rig.rc.pages.noByte4, c.noByte4);
  }
}

}  // namespace
}  // namespace velm
