/*
 * Runs the program on a simulated DOS machine and checks what surrounds the printed pages in its
 * PostScript output: header comments, setup lines, a copied prologue file and the trailer. Input
 * files go onto the SimulatedDos first; RunOnSim then takes a command line and returns the exit
 * code, console text and output bytes. Where a run prints to /O:OUT.PS, the third argument names
 * that same file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::OutputLines;
using test::RunOnSim;

TEST(DocumentFrame, HeaderLinesInOrder) {
  SimulatedDos dos;  // clock: Tuesday 1 March 1994 09:05:07
  dos.AddFile("C:\\A.TXT", "hello\r\n");
  auto r = RunOnSim(dos, "/O:OUT.PS A.TXT", "C:\\OUT.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  ASSERT_GE(r.output.size(), 3u);
  // Checked on the raw bytes, because the entries compared below carry no line ends.
  EXPECT_EQ(r.output.substr(0, 3), "\x04\r\n");
  auto lines = OutputLines(r.output);
  // The table below has 19 entries, so this keeps lines[i] in range.
  ASSERT_GE(lines.size(), 20u);
  const char* expected[] = {
      "\x04",
      "%!PS-Adobe-2.0",
      "%%Creator: VELM v2.10",
      "%%CreationDate: Tuesday, March 01, 1994  09:05:07",
      "%%Pages: (atend)",
      "%%BoundingBox: 0 0 612 792",
      "%%DocumentMedia: Letter 612 792 0 () ()",
      "%%Orientation: Portrait",
      "%%EndComments",
      "%%EndPrologue",
      nullptr,  // a comment of the program's own
      // The paper, asked for before the device's matrix is taken, and so
      // that a printer without it goes on.
      "[{",
      "%%BeginFeature: *PageSize Letter",
      "2 dict dup /PageSize [612 792] put dup /ImagingBBox null put setpagedevice",
      "%%EndFeature",
      "} stopped cleartomark",
      "/VELM$save save def",
      "/VELM$showpage {showpage} bind def",
      "/VELM$initgraphics {initgraphics} bind def",
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // The null entry must be caught first, since a std::string cannot be compared with a null
    // pointer.
    if (expected[i] == nullptr) {
      EXPECT_EQ(lines[i].substr(0, 1), "%") << "line " << i + 1;
    } else {
      EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
  }
  // velm's state lives in a dictionary of its own; the redefinitions come
  // last, the setpagedevice neutralisation right before the timeouts.
  auto at = [&](const std::string& line) {
    // Gives the index of the first match, or lines.size() when the line is missing. A missing line
    // on the right of one comparison would pass there, but it fails the next one, where it stands
    // on the left; the final check against n does this for the timeouts.
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(lines.size());
  EXPECT_LT(at("/VELM$dict 24 dict def"), at("/VELM$DM matrix currentmatrix def"));
  EXPECT_LT(at("/VELM$DM matrix currentmatrix def"), at("/showpage {initgraphics} bind def"));
  EXPECT_LT(at("/showpage {initgraphics} bind def"), at("/setpagedevice {pop} bind def"));
  EXPECT_EQ(at("/setpagedevice {pop} bind def") + 1,
            at("statusdict /waittimeout 180 put statusdict /manualfeedtimeout 60 put"));
  EXPECT_LT(at("statusdict /waittimeout 180 put statusdict /manualfeedtimeout 60 put"), n);
}

// The sheet as DSC readers see it: the paper held upright, landscape
// sheets turned on it.
TEST(DocumentFrame, HeaderDeclaresTheSheet) {
  // The bounding box holds the paper size rounded to whole points, while media and request keep
  // the exact one: A4 is 595 by 842 against 595.27 by 841.89. Landscape changes only the
  // orientation comment, so Legal stays 612 by 1008.
  struct Case {
    const char* switches;
    const char* bbox;
    const char* media;
    const char* orientation;
    const char* request;
  } cases[] = {
      {"/N:4", "0 0 612 792", "Letter 612 792", "Portrait", "Letter"},
      {"/N:2", "0 0 612 792", "Letter 612 792", "Landscape", "Letter"},
      {"/PAPer:A4", "0 0 595 842", "A4 595.27 841.89", "Portrait", "A4"},
      {"/PAPer:B5 /N:8", "0 0 499 709", "B5 498.90 708.66", "Landscape", "B5"},
      {"/PAPer:DOUBLE", "0 0 792 1224", "Tabloid 792 1224", "Portrait", "Tabloid"},
      {"/PAPer:HALF /N:1", "0 0 396 612", "Statement 396 612", "Portrait", "Statement"},
      {"/PAPer:LEGAL /ORient:LANDSCAPE", "0 0 612 1008", "Legal 612 1008", "Landscape", "Legal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "hello\r\n");
    auto r = RunOnSim(dos, std::string(c.switches) + " /O:OUT.PS A.TXT", "C:\\OUT.PS");
    ASSERT_EQ(r.exitCode, 0) << r.console;
    const std::string media = std::string(c.media);
    const std::string size = media.substr(media.find(' ') + 1);
    // Cut before %%EndComments, so that a match further down the output cannot satisfy the header
    // checks.
    const std::string header = r.output.substr(0, r.output.find("%%EndComments"));
    EXPECT_NE(header.find(std::string("%%BoundingBox: ") + c.bbox + "\r\n"), std::string::npos);
    EXPECT_NE(header.find("%%DocumentMedia: " + media + " 0 () ()\r\n"), std::string::npos);
    EXPECT_NE(header.find(std::string("%%Orientation: ") + c.orientation + "\r\n"),
              std::string::npos);
    std::string request = "%%BeginFeature: *PageSize " + std::string(c.request) +
                          "\r\n2 dict dup /PageSize [" + size.substr(0, size.find(' ')) + " " +
                          size.substr(size.find(' ') + 1) + "] put";
    EXPECT_NE(r.output.find(request), std::string::npos) << request;
  }
}

TEST(DocumentFrame, TimeoutsAreWrittenEvenWhenSwitchedOff) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "x\n");
  auto r = RunOnSim(dos, "/TImeout:300:0 /O:OUT.PS A.TXT", "C:\\OUT.PS");
  EXPECT_NE(
      r.output.find("\r\nstatusdict /waittimeout 300 put statusdict /manualfeedtimeout 0 put\r\n"),
      std::string::npos);
  // OUT.PS is still there from the first run, but its 300 and 0 could not match the 180 and 60
  // expected now, which are also the values of a run without the switch.
  r = RunOnSim(dos, "/TImeout- /O:OUT.PS A.TXT", "C:\\OUT.PS");
  EXPECT_NE(r.output.find("statusdict /waittimeout 180 put statusdict /manualfeedtimeout 60 put"),
            std::string::npos);
}

TEST(DocumentFrame, PrologueFileIsCopiedWithoutCtrlD) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\PS");
  // One Ctrl-D leads the file and one stands in mid-text, so dropping only the first byte would
  // not pass.
  dos.AddFile("C:\\PS\\HEADER.PS", "\x04/myfont 12 def\x04\r\n% end");
  dos.AddFile("C:\\A.TXT", "x\n");
  auto r = RunOnSim(dos, "/PRologue:ps\\header.ps /O:OUT.PS A.TXT", "C:\\OUT.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  // The file's last byte is kept, since it is no line end; a line end follows.
  EXPECT_NE(r.output.find("\r\n%VELM: copying prologue file: C:\\PS\\HEADER.PS\r\n"
                          "/myfont 12 def\r\n% end\r\n%VELM: Prologue file complete.\r\n"),
            std::string::npos)
      << r.output;
}

TEST(DocumentFrame, MissingPrologueEndsTheRun) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "x\n");
  // A.TXT exists, so the prologue is the only file that cannot be opened.
  auto r = RunOnSim(dos, "/PRologue:NOPE.PS A.TXT");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("\nVELM: Could not open: C:\\NOPE.PS.\a\n\nUsage:     VELM /switches "
                           "filespecs...\nFor help:  VELM /Help\n\n"),
            std::string::npos)
      << r.console;
  // No trailer after a fatal error.
  EXPECT_EQ(r.output.find("%%Trailer"), std::string::npos);
}

TEST(DocumentFrame, TrailerCountsTheSheetsOfTheWholeRun) {
  SimulatedDos dos;
  std::string fivePages, twoPages;
  // At 66 lines a page and 4 pages a sheet, a sheet takes 264 lines. The 1310 lines here fill four
  // sheets and part of a fifth, the 518 below one and part of a second, which makes 7 in all.
  for (int i = 0; i < 66 * 5 * 4 - 10; ++i) fivePages += "line\n";
  for (int i = 0; i < 66 * 2 * 4 - 10; ++i) twoPages += "line\n";
  dos.AddFile("C:\\FIVE.TXT", fivePages);
  dos.AddFile("C:\\TWO.TXT", twoPages);
  auto r = RunOnSim(dos, "/O:OUT.PS FIVE.TXT TWO.TXT", "C:\\OUT.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  // The total answers the (atend) of the header, and the closing Ctrl-D has no line end after it.
  const std::string tail = "%%Trailer\r\nVELM$endjob\r\nVELM$save restore\r\n%%Pages: 7\r\n\x04";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
  // Page ordinals rise through the document.
  EXPECT_NE(r.output.find("%%Page: VELM-6 6\r\n"), std::string::npos);
  // FIVE.TXT takes sheets 1 to 5, so 6 and 7 belong to TWO.TXT: the count does not restart with a
  // new file.
  EXPECT_NE(r.output.find("%%Page: VELM-7 7\r\n"), std::string::npos);
}

// Unlike a missing prologue, file specs that match nothing are no error: the exit code is 0 and
// not even the header is written.
TEST(DocumentFrame, NoOutputWhenNothingMatched) {
  SimulatedDos dos;
  auto r = RunOnSim(dos, "NOTHERE.TXT *.DOC");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_NE(r.console.find("0 files processed.\n"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace velm
