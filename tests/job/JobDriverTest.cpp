/*
 * Runs the whole program on a simulated DOS machine and checks what a user would notice: exit
 * code, console text and the PostScript written. A test puts files on a SimulatedDos, passes a
 * command tail to RunOnSim and searches the returned console and output. Where the tail sends the
 * document to a file with /O:, a third argument names that file when its content is wanted as the
 * output. The machine is local to its test or case, but files added to it stay for later runs on
 * it, so one test can compare several runs.
 */
#include <gtest/gtest.h>

#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::RunOnSim;

// The match is exact, case included. A needle that begins with "\n" also pins the text to the
// start of a line.
bool Contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(JobDriver, FinalCountAndCopies) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\n");
  dos.AddFile("C:\\B.TXT", "b\n");
  auto r = RunOnSim(dos, "A.TXT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.console, "\n1 file processed.\n")) << r.console;
  // The count is of files times copies: 2 names at 3 copies give 6.
  r = RunOnSim(dos, "/Copies:3 A.TXT B.TXT");
  EXPECT_TRUE(Contains(r.console, "\n6 files processed.\n")) << r.console;
  r = RunOnSim(dos, "/Copies:0 A.TXT");
  EXPECT_TRUE(Contains(r.console, "0 files processed.\n")) << r.console;
  // With no copy to print, not even the document's header or trailer may be written.
  EXPECT_EQ(r.output, "");
  // A file named twice is processed twice.
  r = RunOnSim(dos, "A.TXT a.txt");
  // Only C:\A.TXT exists, so the count of 2 also shows that the lower-case name finds the same
  // file.
  EXPECT_TRUE(Contains(r.console, "\n2 files processed.\n")) << r.console;
}

TEST(JobDriver, BannerFirstThenAnEmptyLine) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\n");
  auto r = RunOnSim(dos, "A.TXT");
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(r.console.rfind("VELM v2.10. ", 0), 0u) << r.console;
  std::size_t nl = r.console.find('\n');
  ASSERT_NE(nl, std::string::npos);
  EXPECT_EQ(r.console.substr(nl, 2), "\n\n");
}

TEST(JobDriver, NoArgumentsPrintsOnlyTheBanner) {
  SimulatedDos dos;
  auto r = RunOnSim(dos, "");
  EXPECT_EQ(r.exitCode, 1);
  std::size_t nl = r.console.find('\n');
  // Taking everything from the first line end onwards proves that no usage text or count follows
  // the banner.
  EXPECT_EQ(r.console.substr(nl), "\n\n");
}

TEST(JobDriver, WildcardAdmitsHiddenAndSystemFilesInDirectoryOrder) {
  SimulatedDos dos;
  dos.AddVolumeLabel("DISK1");
  // Added first although its name sorts last: the order ZED, ALPHA, SYS checked below can then
  // come only from the directory, not from sorting.
  dos.AddFile("C:\\ZED.TXT", "z\n", attr::kHidden);
  dos.AddFile("C:\\ALPHA.TXT", "a\n");
  dos.MakeDirectory("C:\\DIR.TXT");
  dos.AddFile("C:\\SYS.TXT", "s\n", attr::kSystem | attr::kReadOnly);
  dos.AddFile("C:\\OTHER.DOC", "o\n");
  auto r = RunOnSim(dos, "*.TXT");
  EXPECT_TRUE(Contains(r.console, "\n3 files processed.\n")) << r.console;
  std::size_t z = r.console.find("C:\\ZED.TXT (ASCII)");
  std::size_t a = r.console.find("C:\\ALPHA.TXT (ASCII)");
  std::size_t s = r.console.find("C:\\SYS.TXT (ASCII)");
  ASSERT_NE(z, std::string::npos) << r.console;
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(s, std::string::npos);
  EXPECT_LT(z, a);
  EXPECT_LT(a, s);
  // The directory matches *.TXT too, so it has to be left out by its attribute rather than by its
  // name.
  EXPECT_FALSE(Contains(r.console, "DIR.TXT"));
}

TEST(JobDriver, MissingSpecsAreSkippedSilently) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\n");
  // The missing names stand on both sides of the good one, so neither may stop the run. The banner
  // has no colon after VELM, so the search for "VELM: " finds messages only.
  auto r = RunOnSim(dos, "MISSING.TXT A.TXT C:\\NODIR\\X.TXT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Contains(r.console, "VELM: ")) << r.console;
  EXPECT_TRUE(Contains(r.console, "\n1 file processed.\n"));
}

TEST(JobDriver, StandardInputUnderEveryName) {
  for (const char* name : {"STDIN", "stdin", "CON", "con"}) {
    SimulatedDos dos;
    dos.SetStdin("piped text\n");
    auto r = RunOnSim(dos, name);
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_TRUE(Contains(r.console, "\n1 file processed.\n")) << name << r.console;
    EXPECT_TRUE(Contains(r.output, "(piped text) show")) << name;
    // Headers show an empty file name for standard input.
    EXPECT_FALSE(Contains(r.output, "STDIN")) << name;
  }
}

// Whether a file is taken for PostScript shows in the output: PostScript
// input gets the user matrix line after its prologue.
TEST(JobDriver, PostScriptIsRecognisedByItsFirstSignificantBytes) {
  // Bytes of value 4 are passed over, even inside the signature, but the four characters %!PS must
  // all be there in capitals: "%\x04!P\x04S" counts, while "%!ps" and "\x04%!P" do not.
  struct Case {
    std::string content;
    bool postScript;
  } cases[] = {
      {"%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n", true},
      {"\x04\x04%!PS\n%%Page: 1 1\nshowpage\n", true},
      {"%\x04!P\x04S\n%%Page: 1 1\nshowpage\n", true},
      {"%!ps\n%%Page: 1 1\nshowpage\n", false},
      {"%!P", false},
      {"\x04%!P", false},
      // A byte 4 and a line end before it, and the printer job language
      // header of a driver printing to a file, are a preamble.
      {"\x04\r\n%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n", true},
      {"\x04\n\x04\n%!PS\n%%Page: 1 1\nshowpage\n", true},
      {"\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\r\n%!PS-Adobe-3.0\n"
       "%%Page: 1 1\nshowpage\n\x1b%-12345X@PJL EOJ\r\n\x1b%-12345X",
       true},
      {"\x1b%-12345X%!PS\n%%Page: 1 1\nshowpage\n", true},
      // Line ends alone are not a preamble, nor is PJL without its exit.
      {"\r\n%!PS\n%%Page: 1 1\nshowpage\n", false},
      {"@PJL JOB\r\n%!PS\n%%Page: 1 1\nshowpage\n", false},
      // DOS has no PDF converter: a PDF file is text there.
      {"%PDF-1.4\n%%Page: 1 1\n", false},
  };
  // The file name is the same for each case, so only the content can decide the result.
  for (const Case& c : cases) {
    SimulatedDos dos;
    dos.AddFile("C:\\IN.DAT", c.content);
    auto r = RunOnSim(dos, "IN.DAT");
    EXPECT_EQ(r.exitCode, 0) << r.console;
    // The line ends on both sides demand a line holding nothing else, so the name inside a longer
    // line does not count.
    EXPECT_EQ(Contains(r.output, "\r\nVELM$keepuser\r\n"), c.postScript)
        << testing::PrintToString(c.content);
  }
}

TEST(JobDriver, ModeOverridesTheFirstBytes) {
  SimulatedDos dos;
  dos.AddFile("C:\\IN.PS", "%!PS\n%%Page: 1 1\nshowpage\n");
  auto r = RunOnSim(dos, "/Mode:ASCII IN.PS");
  EXPECT_FALSE(Contains(r.output, "\r\nVELM$keepuser\r\n"));
  // The signature itself is printed as ordinary text once the mode is forced to ASCII.
  EXPECT_TRUE(Contains(r.output, "(%!PS) show"));
  // No %!PS here, so by its first bytes alone this file would be taken for text.
  dos.AddFile("C:\\PLAIN.TXT", "%%Page: 1 1\nshowpage\n");
  r = RunOnSim(dos, "/Mode:PS PLAIN.TXT");
  EXPECT_TRUE(Contains(r.output, "\r\nVELM$keepuser\r\n"));
}

TEST(JobDriver, OutputFailuresEndTheRunWithTheirReport) {
  {
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a\n");
    // The folder is never made, so creating the document fails with DOS error 3, path not found.
    // This ends in the run-time error report with the usage lines, unlike the short messages of
    // the two cases below.
    auto r = RunOnSim(dos, "/O:C:\\NODIR\\OUT.PS A.TXT");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(
        Contains(r.console,
                 "\nVELM: Runtime error #003; Addr=0000:0000 (v2.10) -- please send problem "
                 "report.\a\n\nUsage:     VELM /switches filespecs...\nFor help:  VELM "
                 "/Help\n\n"))
        << r.console;
    // The final count must not appear after a failure.
    EXPECT_FALSE(Contains(r.console, "processed."));
  }
  {
    SimulatedDos dos;
    dos.MakeDirectory("C:\\RO");
    dos.SetDirectoryReadOnly("C:\\RO", true);
    dos.AddFile("C:\\A.TXT", "a\n");
    auto r = RunOnSim(dos, "/O:C:\\RO\\OUT.PS A.TXT");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.console, "\nVELM: Access denied.\a\n")) << r.console;
  }
  {
    SimulatedDos dos;
    std::string big(200000, 'x');
    dos.AddFile("C:\\BIG.TXT", big);
    // The 200000 characters of text cannot fit into 5000 free bytes, so the failure comes while
    // the document is being written.
    dos.SetFreeSpace(5000);
    auto r = RunOnSim(dos, "/O:OUT.PS BIG.TXT", "C:\\OUT.PS");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.console, "\nVELM: Disk full.\a\n")) << r.console;
    // The trailer would mark the cut-off document as complete.
    EXPECT_FALSE(Contains(r.output, "%%Trailer"));
  }
}

TEST(JobDriver, TheProgramRunsTwiceInOneProcess) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "first\n");
  auto first = RunOnSim(dos, "/N:2 /O:ONE.PS A.TXT", "C:\\ONE.PS");
  // No /N here: a value of 2 left over from the first run would show as the rotation checked
  // below.
  auto second = RunOnSim(dos, "/O:TWO.PS A.TXT", "C:\\TWO.PS");
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(second.exitCode, 0);
  // The second run starts from the stored defaults again (4 up, portrait).
  EXPECT_TRUE(Contains(first.output, "90 rotate"));
  EXPECT_FALSE(Contains(second.output, "90 rotate"));
  // Nothing the first run composed is kept: the second writes what a run
  // on a fresh machine writes.
  SimulatedDos fresh;
  fresh.AddFile("C:\\A.TXT", "first\n");
  // Whole documents are compared, so any leftover that changes the output shows, not just a switch
  // value.
  EXPECT_EQ(second.output, RunOnSim(fresh, "/O:TWO.PS A.TXT", "C:\\TWO.PS").output);
}

}  // namespace
}  // namespace velm
