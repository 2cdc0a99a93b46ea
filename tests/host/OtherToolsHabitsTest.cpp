// What users of enscript, a2ps and lp type, on the built binary: standard
// input without a file named, the one-letter options of those tools, page
// ranges as they write them, a value no one means refused, paths as long as
// the system takes, and page totals of a range. Every run writes to a file
// or to a private scheduler: nothing reaches a real printer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/HostRun.h"
#include "support/PrivateCups.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

const std::vector<std::string> kFixedClock = {"SOURCE_DATE_EPOCH=762512707", "TZ=UTC"};

std::string Pages(const std::string& word, int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += word + " page " + std::to_string(i) + "\n\f";
  return text;
}

class OtherToolsHabits : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  HostRunResult Velm(const std::vector<std::string>& args, const std::string& input = "",
                     std::vector<std::string> env = {}) {
    env.insert(env.end(), kFixedClock.begin(), kFixedClock.end());
    return RunVelmBinary(args, dir.path(), input, env);
  }
  void ExpectRenders(const std::string& path, const std::string& what) {
    if (!HaveProgram("gs")) return;
    GhostscriptResult g = RenderWithGhostscript(path);
    EXPECT_TRUE(g.ok) << what << "\n" << g.messages;
  }
  TempDir dir;
};

TEST_F(OtherToolsHabits, StandardInputIsReadWhenNoFileIsNamed) {
  const std::string notes = Pages("notes", 3);
  dir.Write("notes.txt", notes);
  // cat notes.txt | velm /O:x.ps
  HostRunResult piped = Velm({"/O:piped.ps"}, notes);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_NE(piped.err.find("1 file processed."), std::string::npos) << piped.err;
  // velm /O:x.ps < notes.txt
  const int fd = open(dir.File("notes.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::vector<std::string> argv{VelmBinary(), "/O:redirected.ps"};
  HostRunResult redirected = RunProgramWith(argv, dir.path(), fd, false, kFixedClock);
  close(fd);
  ASSERT_EQ(redirected.exitCode, 0) << redirected.err;
  // The same document either way, and the same as the file named.
  HostRunResult named = Velm({"/O:named.ps", "STDIN"}, notes);
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(dir.Read("piped.ps"), dir.Read("redirected.ps"));
  EXPECT_EQ(dir.Read("piped.ps"), dir.Read("named.ps"));
  for (int p = 1; p <= 3; ++p)
    EXPECT_NE(dir.Read("piped.ps").find("(notes page " + std::to_string(p)), std::string::npos);
  ExpectRenders(dir.File("piped.ps"), "piped");
}

// `cat notes.txt | velm` with nothing else: the command text is empty, and
// the notes go to the default destination (the private scheduler's).
TEST_F(OtherToolsHabits, StandardInputWithoutAnyArgumentIsPrinted) {
  if (!PrivateCups::Installed()) GTEST_SKIP() << "needs cupsd and lp";
  if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "/dev/lp0 exists: PRN is the port here";
  PrivateCups cups;
  ASSERT_TRUE(cups.running()) << cups.problem();
  std::vector<std::string> env = cups.Environment();
  env.push_back("VELM");  // the tester's own defaults take no part
  HostRunResult r = RunVelmBinary({}, dir.path(), Pages("piped", 2), env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<PrivateCups::Job> jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), 1u) << r.err;
  EXPECT_EQ(jobs[0].queue, "velm-default");
  EXPECT_FALSE(jobs[0].document.empty());

  // -P and -d name the queue as /O:PRN:queue does.
  for (const char* option : {"-P", "-d"}) {
    HostRunResult q = RunVelmBinary({option, "velm-other", "/N:2"}, dir.path(), Pages("q", 2), env);
    ASSERT_EQ(q.exitCode, 0) << option << "\n" << q.err;
    const std::vector<PrivateCups::Job> now = cups.Jobs();
    ASSERT_FALSE(now.empty());
    EXPECT_EQ(now.back().queue, "velm-other") << option;
  }
  EXPECT_EQ(cups.Jobs().size(), 3u);
}

TEST_F(OtherToolsHabits, EachOneLetterOptionEqualsItsSwitchByteForByte) {
  dir.Write("a.txt", Pages("alpha", 9));
  // Several pages of code, so that every page range prints something.
  std::string code;
  for (int k = 0; k < 300; ++k) code += "def f(x):\n    return x + 1  # one more\n";
  dir.Write("a.py", code);
  struct Case {
    std::vector<std::string> habit;
    std::vector<std::string> switches;
  } cases[] = {
      {{"-1"}, {"/N:1"}},
      {{"-2"}, {"/N:2"}},
      {{"-4"}, {"/N:4"}},
      {{"-8"}, {"/N:8"}},
      {{"-r"}, {"/ORient:Landscape"}},
      {{"-R"}, {"/ORient:Portrait"}},
      {{"-2r"}, {"/N:2", "/OR:LANDSCAPE"}},
      {{"-#3"}, {"/Copies:3"}},
      {{"-#", "3"}, {"/Copies:3"}},
      {{"-n", "2"}, {"/Copies:2"}},
      {{"-n2"}, {"/Copies:2"}},
      {{"-M", "A4"}, {"/PAPer:A4"}},
      {{"-Mlegal"}, {"/PAPer:Legal"}},
      {{"-E"}, {"/HIghlight"}},
      {{"-Epython"}, {"/HIghlight:python"}},
      {{"-b", "My notes / part 1"}, {"/PHeader:My notes / part 1"}},
      {{"-bTitle"}, {"/PHeader:Title"}},
      // The Unix tools' page ranges, and the DOS form beside them.
      {{"--pages=2-3"}, {"/Pages:2:3"}},
      {{"--pages=2"}, {"/Pages:2:2"}},
      {{"--pages=3-"}, {"/Pages:3"}},
      {{"--pages=-2"}, {"/Pages:1:2"}},
      {{"--pages=2:4"}, {"/Pages:2:4"}},
  };
  for (const bool python : {false, true}) {
    const std::string file = python ? "a.py" : "a.txt";
    for (const Case& c : cases) {
      SCOPED_TRACE(c.habit[0] + " " + file);
      std::vector<std::string> habit = c.habit, switches = c.switches;
      habit.insert(habit.end(), {"-o", "x.ps", file});
      switches.insert(switches.end(), {"/O:x.ps", file});
      HostRunResult h = Velm(habit);
      ASSERT_EQ(h.exitCode, 0) << h.err;
      const std::string byHabit = dir.Read("x.ps");
      HostRunResult s = Velm(switches);
      ASSERT_EQ(s.exitCode, 0) << s.err;
      EXPECT_EQ(byHabit, dir.Read("x.ps"));
      EXPECT_EQ(h.err, s.err);
    }
  }
  // -p is enscript's output, as -o and /O are.
  HostRunResult p = Velm({"-p", "p.ps", "a.txt"});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  HostRunResult o = Velm({"/O:o.ps", "a.txt"});
  ASSERT_EQ(o.exitCode, 0) << o.err;
  EXPECT_EQ(dir.Read("p.ps"), dir.Read("o.ps"));
  ExpectRenders(dir.File("p.ps"), "-p");
}

TEST_F(OtherToolsHabits, ValuesNoOneMeansAreRefusedWithTheHint) {
  dir.Write("a.txt", Pages("alpha", 3));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      // "Two columns" as other tools say it: two characters a line.
      {{"--columns=2"}, 1, "--npages=2 or -2 puts two pages side by side"},
      {{"/CO:9"}, 1, "--npages=2 or -2 puts two pages side by side"},
      {{"--pages=x-2"}, 1, "Invalid value on /PAGES"},
      {{"--pages=3-2"}, 1, "Illegal value on /Pages"},
      {{"-M"}, 2, "velm: option '-M' needs a value (-M PAPER)"},
      {{"-2k"}, 2, "velm: unknown option '-2k'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-o", "x.ps"});
    if (c.exitCode == 1) args.push_back("a.txt");
    HostRunResult r = Velm(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.ps")));
  }
  // Ten characters a line is a narrow column, but one a user may mean.
  HostRunResult ten = Velm({"/CO:10", "-o", "x.ps", "a.txt"});
  EXPECT_EQ(ten.exitCode, 0) << ten.err;
  ExpectRenders(dir.File("x.ps"), "/CO:10");
}

// A path of 300 characters: folders of 100 characters each.
std::string LongFolder(const TempDir& dir) {
  const std::string part(100, 'd');
  std::filesystem::create_directories(dir.File(part + "/" + part));
  return part + "/" + part;
}

TEST_F(OtherToolsHabits, AnOutputPathAsLongAsTheSystemTakesIsWritten) {
  dir.Write("a.txt", Pages("alpha", 2));
  const std::string folder = LongFolder(dir);
  const std::string out = folder + "/" + std::string(96, 'o') + ".ps";
  ASSERT_GE(out.size(), 300u);
  const std::string absolute = dir.File(out);
  const std::vector<std::vector<std::string>> forms = {
      {"/O:" + out}, {"-o", out}, {"--output=" + out}, {"-p", absolute}, {"/O:" + absolute}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form[0].substr(0, 3));
    std::filesystem::remove(absolute);
    std::vector<std::string> args = form;
    args.push_back("a.txt");
    HostRunResult r = Velm(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(dir.Read(out).find("(alpha page 2"), std::string::npos);
  }
  ExpectRenders(absolute, "long output path");
  // A path that long cannot be stored by /CLone, which keeps 90
  // characters: refused rather than stored cut.
  HostRunResult clone = Velm({"/O:" + out, "/CLone"}, "", {"XDG_CONFIG_HOME=" + dir.File("cfg")});
  EXPECT_EQ(clone.exitCode, 1) << clone.err;
  EXPECT_NE(clone.err.find("/OUTPUT is too long to be stored"), std::string::npos) << clone.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("cfg/velm")));
}

TEST_F(OtherToolsHabits, ALongInputPathKeepsItsHeaderExpanded) {
  const std::string folder = LongFolder(dir);
  const std::string name = folder + "/" + std::string(90, 'n') + "-end.txt";
  ASSERT_GE(dir.File(name).size(), 300u);
  dir.Write(name, Pages("alpha", 2));
  for (const char* pages : {"/N:1", "/N:4"}) {
    SCOPED_TRACE(pages);
    HostRunResult r = Velm({pages, "/O:x.ps", name});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string ps = dir.Read("x.ps");
    // Every macro expanded, the page number and the date at the end of
    // the line, the path cut at its start and its file name kept.
    EXPECT_EQ(ps.find("@VPa"), std::string::npos);
    EXPECT_EQ(ps.find("@FDa"), std::string::npos);
    EXPECT_NE(ps.find("-end.txt"), std::string::npos);
    EXPECT_NE(ps.find("Page: 2"), std::string::npos);
    EXPECT_NE(ps.find("94-Mar-01 09:05"), std::string::npos);
    EXPECT_EQ(ps.find("(File: " + dir.path()), std::string::npos);
    ExpectRenders(dir.File("x.ps"), pages);
  }
}

TEST_F(OtherToolsHabits, TotalsOfARangeCountTheFilesPages) {
  dir.Write("four.txt", Pages("four", 4));
  std::string ps = "%!PS-Adobe-3.0\n%%Pages: 4\n%%EndComments\n";
  for (int p = 1; p <= 4; ++p)
    ps += "%%Page: " + std::to_string(p) + " " + std::to_string(p) +
          "\n/Times-Roman findfont 20 scalefont setfont 72 72 moveto (ps " + std::to_string(p) +
          ") show showpage\n";
  ps += "%%EOF\n";
  dir.Write("four.ps", ps);
  ASSERT_EQ(Velm({"/N:1", "-o", "four.pdf", "four.txt"}).exitCode, 0);
  struct Case {
    std::string file;
    std::string layout;
  } cases[] = {
      {"four.txt", "/N:1"}, {"four.txt", "/N:4"}, {"four.txt", "/B"},
      {"four.ps", "/N:1"},  {"four.ps", "/N:2"},  {"four.pdf", "/N:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.layout);
    HostRunResult r =
        Velm({c.layout, "/VH:@VPage@ of @VTotal@", "/Pages:2:3", "-o", "x.ps", c.file});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string out = dir.Read("x.ps");
    EXPECT_NE(out.find("(2 of 4)"), std::string::npos);
    EXPECT_NE(out.find("(3 of 4)"), std::string::npos);
    EXPECT_EQ(out.find(" of 3)"), std::string::npos);
    EXPECT_EQ(out.find("(1 of 4)"), std::string::npos);
    ExpectRenders(dir.File("x.ps"), c.file);
  }
}

// The manual-duplex prompt through the spooler: it names the job of the
// first pass, Esc cancels the second pass and Ctrl-C ends the run, each
// saying what was sent and what was not.
TEST_F(OtherToolsHabits, TheDuplexPromptNamesTheJobAndCanBeCancelled) {
  if (!PrivateCups::Installed()) GTEST_SKIP() << "needs cupsd and lp";
  if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "/dev/lp0 exists: PRN is the port here";
  PrivateCups cups;
  ASSERT_TRUE(cups.running()) << cups.problem();
  dir.Write("a.txt", Pages("alpha", 16));
  struct Case {
    std::string keys;
    bool interrupted;
    std::string said;
  } cases[] = {
      {"\x1b", false, "Cancelled: the fronts were not printed; the backs of 2 sheets were sent "},
      {"\x03", true,
       "velm: interrupted: the fronts were not printed; the backs of 2 sheets were sent "},
  };
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.interrupted ? "Ctrl-C" : "Esc");
    TerminalRun run({VelmBinary(), "/N:4", "/Feed:2PASS", "a.txt"}, dir.path(), cups.Environment());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitForConsole("Reload 2 sheets, a key prints the fronts, Esc cancels  "))
        << run.console();
    std::vector<PrivateCups::Job> jobs = cups.Jobs();
    ASSERT_EQ(jobs.size(), before + 1);
    const std::string job = "velm-default-" + std::to_string(jobs.back().id);
    EXPECT_NE(run.console().find("velm: the backs of 2 sheets were sent to the printer "
                                 "velm-default as job " +
                                 job +
                                 ".\nWhen they are out, put the 2 "
                                 "sheets back in the paper tray"),
              std::string::npos)
        << run.console();
    run.Type(c.keys);
    const int exit = run.Wait();
    if (c.interrupted)
      EXPECT_EQ(exit, -1) << "ended by the signal\n" << run.console();
    else
      EXPECT_EQ(exit, 1) << run.console();
    EXPECT_NE(run.console().find(c.said + "to the printer velm-default as job " + job + "."),
              std::string::npos)
        << run.console();
    EXPECT_EQ(run.console().find("file processed"), std::string::npos) << run.console();
    // The backs stay with the spooler; no job of fronts follows them.
    EXPECT_EQ(cups.Jobs().size(), before + 1);
    EXPECT_EQ(cups.AllJobs().size(), before + 1);
    before = cups.Jobs().size();
  }
}

}  // namespace
}  // namespace velm::test
