/*
 * Checks the PostScript written around virtual pages: sheet and cell placement, borders, headers,
 * fonts and the matrix for pages of existing documents. Most tests run the whole program on a
 * simulated system and compare slices of the printer output line by line, so blanks and number
 * formats count too. Composer instead prepares a run's state by hand and calls StartVirtualPage
 * directly, which lets a test choose the cell and look at the state afterwards. The final test
 * hands real output to Ghostscript, which checks that it renders and not what it looks like.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compose/SheetGeometry.h"
#include "compose/VirtualPage.h"
#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "support/HostRun.h"
#include "support/JobContext.h"
#include "support/SimRun.h"

namespace velm {
using test::JobContext;
namespace {

using test::OutputLines;
using Lines = std::vector<std::string>;

// 1 March 1994 09:05.
constexpr uint32_t kMarch1994 = 0x1C6148A0u;

// Runs the program on one text file and returns the lines written to PRN.
Lines RunText(std::string_view switches, std::string_view text,
              std::string_view path = "C:\\A.TXT") {
  SimulatedDos dos;
  // The fixed time stamp keeps the date in the sheet header the same on every run.
  dos.AddFile(path, text, attr::kArchive, kMarch1994);
  auto r = test::RunOnSim(dos, std::string(switches) + " " + std::string(path));
  EXPECT_EQ(r.exitCode, 0) << r.console;
  return OutputLines(r.output);
}

// Wants the whole line to be equal. A miss is recorded without stopping the test and gives
// lines.size(), so a caller has to check the result before using it as an index.
std::size_t IndexOf(const Lines& lines, std::string_view line, std::size_t from = 0) {
  for (std::size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line) return i;
  ADD_FAILURE() << "missing line: " << line;
  return lines.size();
}

// The lines strictly between the first line that begins with `after` and
// the next line equal to `until` (that one included when asked).
Lines Between(const Lines& lines, std::string_view after, std::string_view until,
              bool includeUntil = false) {
  // The start is matched by prefix and the end by the whole line, so callers can name a long cell
  // line by its first numbers.
  Lines out;
  std::size_t i = 0;
  while (i < lines.size() && lines[i].compare(0, after.size(), after) != 0) ++i;
  // The increment steps over the start line itself. If no start was found, i is already past the
  // end, the loop does not run and the failure below is reported.
  for (++i; i < lines.size(); ++i) {
    if (lines[i] == until) {
      if (includeUntil) out.push_back(lines[i]);
      return out;
    }
    out.push_back(lines[i]);
  }
  ADD_FAILURE() << "no section from " << after << " to " << until;
  // The lines gathered so far are still returned, so the caller's comparison can print them beside
  // the expected ones.
  return out;
}

Lines Matching(const Lines& lines, std::string_view part) {
  Lines out;
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

// The cell scales of a Letter sheet 4 up, 252 / 612 and 342 / 792, rounded to four places.
const std::string kCellScale = " 0.4118 0.4318 scale";

// Both headers are padded to a fixed width, counted before backslashes are doubled. Sheet header:
// 18 characters of path, 30 blanks and 15 of date make the 63 of pheaderWidth. Page header: 6 for
// "File: ", 18 of path, 49 blanks and 7 for "Page: 1" make the 80 columns.
TEST(VirtualPage, FirstPageOfALetterFourUpSheet) {
  Lines lines = RunText("/N:4", "x\r\n", "C:\\DOCS\\README.TXT");
  std::size_t at = IndexOf(lines, "%%Page: VELM-1 1");
  // Ends the test when the page comment is missing, since IndexOf then returned the end of the
  // list.
  ASSERT_LE(at + 17, lines.size());
  const Lines expected = {
      "%%Page: VELM-1 1",
      "VELM$initgraphics /showpage {initgraphics} def",
      "/Courier-Bold findfont 14.000 scalefont setfont",
      "42.00 761.36 moveto",
      "(C:\\\\DOCS\\\\README.TXT" + std::string(30, ' ') + "94-Mar-01 09:05) show",
      " 46.0  62.0 translate 0.4118 0.4318 scale    0.0  792.0 translate",
      "gsave newpath",
      " 612.0 782.0 moveto",
      " 622.0 782.0 lineto",
      " 622.0   -10 lineto",
      "    10   -10 lineto",
      "    10     0 lineto",
      " 612.0     0 lineto",
      "closepath 0 setgray fill grestore",
      "gsave newpath",
      "     0 792.0 moveto",
      "     0     0 lineto",
      " 612.0     0 lineto",
      " 612.0 792.0 lineto closepath",
      "1 setlinewidth stroke grestore",
      "gsave newpath   16.1  768.1 moveto  595.9  768.1 lineto",
      "0.5 setlinewidth stroke grestore",
      " 1.0066  1.0000 scale",
      "gsave 0.0 setgray",
      "16.00 770.58 moveto",
      "/Courier-Bold findfont 12.000 scalefont setfont",
      "(File: C:\\\\DOCS\\\\README.TXT" + std::string(49, ' ') + "Page: 1) show",
      "grestore /Courier findfont 12.000 scalefont setfont",
      "16.00 753.44 moveto",
      "(x) show",
  };
  // The slice is cut at the end of the output, so a page that is too short fails the comparison
  // and does not read past the list.
  const Lines got(lines.begin() + static_cast<long>(at),
                  lines.begin() + static_cast<long>(std::min(lines.size(), at + expected.size())));
  EXPECT_EQ(got, expected);
}

// In a cell line the first translate holds margin plus gaps, the second counts whole cells after
// scaling. Upper row: 62 + 792 * 0.4318 = 404, which is the margin of 46, the lower cell's 342 and
// the gap of 16. Switching to /ACross only swaps the second and third cell.
TEST(VirtualPage, CellsFillDownThenAcrossOrAcrossThenDown) {
  const std::string fourPages = "1\f2\f3\f4\n";
  EXPECT_EQ(Matching(RunText("/N:4", fourPages), kCellScale),
            (Lines{" 46.0  62.0 translate 0.4118 0.4318 scale    0.0  792.0 translate",
                   " 46.0  46.0 translate 0.4118 0.4318 scale    0.0    0.0 translate",
                   " 62.0  62.0 translate 0.4118 0.4318 scale  612.0  792.0 translate",
                   " 62.0  46.0 translate 0.4118 0.4318 scale  612.0    0.0 translate"}));
  EXPECT_EQ(Matching(RunText("/N:4 /ACross", fourPages), kCellScale),
            (Lines{" 46.0  62.0 translate 0.4118 0.4318 scale    0.0  792.0 translate",
                   " 62.0  62.0 translate 0.4118 0.4318 scale  612.0  792.0 translate",
                   " 46.0  46.0 translate 0.4118 0.4318 scale    0.0    0.0 translate",
                   " 62.0  46.0 translate 0.4118 0.4318 scale  612.0    0.0 translate"}));
}

TEST(VirtualPage, BorderKeywords) {
  // An L-shaped strip 10 units wide along the right and lower edges: it starts 10 below the top at
  // 782, reaches out to 622 and -10, and begins 10 in from the left.
  const Lines shadow = {"gsave newpath",       " 612.0 782.0 moveto",
                        " 622.0 782.0 lineto", " 622.0   -10 lineto",
                        "    10   -10 lineto", "    10     0 lineto",
                        " 612.0     0 lineto", "closepath 0 setgray fill grestore"};
  const Lines box = {
      "gsave newpath",       "     0 792.0 moveto",           "     0     0 lineto",
      " 612.0     0 lineto", " 612.0 792.0 lineto closepath", "1 setlinewidth stroke grestore"};
  Lines both = shadow;
  // The shadow has to come first: the outline is stroked after it and so stays visible where the
  // two meet.
  both.insert(both.end(), box.begin(), box.end());
  struct Case {
    const char* border;
    Lines lines;
  } cases[] = {{"NONE", {}}, {"BOX", box}, {"DROPSHADOW", both}};
  for (const Case& c : cases) {
    // /VHGray- removes the header bar and its underline, so only border lines can stand between
    // the cell line and the text scale.
    Lines lines = RunText(std::string("/N:4 /VHGray- /BORder:") + c.border, "x\n");
    EXPECT_EQ(Between(lines, " 46.0  62.0 translate", " 1.0066  1.0000 scale"), c.lines)
        << c.border;
  }
  // Switched off, the keyword still holds.
  Lines lines = RunText("/N:4 /VHGray- /BORder-", "x\n");
  EXPECT_EQ(Between(lines, " 46.0  62.0 translate", " 1.0066  1.0000 scale"), both);
}

// The switch takes percentages, bar first and text second: 90:0 fills a bar with 0.9 and writes in
// 0.0. Where the two are equal, as in 0:0 and 50:50, the rows expect a thin underline and no bar.
// The filled bar reaches one unit further out on each side, 15.1 to 596.9. With /VHeader- the 66
// lines share the whole height, so the first baseline is 782 - 771 / 66 = 770.32.
TEST(VirtualPage, HeaderBarAndGray) {
  const std::string headerAndBody[] = {
      "16.00 770.58 moveto", "/Courier-Bold findfont 12.000 scalefont setfont", "(V) show"};
  struct Case {
    const char* switches;
    Lines lines;
  } cases[] = {
      {"/VHGray:0:0",
       {"gsave newpath   16.1  768.1 moveto  595.9  768.1 lineto",
        "0.5 setlinewidth stroke grestore", " 1.0066  1.0000 scale", "gsave 0.0 setgray",
        headerAndBody[0], headerAndBody[1], headerAndBody[2],
        "grestore /Courier findfont 12.000 scalefont setfont", "16.00 753.44 moveto"}},
      {"/VHGray:50:50",
       {"gsave newpath   16.1  768.1 moveto  595.9  768.1 lineto",
        "0.5 setlinewidth stroke grestore", " 1.0066  1.0000 scale", "gsave 0.5 setgray",
        headerAndBody[0], headerAndBody[1], headerAndBody[2],
        "grestore /Courier findfont 12.000 scalefont setfont", "16.00 753.44 moveto"}},
      {"/VHGray:90:0",
       {"gsave newpath   15.1  768.1 moveto  596.9  768.1 lineto",
        " 596.9  781.5 lineto   15.1  781.5 lineto closepath 0.9 setgray fill grestore",
        " 1.0066  1.0000 scale", "gsave 0.0 setgray", headerAndBody[0], headerAndBody[1],
        headerAndBody[2], "grestore /Courier findfont 12.000 scalefont setfont",
        "16.00 753.44 moveto"}},
      {"/VHGray-",
       {" 1.0066  1.0000 scale", headerAndBody[0], headerAndBody[1], headerAndBody[2],
        "/Courier findfont 12.000 scalefont setfont", "16.00 753.44 moveto"}},
      // Without a virtual header the text starts on the header's line and
      // the scale line stays.
      {"/VHeader-",
       {" 1.0066  1.0000 scale", "/Courier findfont 12.000 scalefont setfont",
        "16.00 770.32 moveto"}},
  };
  for (const Case& c : cases) {
    // The row's switches come after /VHeader:V, so /VHeader- can still turn that header off.
    Lines lines = RunText(std::string("/N:4 /BORder:NONE /VHeader:V ") + c.switches, "x\n");
    // The last expected line also marks where the slice stops and is included in it, so a row
    // decides for itself how far it looks.
    const std::string until = c.lines.back();
    EXPECT_EQ(Between(lines, " 46.0  62.0 translate", until, true), c.lines) << c.switches;
  }
}

// Moving the origin to x = 612 and turning by 90 makes the sheet's long side the horizontal one.
// The header does this inside gsave and grestore, so its turn is undone and the cell has to write
// the same turn again.
TEST(VirtualPage, LandscapeSheetTurnsTheHeaderAndTheCells) {
  Lines lines = RunText("/N:2 /PHeader:P /BORder:NONE", "x\n");
  EXPECT_EQ(Between(lines, "VELM$initgraphics",
                    "gsave newpath   16.1  768.1 moveto  595.9  768.1 lineto"),
            (Lines{"/Courier-Bold findfont 14.000 scalefont setfont",
                   "gsave  612.0 0 translate 90 rotate", "42.00 581.36 moveto", "(P) show",
                   "grestore", " 612.0 0 translate 90 rotate",
                   " 46.0  46.0 translate 0.5588 0.6566 scale    0.0    0.0 translate"}));
}

TEST(VirtualPage, BookletBacksAreTurnedAndMirrored) {
  // Four pages: the front carries 4 and 1, the back 3 and 2.
  std::string ps = "%!PS-Adobe-2.0\n%%Pages: 4\n%%EndProlog\n";
  // Four pages fill both sides of one sheet exactly, so no blank page gets in between.
  for (int i = 1; i <= 4; ++i)
    ps += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n(" + std::to_string(i) +
          ") show showpage\n";
  ps += "%%Trailer\n";
  Lines lines = RunText("/Booklet", ps, "C:\\A.PS");
  Lines placement;
  // The blanks around " scale " matter: a cell line goes on after the word, while the text scale
  // line ends with it and is left out.
  for (const std::string& l : lines)
    if (l.find("rotate") != std::string::npos || l.find(" scale ") != std::string::npos ||
        l == "/showpage {VELM$showpage} def")
      placement.push_back(l);
  const std::string front = " 612.0 0 translate 90 rotate";
  const std::string back = "0  792.0 translate 270 rotate";
  const std::string left = " 46.0  46.0 translate 0.5588 0.6566 scale    0.0    0.0 translate";
  const std::string right = " 62.0  46.0 translate 0.5588 0.6566 scale  612.0    0.0 translate";
  const std::string sheetEnd = "/showpage {VELM$showpage} def";
  // The turn is written again for every cell. The back uses 270 degrees in place of 90 and fills
  // its right cell before its left one.
  EXPECT_EQ(placement,
            (Lines{front, left, front, right, sheetEnd, back, right, back, left, sheetEnd}));
}

// Numbers are padded to six characters, so " 998.0" brings its own leading blank but "1008.0" does
// not. Without a separator of its own the outline would read "01008.0".
TEST(VirtualPage, BoxAndShadowKeepNumbersApartOnLargePaper) {
  Lines legal = RunText("/N:4 /PAPer:LEGAL", "x\n");
  EXPECT_EQ(
      Between(legal, " 46.0 ", "1 setlinewidth stroke grestore"),
      (Lines{"gsave newpath", " 612.0 998.0 moveto", " 622.0 998.0 lineto", " 622.0   -10 lineto",
             "    10   -10 lineto", "    10     0 lineto", " 612.0     0 lineto",
             "closepath 0 setgray fill grestore", "gsave newpath", "     0 1008.0 moveto",
             "     0     0 lineto", " 612.0     0 lineto", " 612.0 1008.0 lineto closepath"}));
  // Here the right edge changes too: the shadow runs from 792 to 802, and its top is 1224 - 10 =
  // 1214.
  Lines dbl = RunText("/N:4 /PAPer:DOUBLE", "x\n");
  EXPECT_EQ(
      Between(dbl, " 46.0 ", "1 setlinewidth stroke grestore"),
      (Lines{"gsave newpath", " 792.0 1214.0 moveto", " 802.0 1214.0 lineto", " 802.0   -10 lineto",
             "    10   -10 lineto", "    10     0 lineto", " 792.0     0 lineto",
             "closepath 0 setgray fill grestore", "gsave newpath", "     0 1224.0 moveto",
             "     0     0 lineto", " 792.0     0 lineto", " 792.0 1224.0 lineto closepath"}));
}

TEST(VirtualPage, LongFontNamesAreWrittenWhole) {
  const std::string font40 = "Helvetica-BoldOblique-ExtendedCondensedX";
  ASSERT_EQ(font40.size(), 40u);
  Lines lines = RunText("/N:4 /FOnt:" + font40 + " /HFont:" + font40, "x\n");
  // At 12 points the name appears twice, once for the page header and once for the body; the sheet
  // header uses it once at 14 points.
  EXPECT_EQ(Matching(lines, "/" + font40 + " findfont 12.000 scalefont setfont").size(), 2u);
  EXPECT_EQ(Matching(lines, "/" + font40 + " findfont 14.000 scalefont setfont").size(), 1u);
}

TEST(VirtualPage, SheetCommentsCountTheRunAndPPageCountsTheFile) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a1\fa2\n");
  dos.AddFile("C:\\B.TXT", "b1\n");
  // Three pages on three sheets: the form feed splits A.TXT into two and B.TXT adds one. The sheet
  // numbers run on to 3, while @PPage@ starts again at 1 for the second file.
  auto r = test::RunOnSim(dos, "/N:1 /PHeader:P@PPage@ /VHeader- A.TXT B.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  Lines lines = OutputLines(r.output);
  Lines marks;
  // rfind with position 0 tests for a prefix. The body lines begin with "(a" or "(b", so only
  // sheet headers match "(P".
  for (const std::string& l : lines)
    if (l.rfind("%%Page:", 0) == 0 || l.rfind("(P", 0) == 0) marks.push_back(l);
  EXPECT_EQ(marks, (Lines{"%%Page: VELM-1 1", "(P1) show", "%%Page: VELM-2 2", "(P2) show",
                          "%%Page: VELM-3 3", "(P1) show"}));
}

// The composer driven directly, on a 2 by 2 Letter sheet, for the cases that
// a whole run reaches only through other parts.
struct Composer {
  SimulatedDos dos;
  JobContext rc{dos};
  Composer() {
    // The order counts: the lists are wired before a keyword is set, and switches and grid are in
    // place before the geometry is computed from them.
    rc.switches.WireKeywordLists();
    rc.switches.SetText(Sw::VHeader, "V");
    rc.switches.SetOn(Sw::PHeader, false);
    rc.switches.SetKeyword(Sw::Border, static_cast<uint8_t>(BorderKw::None));
    rc.derived = {2, 2, 4, false};
    ComputeSheetGeometry(rc);
    rc.output.Open(rc, "PRN");
    // Without this flag the writers stay silent, as WritersStayQuietForPagesThatAreNotPrinted
    // shows.
    rc.job.pageSelected = true;
  }
  Lines Output() const { return OutputLines(dos.DeviceOutput("PRN")); }
  Lines StartPostScriptPage(int cell) {
    rc.job.psInput = true;
    rc.job.vpageCounter = 1;  // numbered by the caller
    rc.placement.cellIndex = cell;
    rc.placement.sheetStarted = cell > 0;  // its sheet began in cell 0
    // The device keeps its output from earlier calls, so only what follows this length belongs to
    // the new page.
    std::size_t before = dos.DeviceOutput("PRN").size();
    StartVirtualPage(rc);
    return OutputLines(dos.DeviceOutput("PRN").substr(before));
  }
};

// velm's drawing for a document's page is enclosed, then the page gets
// the state its document set up and a cell matrix of one scale, fitted
// below the virtual header: a Letter page in the lower left cell of a
// Letter sheet 4 up is 252 points wide (the cell's width) and centred in
// the 331.7 points of height below the header; it is clipped to its own
// rectangle and starts without a current point.
TEST(VirtualPage, PostScriptPagesRunUnderTheCellMatrix) {
  // The offsets follow from centring. Scaled by 0.411765 the page is 326.1 high; below the header
  // (331.7 - 326.1) / 2 = 2.77 is left under it, hence 46 + 2.773 = 48.773. In the whole cell it
  // is (342 - 326.1) / 2 = 7.94, hence 53.941. The cell line has separate scales for x and y, but
  // the page itself gets a single one so that it is not stretched.
  const std::string bar = "gsave newpath   16.1  768.1 moveto  595.9  768.1 lineto";
  const std::string underline = "0.5 setlinewidth stroke grestore";
  const std::string cellLine = " 46.0  46.0 translate 0.4118 0.4318 scale    0.0    0.0 translate";
  const std::string box = "0.000 0.000 612.000 792.000 VELM$pagebox";
  {
    Composer c;
    c.rc.job.inputKind = InputKind::PS;
    Lines lines = c.StartPostScriptPage(1);
    // The first line is left out of the comparison; the later blocks also skip the gsave and the
    // cell line, which are checked here.
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()),
              (Lines{"gsave", cellLine, bar, underline, "gsave  1.0066  1.0000 scale",
                     "gsave 0.0 setgray", "16.00 770.58 moveto",
                     "/Courier-Bold findfont 12.000 scalefont setfont", "(V) show",
                     "grestore grestore", "grestore", "VELM$pagestate",
                     "[0.411765 0.000000 0.000000 0.411765 46.000 48.773] concat VELM$setcell", box,
                     "VELM$startpage"}));
    EXPECT_EQ(c.rc.placement.cellIndex, 2);  // advanced after placing
  }
  {
    Composer c;
    // For this kind the page start is wrapped: a grestore goes before VELM$startpage and a fresh
    // gsave after it, so the two stay in balance.
    c.rc.job.inputKind = InputKind::VP2;
    c.rc.switches.SetOn(Sw::VHGray, false);
    Lines lines = c.StartPostScriptPage(1);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
              (Lines{"gsave  1.0066  1.0000 scale", "16.00 770.58 moveto",
                     "/Courier-Bold findfont 12.000 scalefont setfont", "(V) show", "grestore",
                     "grestore", "VELM$pagestate",
                     "[0.411765 0.000000 0.000000 0.411765 46.000 48.773] concat VELM$setcell", box,
                     "grestore %VELM:pop VP's stored graphics state", "VELM$startpage",
                     "gsave %VELM:push a new graphics state for VP"}));
  }
  {
    // Without a virtual header the page is centred in the whole cell.
    Composer c;
    c.rc.switches.SetOn(Sw::VHeader, false);
    // The constructor computed the geometry with the header on, so it has to be done again after
    // the switch changes.
    ComputeSheetGeometry(c.rc);
    Lines lines = c.StartPostScriptPage(1);
    EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
              (Lines{"grestore", "VELM$pagestate",
                     "[0.411765 0.000000 0.000000 0.411765 46.000 53.941] concat VELM$setcell", box,
                     "VELM$startpage"}));
  }
}

// A page's own size: an A4 landscape page (842 by 595) in a portrait cell
// is turned a quarter and fills the 331.7 points of height below the
// header, centred across the cell's 252 points.
TEST(VirtualPage, PostScriptPageHasItsOwnSize) {
  Composer c;
  // The page under test is number 1, so both lists get an entry 0 in front of it, and entry 1 of
  // the pages is pointed at the A4 box.
  c.rc.pages.boxes = {PageBox{0, 0, 0, 0, 0}, PageBox{0, 0, 842, 595, 0}};
  c.rc.pages.spans.resize(2);
  c.rc.pages[1].box = 1;
  Lines lines = c.StartPostScriptPage(1);
  // Searching for the line that comes just before the matrix keeps the test independent of how
  // many header lines are written.
  auto at = std::find(lines.begin(), lines.end(), "VELM$pagestate");
  ASSERT_LT(at + 2, lines.end());
  // s = 331.7 / 842; turned: x = 54.8 + s * (595 - y), y = 46 + s * x.
  EXPECT_EQ(*(at + 1), "[0.000000 0.393901 -0.393901 0.000000 289.185 46.000] concat VELM$setcell");
  // The box is given in the page's own units and unturned, as the matrix already contains the
  // turn. Unturned the page would fit only at 252 / 842 = 0.299, turned it reaches 331.7 / 842 =
  // 0.394.
  EXPECT_EQ(*(at + 2), "0.000 0.000 842.000 595.000 VELM$pagebox");
}

// Cells count from 0, so 3 is the last of the four. The sheet's closing lines follow
// VELM$startpage at once, so showpage is already redefined when the document's own page runs, and
// the index is back at 0 for the next sheet.
TEST(VirtualPage, LastPostScriptCellEndsTheSheetBeforeThePageIsCopied) {
  Composer c;
  Lines lines = c.StartPostScriptPage(3);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
            (Lines{"VELM$startpage", "statusdict /manualfeed false put /#copies 1 def",
                   "/showpage {VELM$showpage} def"}));
  EXPECT_EQ(c.rc.placement.cellIndex, 0);
}

TEST(VirtualPage, PagesOutsideTheRangeWriteNothingAndUseNoCell) {
  Composer c;
  JobState& job = c.rc.job;
  CellPlacement& pc = c.rc.placement;
  const SheetGeometry& g = c.rc.geometry;
  c.rc.switches.SetOn(Sw::Pages, true);
  c.rc.switches.SetValue1(Sw::Pages, 2);
  c.rc.switches.SetValue2(Sw::Pages, 3);
  // Text pages advance the index before placing, so -1 makes the first printed page land in cell
  // 0. Pages of PostScript documents advance it afterwards, as the tests above show.
  pc.cellIndex = -1;

  StartVirtualPage(c.rc);  // page 1: before the range
  EXPECT_FALSE(job.pageSelected);
  EXPECT_EQ(pc.cellIndex, -1);
  EXPECT_EQ(c.dos.DeviceOutput("PRN"), "");
  EXPECT_EQ(pc.penY, g.textTop);  // the formatter runs through it silently

  StartVirtualPage(c.rc);  // page 2: the first cell of a sheet
  EXPECT_TRUE(job.pageSelected);
  EXPECT_TRUE(job.pagesStarted);
  EXPECT_EQ(pc.cellIndex, 0);
  EXPECT_EQ(c.Output().front(), "%%Page: VELM-1 1");
  StartVirtualPage(c.rc);  // page 3
  EXPECT_EQ(pc.cellIndex, 1);

  const std::string before = c.dos.DeviceOutput("PRN");
  // A value the layout would not produce here: if the call past the range set the pen, it would be
  // overwritten with textTop.
  pc.penY = -7;
  StartVirtualPage(c.rc);  // page 4: past the range
  EXPECT_FALSE(job.pageSelected);
  // The counter stays at 3, so a page past the end is not counted, unlike page 1, which was
  // counted without being printed.
  EXPECT_EQ(job.vpageCounter, 3);
  EXPECT_EQ(pc.cellIndex, 1);
  EXPECT_EQ(pc.penY, -7);
  EXPECT_EQ(c.dos.DeviceOutput("PRN"), before);
}

TEST(VirtualPage, WritersStayQuietForPagesThatAreNotPrinted) {
  Composer c;
  // Positions come out with two decimals, 753.444 as 753.44, and font sizes with three. The same
  // font call is repeated once the flag is off, so only the flag can be what silences it.
  WriteMoveTo(c.rc, 16, 753.444);
  WriteFontSelection(c.rc, "Courier", 12);
  c.rc.job.pageSelected = false;
  WriteMoveTo(c.rc, 1, 2);
  WriteFontSelection(c.rc, "Courier", 12);
  EXPECT_EQ(c.Output(), (Lines{
                            "16.00 753.44 moveto",
                            "/Courier findfont 12.000 scalefont setfont",
                        }));
}

// Documents of several layouts as a printer would take them.
TEST(VirtualPageHost, LayoutsRenderInGhostscript) {
  // Needs the built program and Ghostscript; where one is missing the test is skipped and does not
  // fail.
  if (test::VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  if (!test::HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  test::TempDir dir;
  std::string text;
  // 150 lines at 66 to a page make several pages, and the parentheses and the backslash in each
  // line need escaping in a PostScript string.
  for (int i = 1; i <= 150; ++i) text += "Line " + std::to_string(i) + " (of the sample) \\ x\n";
  dir.Write("a.txt", text);
  dir.Write("b.ps",
            "%!PS-Adobe-2.0\n%%Pages: 2\n%%EndProlog\n%%Page: 1 1\n"
            "/Helvetica findfont 40 scalefont setfont 72 400 moveto (One) show showpage\n"
            "%%Page: 2 2\n72 400 moveto (Two) show showpage\n%%Trailer\n");
  const char* layouts[] = {
      "/N:4",
      "/N:2 /VHGray:90:0",
      "/Booklet /PHeader:P@PPage@",
      "/N:8 /PAPer:DOUBLE /BORder:BOX",
      "/N:1 /PAPer:LEGAL /VHeader-",
      "/N:3:2 /ACross /PAPer:A4",
  };
  for (const char* layout : layouts) {
    for (const char* input : {"a.txt", "b.ps"}) {
      std::vector<std::string> args;
      std::string s(layout);
      // Splits the switches at single blanks. After the last one blank is s.size(), so at passes
      // the end and the loop stops. "/N:2 /VHGray:90:0" gives two arguments.
      for (std::size_t at = 0; at < s.size();) {
        std::size_t blank = s.find(' ', at);
        if (blank == std::string::npos) blank = s.size();
        args.push_back(s.substr(at, blank - at));
        at = blank + 1;
      }
      args.push_back("/O:out.ps");
      args.push_back(input);
      auto r = test::RunVelmBinary(args, dir.path());
      // Has to be fatal: out.ps keeps its name from round to round, so after a failed run
      // Ghostscript could render the result of an earlier layout and pass.
      ASSERT_EQ(r.exitCode, 0) << layout << " " << input << ": " << r.err;
      auto g = test::RenderWithGhostscript(dir.File("out.ps"));
      EXPECT_TRUE(g.ok) << layout << " " << input << ": " << g.messages;
      EXPECT_GE(g.pages, 1) << layout << " " << input;
    }
  }
}

}  // namespace
}  // namespace velm
