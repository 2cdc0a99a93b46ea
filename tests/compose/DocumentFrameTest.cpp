#include <gtest/gtest.h>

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
  EXPECT_EQ(r.output.substr(0, 3), "\x04\r\n");
  auto lines = OutputLines(r.output);
  ASSERT_GE(lines.size(), 19u);
  const char* expected[] = {
      "\x04",
      "%!PS-Adobe-2.0",
      "%%Creator: VELM v2.10",
      "%%CreationDate: Tuesday, March 01, 1994  09:05:07",
      "%%Pages: (atend)",
      "%%EndComments",
      "%%EndPrologue",
      nullptr,  // a comment of the program's own
      "/VELM$save save def",
      "/VELM$showpage {showpage} bind def",
      "/VELM$initgraphics {initgraphics} bind def",
      "/VELM$CTM matrix currentmatrix def",
      "/initmatrix {VELM$CTM setmatrix} bind def",
      "/initgraphics {initgraphics VELM$CTM setmatrix} bind def",
      "/setmatrix {VELM$CTM setmatrix matrix defaultmatrix matrix invertmatrix concat concat} "
      "bind def",
      "/defaultmatrix {pop VELM$CTM} bind def",
      "/showpage {initgraphics} bind def",
      "/setpagedevice {pop} bind def",
      "statusdict /waittimeout 180 put statusdict /manualfeedtimeout 60 put",
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    if (expected[i] == nullptr) {
      EXPECT_EQ(lines[i].substr(0, 1), "%") << "line " << i + 1;
    } else {
      EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
  }
}

TEST(DocumentFrame, TimeoutsAreWrittenEvenWhenSwitchedOff) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "x\n");
  auto r = RunOnSim(dos, "/TImeout:300:0 /O:OUT.PS A.TXT", "C:\\OUT.PS");
  EXPECT_NE(r.output.find("\r\nstatusdict /waittimeout 300 put statusdict /manualfeedtimeout 0 put\r\n"),
            std::string::npos);
  r = RunOnSim(dos, "/TImeout- /O:OUT.PS A.TXT", "C:\\OUT.PS");
  EXPECT_NE(r.output.find("statusdict /waittimeout 180 put statusdict /manualfeedtimeout 60 put"),
            std::string::npos);
}

TEST(DocumentFrame, PrologueFileIsCopiedWithoutCtrlD) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\PS");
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
  for (int i = 0; i < 66 * 5 * 4 - 10; ++i) fivePages += "line\n";
  for (int i = 0; i < 66 * 2 * 4 - 10; ++i) twoPages += "line\n";
  dos.AddFile("C:\\FIVE.TXT", fivePages);
  dos.AddFile("C:\\TWO.TXT", twoPages);
  auto r = RunOnSim(dos, "/O:OUT.PS FIVE.TXT TWO.TXT", "C:\\OUT.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  const std::string tail = "%%Trailer\r\nVELM$save restore\r\n%%Pages: 7\r\n\x04";
  ASSERT_GE(r.output.size(), tail.size());
  EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
  // Page ordinals rise through the document.
  EXPECT_NE(r.output.find("%%Page: VELM-6 6\r\n"), std::string::npos);
  EXPECT_NE(r.output.find("%%Page: VELM-7 7\r\n"), std::string::npos);
}

TEST(DocumentFrame, NoOutputWhenNothingMatched) {
  SimulatedDos dos;
  auto r = RunOnSim(dos, "NOTHERE.TXT *.DOC");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_NE(r.console.find("0 files processed.\n"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace velm
