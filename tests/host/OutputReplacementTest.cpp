// A disk file named by /Output is replaced only by a run that succeeds: a
// failed or interrupted run keeps the old destination byte for byte and
// leaves nothing beside it. The built binary on real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

const std::string kOld = "%!PS-Adobe-3.0\n% the document of an earlier run, to be kept\n";

std::string SomePages(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + " of the input\n";
  return text;
}

class OutputReplacement : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    dir.Write("out.ps", kOld);
    dir.Write("plain.txt", SomePages(200));
    dir.Write("good.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%Trailer\n");
  }
  TempDir dir;
};

TEST_F(OutputReplacement, FailedRunKeepsTheOldDestination) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"a later file is not PostScript under /Mode:PS",
       {"/Mode:PS", "/O:out.ps", "good.ps", "plain.txt"},
       "VELM: PostScript page boundaries not recognized."},
      {"the prologue file is missing",
       {"/PRologue:missing.ps", "/O:out.ps", "plain.txt"},
       "VELM: Could not open: "},
      // One argument: the shell passed the blank on.
      {"a font name that is no PostScript name",
       {"/FOnt:Courier Bold", "/O:out.ps", "plain.txt"},
       "VELM: Invalid value on /FONT."},
  };
  for (const Case& c : cases) {
    auto r = RunVelmBinary(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(dir.Read("out.ps"), kOld) << c.what;
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"good.ps", "out.ps", "plain.txt"}))
        << c.what;
  }
}

TEST_F(OutputReplacement, SuccessfulRunReplacesTheDestinationKeepingItsMode) {
  chmod(dir.File("out.ps").c_str(), 0640);
  ASSERT_EQ(symlink("out.ps", dir.File("link.ps").c_str()), 0);
  auto r = RunVelmBinary({"/O:link.ps", "plain.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The link is kept; the file it names holds the new document.
  struct stat st {};
  ASSERT_EQ(lstat(dir.File("link.ps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::string ps = dir.Read("out.ps");
  EXPECT_EQ(ps.substr(0, 17), "\x04\r\n%!PS-Adobe-2.0");
  EXPECT_EQ(ps.back(), '\x04');
  ASSERT_EQ(stat(dir.File("out.ps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(dir.path()),
            (std::vector<std::string>{"good.ps", "link.ps", "out.ps", "plain.txt"}));
  if (HaveProgram("gs")) {
    auto g = RenderWithGhostscript(dir.File("out.ps"));
    EXPECT_TRUE(g.ok) << g.messages;
  }

  // A new destination gets the mode of any new file there.
  r = RunVelmBinary({"/O:new.ps", "plain.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(dir.File("new.ps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(OutputReplacement, FullFileSystemKeepsTheOldDestination) {
  SmallFileSystem full(dir.File("full"), "256k");
  if (!full.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  dir.Write("full/out.ps", kOld);
  dir.Write("big.txt", SomePages(40000));
  auto r = RunVelmBinary({"/O:full/out.ps", "big.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("VELM: Disk full: full/out.ps (No space left on device).\a"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Read("full/out.ps"), kOld);
  EXPECT_EQ(Listing(dir.File("full")), std::vector<std::string>{"out.ps"});
}

TEST_F(OutputReplacement, TerminationSignalRemovesTheUnfinishedDocument) {
  struct Case {
    int sig;
    int exitCode;  // -1: ended by the signal itself
  };
  for (Case c : {Case{SIGTERM, 128 + SIGTERM}, Case{SIGHUP, 128 + SIGHUP}, Case{SIGINT, -1}}) {
    // Standard input held open: the run waits for it with the document begun.
    BackgroundRun run({VelmBinary(), "/O:out.ps", "plain.txt", "STDIN"}, dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(WaitForEntry(dir.path(), ".velm-output-")) << strsignal(c.sig);
    run.Signal(c.sig);
    int status = run.Wait();
    if (c.exitCode < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << strsignal(c.sig);
    } else {
      EXPECT_TRUE(WIFEXITED(status)) << strsignal(c.sig);
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << strsignal(c.sig);
    }
    EXPECT_EQ(dir.Read("out.ps"), kOld) << strsignal(c.sig);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"good.ps", "out.ps", "plain.txt"}))
        << strsignal(c.sig);
  }
}

}  // namespace
}  // namespace velm::test
