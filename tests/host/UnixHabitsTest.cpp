// The host's own conventions beside the DOS interface, on the built binary:
// switch values that are paths keep their slashes, --help and --version,
// "-" for the standard streams, as many names as the shell passes, and a
// console that behaves at a terminal and in a log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/HelpScreen.h"
#include "support/HostRun.h"
#include "support/TerminalSession.h"

namespace velm::test {
namespace {

// Six text pages, one per form feed.
std::string SixPages() {
  std::string text;
  for (int i = 1; i <= 6; ++i) text += "page " + std::to_string(i) + "\n\f";
  return text;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class UnixHabits : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  // A document that Ghostscript renders without complaint, with its pages.
  void ExpectRenders(const std::string& path, int pages, const std::string& what) {
    if (!HaveProgram("gs")) return;
    GhostscriptResult g = RenderWithGhostscript(path);
    EXPECT_TRUE(g.ok) << what << "\n" << g.messages;
    EXPECT_EQ(g.pages, pages) << what;
  }
};

TEST_F(UnixHabits, PathValuesNameExactlyThatPath) {
  struct Case {
    std::string arg;      // the switch as the shell passes it
    std::string folder;   // made before the run, empty for none
    std::string written;  // the document's path, empty when the run must fail
    std::string message;  // the failure's message
  } cases[] = {
      {"/O:out/listing", "out", "out/listing", ""},
      {"/O:./out", "", "out", ""},
      // "booklet" is a file name here, not /Booklet.
      {"/O:new/booklet", "new", "new/booklet", ""},
      {"/O:my dir/my out.ps", "my dir", "my dir/my out.ps", ""},
      {"/O:a=b/c:d.ps", "a=b", "a=b/c:d.ps", ""},
      {"/O:" + std::string("/TMPDIR/abs.ps"), "", "abs.ps", ""},
      // A folder cannot be the document: the system's refusal, not a switch.
      {"/O:adir/", "adir", "", "velm: Access denied: adir/ (Is a directory).\a"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("a.txt", SixPages());
    if (!c.folder.empty()) std::filesystem::create_directory(dir.File(c.folder));
    std::string arg = c.arg;
    std::size_t tmp = arg.find("/TMPDIR");
    if (tmp != std::string::npos) arg.replace(tmp, 7, dir.path());
    HostRunResult r = RunVelmBinary({arg, "a.txt"}, dir.path());
    if (c.written.empty()) {
      EXPECT_EQ(r.exitCode, 1) << c.arg;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arg << "\n" << r.err;
      EXPECT_EQ(r.err.find("Invalid switch"), std::string::npos) << c.arg;
      EXPECT_TRUE(IsDirectory(dir.File(c.folder))) << c.arg;
      EXPECT_EQ(Listing(dir.File(c.folder)).size(), 0u) << c.arg;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << c.arg << "\n" << r.err;
    EXPECT_NE(r.err.find("1 file processed."), std::string::npos) << c.arg << "\n" << r.err;
    std::string ps = dir.Read(c.written);
    // 4 up as by default: six pages on two sheet sides, no booklet.
    EXPECT_EQ(Count(ps, "%%Page: "), 2u) << c.arg;
    ExpectRenders(dir.File(c.written), 2, c.arg);
  }
}

TEST_F(UnixHabits, TextValuesKeepSlashesBlanksAndQuotes) {
  TempDir dir;
  dir.Write("a.txt", "body\n");
  std::filesystem::create_directory(dir.File("lib"));
  dir.Write("lib/help", "%!PS-Adobe-2.0\n% the prologue from lib/help\n");
  HostRunResult r = RunVelmBinary(
      {"/PR:lib/help", "/PHeader:Page @VPage@ of a/b \"quoted\"", "/VH:x/y", "/O:out.ps", "a.txt"},
      dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string ps = dir.Read("out.ps");
  EXPECT_NE(ps.find("%VELM: copying prologue file: " + dir.File("lib/help")), std::string::npos);
  EXPECT_NE(ps.find("% the prologue from lib/help\r\n"), std::string::npos);
  EXPECT_NE(ps.find("(Page 1 of a/b \"quoted\""), std::string::npos) << ps;
  EXPECT_NE(ps.find("(x/y"), std::string::npos);
  ExpectRenders(dir.File("out.ps"), 1, "text values");
}

// A quote the variable leaves open would take the command line into one
// value (the files included, so that standard input would be printed):
// the variable is named instead, and nothing is printed.
TEST_F(UnixHabits, UnterminatedQuoteInTheVariableNamesIt) {
  TempDir dir;
  dir.Write("a.txt", "text\n");
  struct Case {
    std::string variable;
    bool refused;
  };
  const Case cases[] = {
      {"/PHeader:\"abc", true},
      {"/N:2 /PHeader:'don''t", true},
      {"/PHeader:'don''t'", false},
      {"/PHeader:\"a b\" it's", false},  // a quote in a file word means nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    auto r = RunVelmBinary({"/O:x.ps", "a.txt"}, dir.path(), "", {"VELM=" + c.variable});
    if (c.refused) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("velm: Unterminated quote in the environment variable VELM: " +
                           c.variable + ".\a"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.txt"});
    } else {
      EXPECT_EQ(r.err.find("Unterminated"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("a.txt"), std::string::npos) << r.err;
    }
    unlink(dir.File("x.ps").c_str());
  }
}

TEST_F(UnixHabits, ChainsOfNumberAndKeywordSwitchesWorkAsOnDos) {
  struct Case {
    std::string arg;
    std::size_t sides;
    std::size_t shadows;
  } cases[] = {
      // 4 up and booklet: the booklet's two pages a side, six pages padded
      // to eight (the two empty ones without a frame).
      {"/N:4/B", 4, 6},
      {"/N:2/BOR:NONE", 3, 0},
      {"/N:8/PAP:A4/BOR:BOX", 1, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("a.txt", SixPages());
    HostRunResult r = RunVelmBinary({c.arg, "/O:out.ps", "a.txt"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << c.arg << "\n" << r.err;
    std::string ps = dir.Read("out.ps");
    EXPECT_EQ(Count(ps, "%%Page: "), c.sides) << c.arg;
    EXPECT_EQ(Count(ps, "closepath 0 setgray fill grestore"), c.shadows) << c.arg;
    ExpectRenders(dir.File("out.ps"), static_cast<int>(c.sides), c.arg);
  }
}

TEST_F(UnixHabits, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  dir.Write("a.txt", "x\n");
  // The usage text, the host's own switch and the Unix options, with the
  // host's defaults (the system's paper) and in the host's words.
  const std::string help = LongHelpText("\n", "a4");
  EXPECT_NE(help.find("/HIghlight:lang    --highlight=lang"), std::string::npos) << help;
  for (const char* text :
       {"Usage: velm /switches files...", "\"Custom\" (default)", "(default width=3)",
        "(default: A4, the system's)",
        "store the settings given as the defaults (velm's, or yours in ~/.config/velm) and exit",
        "For enscript, a2ps and lp users:\n  -P QUEUE", "  -#N  ", "  -E[LANG]  ",
        "with no file named, standard input is read", "--lp-option KEY=VALUE", "--title TEXT",
        "\n  --add-printer NAME [--target QUEUE] [switches]", "\n  --remove-printer NAME",
        "\n  --release JOB"})
    EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
  for (const char* dosText :
       {"VELM.EXE", "DOS wildcards", "network interlock", "\"Fullpage\" (default)", "width=5",
        "\"Letter\" (default)", "VELM /"})
    EXPECT_EQ(help.find(dosText), std::string::npos) << dosText;
  EXPECT_NE(LongHelpText("\n", "letter").find("(default: Letter, the system's)"),
            std::string::npos);
  EXPECT_NE(LongHelpText("\n", "a3").find("(default: Letter; the system's a3 is not one of these)"),
            std::string::npos);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, help},
      {{"-h"}, help},
      {{"/N:4", "--help", "a.txt"}, help},  // nothing is printed or processed
      {{"--version"},
       "velm 2.10: text, PostScript and PDF files printed n-up (booklets, duplex by hand)\n"
       "on any printer of the system, or written as PostScript or PDF.\n"},
  };
  for (const Case& c : cases) {
    HostRunResult r = RunVelmBinary(c.args, dir.path(), "", {"PAPERSIZE=a4"});
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"a.txt"});
}

TEST_F(UnixHabits, DashIsStandardInputAndStandardOutput) {
  TempDir dir;
  HostRunResult r = RunVelmBinary({"/O:-", "-"}, dir.path(), "from standard input\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("%!PS-Adobe-2.0\r\n")) << r.out.substr(0, 20);
  EXPECT_NE(r.out.find("(from standard input) show"), std::string::npos);
  EXPECT_NE(r.err.find("\n (ASCII) ... VPage: 1; Line: 1\n1 file processed.\n"), std::string::npos)
      << r.err;
  dir.Write("out.ps", r.out);
  ExpectRenders(dir.File("out.ps"), 1, "/O:- -");
  // Written to a file as "-" would be; "./-" is a file of that name.
  dir.Write("-", "a file named dash\n");
  r = RunVelmBinary({"/O:./-.ps", "./-"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(dir.Read("-.ps").find("(a file named dash) show"), std::string::npos);
}

// --title names standard input in the headers (as enscript's does), one
// line of text whatever it holds; a file keeps its own name; --title
// without a text is refused before anything is read.
TEST_F(UnixHabits, TitleNamesStandardInputInTheHeaders) {
  if (!HaveProgram("pdftotext")) GTEST_SKIP() << "needs pdftotext";
  TempDir dir;
  dir.Write("named.txt", "from a file\n");
  struct Case {
    std::vector<std::string> args;
    std::string header;  // what the first page's text holds
  } cases[] = {
      {{"--title", "Minutes: 5/5 draft.v2", "-"}, "File: Minutes: 5/5 draft.v2"},
      {{"--title=Tab\there\nnext", "/VH:@FName@|@FExt@|@FPath@|"}, "Tab here next|||"},
      {{"--title=report.final.txt", "/VH:@FName@|@FExt@|"}, "report.final|.txt|"},
      {{"--title=ignored", "named.txt"}, "File: " + dir.File("named.txt")},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-q", "-o", "out.pdf"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const HostRunResult r = RunVelmBinary(args, dir.path(), "piped\n");
    ASSERT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
    const HostRunResult text = RunProgram({"pdftotext", "-layout", "out.pdf", "-"}, dir.path());
    EXPECT_NE(text.out.find(c.header), std::string::npos) << c.args[0] << ": " << text.out;
  }
  const HostRunResult refused = RunVelmBinary({"-o", "none.pdf", "--title"}, dir.path(), "x\n");
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_NE(refused.err.find("option '--title' needs a text"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("none.pdf")));
}

TEST_F(UnixHabits, ThirtyThousandAbsoluteNamesInOneCall) {
  // Names from one wildcard of a folder with a long name: more than the
  // 1 MiB of command text the program once held, well inside the system's
  // argument limit.
  TempDir dir;
  const std::string folder = dir.File("names");
  std::filesystem::create_directory(folder);
  std::vector<std::string> args{"/O:NUL"};
  std::size_t bytes = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string name = folder + "/f" + std::to_string(100000 + i) + ".txt";
    std::ofstream(name) << (i == 0 ? "a line\n" : "");
    bytes += name.size() + 1;
    args.push_back(name);
  }
  ASSERT_GT(bytes, std::size_t{1} << 20);
  HostRunResult r = RunVelmBinary(args, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 500);
  EXPECT_NE(r.err.find("\n30000 files processed.\n"), std::string::npos)
      << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
}

TEST_F(UnixHabits, SourceDateEpochClampsLaterFileDates) {
  // 762512707 seconds since 1970: Tuesday 1 March 1994, 09:05:07 UTC.
  constexpr time_t kEpoch = 762512707;
  TempDir dir;
  dir.Write("new.txt", "made after the epoch\n");
  dir.Write("old.txt", "made before it\n");
  const timespec newer[2] = {{kEpoch + 86400, 0}, {kEpoch + 86400, 0}};
  const timespec older[2] = {{kEpoch - 10 * 86400, 0}, {kEpoch - 10 * 86400, 0}};
  utimensat(AT_FDCWD, dir.File("new.txt").c_str(), newer, 0);
  utimensat(AT_FDCWD, dir.File("old.txt").c_str(), older, 0);
  // A later date becomes the epoch's moment, in UTC as the creation date
  // then is; an earlier one stays the file's own, in local time.
  HostRunResult r = RunVelmBinary(
      {"/PHeader:@FName@ @FDate:yyyy-mm-dd hh:mi@", "/VHeader-", "/O:out.ps", "new.txt", "old.txt"},
      dir.path(), "", {"SOURCE_DATE_EPOCH=762512707", "TZ=EST5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string ps = dir.Read("out.ps");
  EXPECT_NE(ps.find("(new 1994-03-01 09:05) show"), std::string::npos) << ps;
  EXPECT_NE(ps.find("(old 1994-02-19 04:05) show"), std::string::npos) << ps;
  EXPECT_NE(ps.find("%%CreationDate: Tuesday, March 01, 1994  09:05:07"), std::string::npos);
  // Without the variable the file keeps its own date.
  r = RunVelmBinary({"/PHeader:@FDate:yyyy-mm-dd@", "/VHeader-", "/O:out.ps", "new.txt"},
                    dir.path(), "", {"TZ=EST5"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(dir.Read("out.ps").find("(1994-03-02) show"), std::string::npos);
}

// --- The console at a terminal and in a log ---------------------------------

class UnixConsole : public UnixHabits {
 protected:
  void SetUp() override {
    UnixHabits::SetUp();
    if (IsSkipped()) return;
    dir.Write("a.txt", SixPages());
  }
  TempDir dir;
};

TEST_F(UnixConsole, HelpPausesAtATerminalWithoutEchoingTheKey) {
  TerminalSession s({"/Help"}, dir.path(), {});
  ASSERT_TRUE(s.started());
  const std::string pausePrompt = ">> hit any key to continue ...";
  std::size_t from = 0;
  for (int pause = 0; pause < 2; ++pause) {
    ASSERT_TRUE(s.WaitForScreen(pausePrompt, from)) << s.screen();
    from = s.screen().find(pausePrompt, from) + pausePrompt.size();
    for (int i = 0; i < 500 && !s.TerminalRaw(); ++i) usleep(10000);
    std::size_t typedAt = s.screen().size();
    s.Type("~");
    // The key goes to the program, not to the screen.
    ASSERT_TRUE(s.WaitForScreen("\n", typedAt)) << s.screen();
    EXPECT_EQ(s.screen().find('~', typedAt), std::string::npos);
  }
  EXPECT_EQ(s.Wait(), 1);  // no file spec: as /Help alone ends
  EXPECT_TRUE(s.TerminalCooked());
  // The last help line keeps the cursor until the program ends, and is
  // then ended, so that the shell's prompt starts a line of its own.
  EXPECT_NE(s.screen().find("insert equal number of spaces.\x1b[K\r\n"), std::string::npos)
      << s.screen();
}

TEST_F(UnixConsole, HelpInALogDoesNotPause) {
  // As `velm /Help 2>&1 | less` at a terminal: nothing waits for a key.
  TerminalSession s({"/Help"}, dir.path(), {{}, true});
  ASSERT_TRUE(s.started());
  EXPECT_EQ(s.Wait(10000), 1);
  std::string log = s.ConsoleFile();
  EXPECT_EQ(log.find(">> hit any key"), std::string::npos);
  EXPECT_NE(log.find("\n" + HelpText("\n", true)), std::string::npos) << log;
  EXPECT_EQ(s.screen(), "");
}

TEST_F(UnixConsole, ContinuationPromptStandsOnce) {
  for (bool toFile : {false, true}) {
    TerminalSession s({}, dir.path(), {{"VELM=/N:4 ,"}, toFile});
    ASSERT_TRUE(s.started());
    auto waitFor = [&](const std::string& text, std::size_t from) {
      return toFile ? s.WaitForConsoleFile(text) : s.WaitForScreen(text, from);
    };
    // The first prompt, an answer that asks for more, the second prompt.
    // A log gets a prompt with its answer, once the line is read.
    ASSERT_TRUE(waitFor(toFile ? "VELM v2.10" : "VELM> ", 0)) << toFile;
    s.Type("/BOR:NONE ,\r");
    std::string first = toFile ? "VELM> /BOR:NONE ,\n" : "VELM> \x1b[K/BOR:NONE ,\r\n\rVELM> ";
    ASSERT_TRUE(waitFor(first, 0)) << toFile << "\n" << s.screen() << s.ConsoleFile();
    s.Type("/O:out.ps a.txt\r");
    EXPECT_EQ(s.Wait(), 0) << toFile;
    std::string console = toFile ? s.ConsoleFile() : s.screen();
    EXPECT_EQ(Count(console, "VELM> "), 2u) << console;
    EXPECT_EQ(console.find("VELM> VELM> "), std::string::npos) << console;
    EXPECT_NE(console.find("1 file processed."), std::string::npos) << console;
    EXPECT_EQ(Count(dir.Read("out.ps"), "%%Page: "), 2u);
    EXPECT_EQ(Count(dir.Read("out.ps"), "setgray fill"), 0u);
  }
}

TEST_F(UnixConsole, ReloadPromptWaitsWithoutEchoAndALogGetsWholeLines) {
  // The document goes to the terminal itself, a device: the two passes of
  // /Feed:2PASS wait for the operator in between.
  for (bool toFile : {false, true}) {
    TerminalSession s({"/Feed:2PASS", "/O:/dev/tty", "a.txt"}, dir.path(), {{}, toFile});
    ASSERT_TRUE(s.started());
    const std::string prompt = "Reload 1 sheet, a key prints the fronts, Esc cancels  ";
    if (toFile) {
      ASSERT_TRUE(s.WaitForConsoleFile(prompt)) << s.ConsoleFile();
    } else {
      ASSERT_TRUE(s.WaitForScreen(prompt)) << s.screen();
    }
    // Raw for the whole wait, also between the spinner's polls.
    for (int i = 0; i < 8; ++i) {
      EXPECT_TRUE(s.TerminalRaw()) << toFile << " " << i;
      usleep(60000);
    }
    std::size_t at = s.screen().size();
    s.Type("~");
    EXPECT_EQ(s.Wait(), 0) << toFile;
    EXPECT_EQ(s.screen().find('~', at), std::string::npos) << toFile;
    EXPECT_TRUE(s.TerminalCooked()) << toFile;
    if (toFile) {
      // The prompt and its bell as one line; the spinner leaves nothing;
      // the file's last state and the count follow on lines of their own.
      std::string log = s.ConsoleFile();
      std::string file = dir.File("a.txt");
      // Before it, what was printed and what to do with the sheet; the
      // prompt's line shortens the long path of the file to fit.
      EXPECT_NE(log.find("\nvelm: the backs of 1 sheet were sent to the printer.\nWhen it is out, "
                         "put the sheet back in the paper tray, turned so that the printer prints "
                         "on the blank side.\n"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("a.txt (ASCII) ... " + prompt + "\a\n" + file +
                         " (ASCII) ... VPage: 6 of 6; Line: 12 of 12\n1 file processed.\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(log.find("\b"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velm::test
