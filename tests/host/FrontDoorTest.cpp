// The first things a Unix user types, on the built binary: long options
// that equal their slash forms, files that are missing or odd named,
// standard input by default, quiet runs, dates to the second, and messages
// that say what failed and what is accepted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "support/HostRun.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

// SOURCE_DATE_EPOCH 762512707 is 1 March 1994, 09:05:07 UTC. With the clock and the zone both
// pinned, two runs of the same job can be compared byte for byte.
const std::vector<std::string> kFixedClock = {"SOURCE_DATE_EPOCH=762512707", "TZ=UTC"};

// Each page ends in a form feed, the last one too: Pages("alpha", 2) gives "alpha page 1\n\falpha
// page 2\n\f". The page counts expected below rely on that final form feed not opening an empty
// page.
std::string Pages(const std::string& word, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += word + " page " + std::to_string(i) + "\n\f";
  return text;
}

class FrontDoor : public testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests need not check for the
  // binary themselves.
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  // Runs in the temporary folder, so tests can pass bare names such as a.txt and x.ps. Tests that
  // need another environment call RunVelmBinary directly.
  HostRunResult Velm(const std::vector<std::string>& args, const std::string& input = "") {
    return RunVelmBinary(args, dir.path(), input, kFixedClock);
  }
  // The document renders, and its sheets show the words.
  void ExpectPrinted(const std::string& name, const std::vector<std::string>& words) {
    const std::string ps = dir.Read(name);
    // The parenthesis opens a PostScript string, so the words must begin a printed string. The end
    // is left open: "alpha page 1" would also match "alpha page 10".
    for (const std::string& w : words) EXPECT_NE(ps.find("(" + w), std::string::npos) << w;
    // The words are checked before this point, so a system without Ghostscript still tests
    // something and loses only the rendering.
    if (!HaveProgram("gs")) return;
    GhostscriptResult g = RenderWithGhostscript(dir.File(name));
    EXPECT_TRUE(g.ok) << g.messages;
  }
  TempDir dir;
};

// Both forms write to the same x.ps, because the name also appears in the messages, which are
// compared as well.
TEST_F(FrontDoor, LongOptionsEqualTheirSlashFormsByteForByte) {
  dir.Write("a.txt", Pages("alpha", 9));
  struct Case {
    std::vector<std::string> longForm;
    std::vector<std::string> slashForm;
  } cases[] = {
      {{"--npages=2", "--output=x.ps"}, {"/N:2", "/O:x.ps"}},
      {{"--npages=3:2", "-o", "x.ps"}, {"/N:3:2", "/O:x.ps"}},
      {{"--booklet", "-ox.ps"}, {"/B", "/O:x.ps"}},
      {{"--booklet=dropshadow", "--output=x.ps"}, {"/B:DROPSHADOW", "/O:x.ps"}},
      {{"--number", "--paper=a4", "--border=box", "--output=x.ps"},
       {"/NU", "/PAP:A4", "/BOR:BOX", "/O:x.ps"}},
      {{"--no-vheader", "--pheader=Page @VPage@ of a/b", "--output=x.ps"},
       {"/VH-", "/PH:Page @VPage@ of a/b", "/O:x.ps"}},
      {{"--across", "--tabsize=4", "--vhgray=80:0", "--output=x.ps"},
       {"/AC", "/TA:4", "/VHG:80:0", "/O:x.ps"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> longArgs = c.longForm, slashArgs = c.slashForm;
    longArgs.push_back("a.txt");
    slashArgs.push_back("a.txt");
    HostRunResult l = Velm(longArgs);
    ASSERT_EQ(l.exitCode, 0) << c.longForm[0] << "\n" << l.err;
    // Taken into memory now, since the slash run below overwrites the file.
    const std::string byLong = dir.Read("x.ps");
    HostRunResult s = Velm(slashArgs);
    ASSERT_EQ(s.exitCode, 0) << c.slashForm[0] << "\n" << s.err;
    EXPECT_EQ(byLong, dir.Read("x.ps")) << c.longForm[0];
    EXPECT_EQ(l.err, s.err) << c.longForm[0];
  }
  // Only the last case's document is left here. It comes from the slash form, but the byte
  // comparison lets it stand for the long form too.
  ExpectPrinted("x.ps", {"alpha page 9"});
}

TEST_F(FrontDoor, MissingFilesAreNamedAndTheOthersPrinted) {
  dir.Write("a.txt", Pages("alpha", 1));
  dir.Write("b.txt", Pages("bravo", 1));
  std::filesystem::create_directory(dir.File("sub"));
  HostRunResult r =
      Velm({"/O:x.ps", "a.txt", "missing.txt", "sub", "*.zz", "nodir/c.txt", "b.txt"});
  // The exit code reports the four names that failed even though a document was written; the count
  // of 2 covers just a.txt and b.txt.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  for (const char* line :
       {"velm: missing.txt: No such file or directory\n", "velm: sub: Is a directory\n",
        "velm: *.zz: No such file or directory\n", "velm: nodir/c.txt: No such file or directory\n",
        "2 files processed.\n"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  // An error, not a command-line mistake: no usage lines.
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
  ExpectPrinted("x.ps", {"alpha page 1", "bravo page 1"});
}

TEST_F(FrontDoor, UnreadableFilesAndOutputsNameThePathAndTheReason) {
  dir.Write("secret.txt", "x\n");
  // With no permission bits at all, even the owner is refused, unless the owner is root.
  chmod(dir.File("secret.txt").c_str(), 0);
  std::filesystem::create_directory(dir.File("folder"));
  std::filesystem::create_directory(dir.File("locked"));
  // Mode 0555 lets the folder be entered and listed but takes no new file, so creating x.ps in it
  // fails.
  chmod(dir.File("locked").c_str(), 0555);
  // When the run is handed to another user below, that user must still be able to enter this
  // folder; otherwise the failure would come from here and not from the file under test.
  chmod(dir.path().c_str(), 0777);
  dir.Write("a.txt", "x\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool asUser;  // root may read and write everything
  } cases[] = {
      {{"/O:x.ps", "secret.txt"},
       "velm: Could not open: " + dir.File("secret.txt") + " (Permission denied).",
       true},
      {{"/O:locked/x.ps", "a.txt"}, "velm: Access denied: locked/x.ps (Permission denied).", true},
      {{"/O:folder", "a.txt"}, "velm: Access denied: folder (Is a directory).", false},
      {{"/O:nodir/x.ps", "a.txt"},
       "velm: Could not open output nodir/x.ps: No such file or directory.",
       false},
  };
  // The expected messages give an input by its dir.File path but an output just as it was typed.
  for (const Case& c : cases) {
    std::vector<std::string> argv{VelmBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Permission bits do not stop root, so these cases change user first. The other two fail for
    // anyone, since a folder is not a file and nodir does not exist. An ordinary user runs all
    // four directly.
    if (c.asUser && geteuid() == 0) {
      // As an ordinary user (nobody), whom the permissions stop.
      if (!HaveProgram("setpriv")) continue;
      // Put in front of the binary, so setpriv drops the rights and then starts it. Clearing the
      // groups keeps root's supplementary groups from granting access.
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    HostRunResult r = RunProgram(argv, dir.path(), "", kFixedClock);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
  }
}

TEST_F(FrontDoor, StandardInputIsReadWhenNoFileIsNamed) {
  HostRunResult r = Velm({"/O:x.ps"}, Pages("piped", 2));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find(" (ASCII) ... VPage: 2"), std::string::npos) << r.err;
  ExpectPrinted("x.ps", {"piped page 1", "piped page 2"});

  // At a terminal nothing is waited for: the banner and one usage line.
  TerminalRun t({VelmBinary(), "/O:x.ps"}, dir.path(), kFixedClock);
  ASSERT_TRUE(t.started());
  // The arguments are those of the piped run above; only the kind of standard input differs, and
  // it turns a success into exit code 1.
  EXPECT_EQ(t.Wait(), 1);
  EXPECT_NE(t.console().find("VELM v2.10."), std::string::npos) << t.console();
  EXPECT_NE(t.console().find("Usage: velm [switches] FILE...; velm --help"), std::string::npos)
      << t.console();
}

TEST_F(FrontDoor, QuietRunsSayNothingButErrors) {
  dir.Write("a.txt", Pages("alpha", 3));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // The whole expected error output. Empty together with exit code 1 means that the text is only
    // searched, not compared.
    std::string err;
  } cases[] = {
      {{"-q", "/O:x.ps", "a.txt"}, 0, ""},
      {{"--quiet", "-o", "x.ps", "a.txt", "gone.txt"},
       1,
       "velm: gone.txt: No such file or directory\n"},
      {{"-q", "/O:x.ps", "/N:X", "a.txt"}, 1, ""},  // checked below: the message stays
  };
  for (const Case& c : cases) {
    HostRunResult r = Velm(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    // The first two cases are compared exactly, so a banner, progress or file count would fail
    // them. The third, with exit code 1 and no text, goes to the other branch.
    if (c.exitCode == 0 || !c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_NE(r.err.find("velm: Invalid value on /NPAGES"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("VELM v2.10"), std::string::npos) << r.err;
    }
  }
  // The last run is refused for its value, so this document is from the run before it: a refused
  // run must leave an existing output alone.
  ExpectPrinted("x.ps", {"alpha page 3"});
}

// As a pattern q?.txt would match qa.txt too, yet the file of that very name wins. No file is
// called q*.txt, so that one expands and prints both.
TEST_F(FrontDoor, AFileNamedExactlyIsThatFileWhateverItHolds) {
  dir.Write("q?.txt", Pages("question", 1));
  dir.Write("qa.txt", Pages("answer", 1));
  dir.Write("a|b.txt", Pages("piped name", 1));
  dir.Write("my report \xc3\xa9.txt", Pages("accented", 1));
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> printed;
    std::vector<std::string> notPrinted;
  } cases[] = {
      {{"q?.txt"}, {"question"}, {"answer"}},
      {{"q*.txt"}, {"question", "answer"}, {}},  // no such file: the pattern expands
      {{"a|b.txt", "qa.txt"}, {"piped name", "answer"}, {"question"}},
      {{"my report \xc3\xa9.txt"}, {"accented"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"/O:x.ps"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    HostRunResult r = Velm(args);
    ASSERT_EQ(r.exitCode, 0) << c.files[0] << "\n" << r.err;
    const std::string ps = dir.Read("x.ps");
    for (const std::string& w : c.printed)
      EXPECT_NE(ps.find("(" + w + " page 1"), std::string::npos) << c.files[0] << ": " << w;
    // Finds a name wrongly taken as a pattern: for q?.txt the word "answer" would show that qa.txt
    // was printed as well.
    for (const std::string& w : c.notPrinted)
      EXPECT_EQ(ps.find("(" + w + " page 1"), std::string::npos) << c.files[0] << ": " << w;
  }
}

// The seconds are all odd, so a time kept in two-second steps would show. 1975 lies before the
// 1980 start of DOS dates, and 2150 is past what 32 bits of seconds since 1970 can hold.
TEST_F(FrontDoor, FileDatesAreExactToTheSecondInAnyYear) {
  struct Case {
    int year, month, day, hour, minute, second;
    std::string shown;
  } cases[] = {
      {2024, 3, 5, 12, 34, 57, "2024-03-05 12:34:57"},
      {1975, 6, 15, 8, 0, 1, "1975-06-15 08:00:01"},
      {2150, 1, 1, 0, 0, 59, "2150-01-01 00:00:59"},
  };
  for (const Case& c : cases) {
    // Written before the stamp is set, since writing renews the modification time.
    dir.Write("dated.txt", "x\n");
    tm t{};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    // timegm reads the fields as UTC, which matches the TZ=UTC of the run; in another zone the
    // hour shown would shift. The pair sets access and modification time alike.
    const timespec times[2] = {{timegm(&t), 0}, {timegm(&t), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.File("dated.txt").c_str(), times, 0), 0);
    // Without a clock of its own: SOURCE_DATE_EPOCH would clamp the date.
    HostRunResult r = RunVelmBinary({"/PH:@FDate:yyyy-mm-dd hh:mi:ss@", "/O:x.ps", "dated.txt"},
                                    dir.path(), "", {"TZ=UTC"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Both parentheses are part of the search, so the header must be this date and nothing more.
    EXPECT_NE(dir.Read("x.ps").find("(" + c.shown + ")"), std::string::npos) << c.shown;
  }
}

TEST_F(FrontDoor, TheRunSaysWhereTheDocumentWent) {
  dir.Write("a.txt", Pages("alpha", 6));
  struct Case {
    std::vector<std::string> args;
    std::string last;  // the run's last line, empty for none after the count
  } cases[] = {
      // With the paper the sheets are of.
      {{"/O:x.ps", "/PAP:A4", "a.txt"}, "PostScript written to x.ps (2 sheet sides, A4)\n"},
      {{"/N:8", "-o", "x.ps", "-M", "legal", "a.txt"},
       "PostScript written to x.ps (1 sheet side, Legal)\n"},
      {{"/O:-", "/PAP:LETTER", "a.txt"},
       "PostScript written to standard output (2 sheet sides, Letter)\n"},
      {{"/O:NUL", "a.txt"}, ""},
      {{"/PREscan", "a.txt"}, ""},
  };
  for (const Case& c : cases) {
    HostRunResult r = Velm(c.args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Matching the end fixes the order too: the count, then the destination. For NUL and /PREscan
    // the count itself must be the last line.
    EXPECT_TRUE(r.err.ends_with("1 file processed.\n" + c.last)) << r.err;
  }
  // Without /PAPer the system's paper, by name.
  HostRunResult b5 = RunVelmBinary({"/O:x.ps", "a.txt"}, dir.path(), "", {"PAPERSIZE=b5"});
  // Called without the fixed environment, so that PAPERSIZE decides the paper.
  ASSERT_EQ(b5.exitCode, 0) << b5.err;
  EXPECT_TRUE(b5.err.ends_with("PostScript written to x.ps (2 sheet sides, B5)\n")) << b5.err;
}

// 1200 lines at 66 a page fill 18 pages (1188 lines) and put 12 on the 19th. Plain /N:2 shows bare
// counts, the other layouts "of" a total. Where sides are printed out of order the last one need
// not hold page 19, yet the final figures must.
TEST_F(FrontDoor, ProgressEndsOnTheTrueTotalsOfEveryLayout) {
  std::string text;
  for (int i = 1; i <= 1200; ++i) text += "line " + std::to_string(i) + "\n";
  dir.Write("a.txt", text);  // 19 pages of 66 lines
  struct Case {
    std::vector<std::string> switches;
    std::string last;
  } cases[] = {
      {{"/N:2"}, "VPage: 19; Line: 1200\n"},
      {{"/Feed:2PASS"}, "VPage: 19 of 19; Line: 1200 of 1200\n"},
      {{"/Feed:2PASS", "/N:2"}, "VPage: 19 of 19; Line: 1200 of 1200\n"},
      {{"/B"}, "VPage: 19 of 19; Line: 1200 of 1200\n"},
      {{"/B", "/Feed:2PASS"}, "VPage: 19 of 19; Line: 1200 of 1200\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.switches;
    args.insert(args.end(), {"/O:x.ps", "a.txt"});
    HostRunResult r = Velm(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One joined text, so nothing may stand between the file's name line, the final figures and
    // the count: intermediate progress in the captured output would fail it.
    EXPECT_NE(r.err.find(" (ASCII) ... " + c.last + "1 file processed.\n"), std::string::npos)
        << c.switches[0] << "\n"
        << r.err;
  }
}

// The message names the option in its slash form even when the long form was typed: --paper=a5 is
// reported as /PAPER. A pair is fine for /NPAGES but not for /COPIES.
TEST_F(FrontDoor, InvalidValuesListWhatIsAccepted) {
  dir.Write("a.txt", "x\n");
  struct Case {
    std::string arg;
    std::string message;
  } cases[] = {
      {"/BOR:FOO", "velm: Invalid value on /BORDER (one of NONE, BOX, DROPSHADOW)."},
      {"--paper=a5", "velm: Invalid value on /PAPER (one of LETTER, LEGAL, DOUBLE, HALF, A4, B5)."},
      {"/N:x", "velm: Invalid value on /NPAGES (a number up to 64, or two as n:m up to 64)."},
      {"--copies=1:2", "velm: Invalid value on /COPIES (a number up to 32767)."},
      {"/IDler:x", "velm: Invalid value on /IDLER (it takes no value; /IDLER- turns it off)."},
      {"--npages=5",
       "velm: /Npages - single value must be a power of 2 (1, 2, 4, 8, 16, 32 or 64; n:m for a "
       "grid)."},
  };
  for (const Case& c : cases) {
    HostRunResult r = Velm({c.arg, "/O:x.ps", "a.txt"});
    EXPECT_EQ(r.exitCode, 1) << c.arg;
    // A bell and a blank line separate the message from the usage text. Wrong values bring the
    // usage lines, unlike the missing and unreadable files tested above.
    EXPECT_NE(r.err.find(c.message + "\a\n\nUsage:"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace velm::test
