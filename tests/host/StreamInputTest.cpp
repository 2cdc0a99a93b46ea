// Inputs that are no ordinary files: endless devices and pipes, files that
// report size 0, closed standard streams, paths longer than the host takes.
// Each ends with its text printed or with a message that names it. The
// built binary on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// The console form of a fatal message: cut to 80 characters, with a period.
// The host shows a message whole (DOS cuts it at 80 characters).
std::string Fatal(const std::string& message) {
  std::string m = message;
  if (m.back() != '.') m += '.';
  return "velm: " + m;
}

class StreamInput : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  HostRunResult Run(const std::vector<std::string>& args, int stdinFd = -1,
                    bool closeStandardError = false, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{VelmBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgramWith(argv, dir.path(), stdinFd, closeStandardError, env);
  }
  TempDir dir;
};

// Standard input fed by `yes` for as long as it is read.
class EndlessPipe {
 public:
  EndlessPipe() {
    int fds[2];
    if (pipe(fds) != 0) return;
    writer_ = fork();
    if (writer_ == 0) {
      close(fds[0]);
      dup2(fds[1], 1);
      close(fds[1]);
      signal(SIGPIPE, SIG_DFL);
      execlp("yes", "yes", "an endless line", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    read_ = fds[0];
  }
  ~EndlessPipe() {
    if (read_ >= 0) close(read_);
    if (writer_ > 0) {
      kill(writer_, SIGKILL);
      waitpid(writer_, nullptr, 0);
    }
  }
  int fd() const { return read_; }

 private:
  pid_t writer_ = -1;
  int read_ = -1;
};

// An endless text: devices and streams of binary data are refused before
// anything is kept (see EndlessInputTest).
TEST_F(StreamInput, EndlessInputStopsBeforeTheTemporaryFolderFills) {
  SmallFileSystem spool(dir.File("spool"), "24m");
  if (!spool.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::vector<std::string> env{"TMPDIR=" + dir.File("spool")};
  const std::string cause = " (temporary folder " + dir.File("spool") + " would fill)";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool endlessPipe;
    std::string message;
  };
  const Case cases[] = {
      {"endless piped text",
       {"/O:out.ps", "STDIN"},
       true,
       Fatal("Could not open: standard input" + cause)},
      {"endless piped PostScript",
       {"/Mode:PS", "/O:out.ps", "STDIN"},
       true,
       Fatal("Could not open: standard input" + cause)},
  };
  for (const Case& c : cases) {
    EndlessPipe endless;
    auto r = Run(c.args, c.endlessPipe ? endless.fd() : -1, false, env);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    // The line the spool was showing stands above the message.
    EXPECT_NE(r.err.find(" ... Spooling: "), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"spool"}) << c.what;
    EXPECT_EQ(Listing(dir.File("spool")), std::vector<std::string>{}) << c.what;
  }
}

TEST_F(StreamInput, FilesReportingSizeZeroPrintTheirText) {
  if (access("/proc/cpuinfo", R_OK) != 0) GTEST_SKIP() << "no /proc/cpuinfo here";
  for (bool viaStdin : {false, true}) {
    int in = viaStdin ? open("/proc/cpuinfo", O_RDONLY) : -1;
    auto r = Run({"/O:out.ps", viaStdin ? "STDIN" : "/proc/cpuinfo"}, in);
    if (in >= 0) close(in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string ps = dir.Read("out.ps");
    EXPECT_NE(ps.find("(processor"), std::string::npos) << "stdin: " << viaStdin;
    if (HaveProgram("gs")) {
      auto g = RenderWithGhostscript(dir.File("out.ps"));
      EXPECT_TRUE(g.ok) << g.messages;
    }
  }
}

TEST_F(StreamInput, ClosedStandardErrorKeepsConsoleTextOutOfTheDocument) {
  dir.Write("t.txt", "some text\n");
  auto r = Run({"/O:x.ps", "t.txt"}, -1, true);
  ASSERT_EQ(r.exitCode, 0);
  std::string ps = dir.Read("x.ps");
  EXPECT_EQ(ps.substr(0, 16), "%!PS-Adobe-2.0\r\n");
  EXPECT_EQ(ps.find("processed."), std::string::npos);
  EXPECT_EQ(ps.find("Text and PostScript files"), std::string::npos);
  if (HaveProgram("gs")) {
    auto g = RenderWithGhostscript(dir.File("x.ps"));
    EXPECT_TRUE(g.ok) << g.messages;
  }
}

TEST_F(StreamInput, MessagesNameWhatCouldNotBeOpened) {
  dir.Write("t.txt", "some text\n");
  // A closed standard input is no empty file.
  auto r = Run({"/O:x.ps", "STDIN"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not open: standard input (it is closed).\a"), std::string::npos)
      << r.err;
  // A path longer than the host takes is reported, not skipped.
  const std::string longName = dir.File(std::string(300, 'n') + ".txt");
  r = Run({"/O:x.ps", "t.txt", longName});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(Fatal("Could not open: " + longName + " (File name too long)")),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"t.txt"});

  // A temporary folder that cannot take the copy of a pipe.
  SmallFileSystem spool(dir.File("spool"), "64k");
  if (!spool.mounted()) return;
  dir.Write("spool/filler", std::string(64 * 1024, 'f'));
  r = RunVelmBinary({"/O:x.ps", "STDIN"}, dir.path(), "piped text\n",
                    {"TMPDIR=" + dir.File("spool")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find(Fatal("Could not open: standard input (temporary folder " +
                             dir.File("spool") + " would fill)")),
            std::string::npos)
      << r.err;
}

// `velm /O:CON ... >&-`: the closed standard output is named with the
// system's words, as the host's tools name it, and nothing else is said.
TEST_F(StreamInput, ClosedStandardOutputIsNamed) {
  dir.Write("t.txt", "some text\n");
  for (const char* output : {"/O:CON", "/O:-", "--version", "--help"}) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(err[0]);
      dup2(err[1], 2);
      close(1);
      ExecInChild({VelmBinary(), output, "t.txt"}, dir.path(), {});
    }
    close(err[1]);
    std::string console;
    char block[4096];
    for (ssize_t n; (n = read(err[0], block, sizeof block)) > 0;) console.append(block, n);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << output << "\n" << console;
    // The message stands on a line of its own.
    EXPECT_NE(("\n" + console).find("\nvelm: standard output: Bad file descriptor\n"),
              std::string::npos)
        << output << "\n"
        << console;
    EXPECT_EQ(Count(console, "velm: "), 1u) << output << "\n" << console;
  }
}

}  // namespace
}  // namespace velm::test
