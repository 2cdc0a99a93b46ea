// System programs started as children without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/HostChildProcess.h"
#include "support/HostRun.h"

namespace velm::host {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class HostChildProcess : public ::testing::Test {
 protected:
  // The parent side of a closed pipe must be an error, not the end of the
  // test program (the host platform ignores SIGPIPE the same way).
  void SetUp() override { previous_ = signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { signal(SIGPIPE, previous_); }
  velm::test::TempDir dir_;

 private:
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(HostChildProcess, FeedsStandardInputAndReportsTheExit) {
  const std::string path = dir_.File("copy");
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ChildProcess child;
  ChildProcess::Options options;
  options.stdoutFd = out;
  // A name with blanks and shell syntax reaches the program as one word.
  ASSERT_EQ(child.Start({"cat", "-", "--"}, options), 0);
  close(out);
  std::string big(3 * 1000 * 1000, 'x');  // far more than a pipe holds
  big += "; $(rm -rf /) 'quoted'\n";
  ASSERT_EQ(child.WriteInput(Bytes(big), big.size()), 0);
  ChildExit exit = child.Finish();
  EXPECT_TRUE(exit.Succeeded()) << exit.Description();
  EXPECT_FALSE(child.running());
  EXPECT_EQ(dir_.Read("copy"), big);
}

TEST_F(HostChildProcess, KeepsWhatTheChildSaysAndItsStatus) {
  ChildProcess child;
  ASSERT_EQ(child.Start({"ls", "/velm-no-such-folder"}), 0);
  ChildExit exit = child.Finish();
  EXPECT_TRUE(exit.exited);
  EXPECT_NE(exit.code, 0);
  EXPECT_FALSE(exit.Succeeded());
  EXPECT_NE(child.FirstDiagnosticLine().find("velm-no-such-folder"), std::string::npos)
      << child.Diagnostics();
  EXPECT_EQ(exit.Description(), "exit status " + std::to_string(exit.code));
}

TEST_F(HostChildProcess, FirstDiagnosticLineSkipsBlankLinesAndCanLookForAWord) {
  ChildProcess child;
  // The diagnostics hold the child's standard output when it is collected.
  ASSERT_EQ(child.Start({"printf", "\n  \nwarning: one\nError: two\nError: three\n"}), 0);
  EXPECT_TRUE(child.Finish().Succeeded());
  EXPECT_EQ(child.FirstDiagnosticLine(), "warning: one");
  EXPECT_EQ(child.FirstDiagnosticLine("Error"), "Error: two");
  EXPECT_EQ(child.FirstDiagnosticLine("nothing"), "");
}

TEST_F(HostChildProcess, MissingProgramIsNotStarted) {
  EXPECT_EQ(FindProgram("velm-no-such-program"), "");
  EXPECT_NE(FindProgram("cat"), "");
  EXPECT_EQ(FindProgram("/bin/sh"), "/bin/sh");
  ChildProcess child;
  EXPECT_EQ(child.Start({"velm-no-such-program"}), ENOENT);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(child.WriteInput(Bytes("x"), 1), EBADF);
}

TEST_F(HostChildProcess, ChildThatStopsReadingGivesABrokenPipe) {
  ChildProcess child;
  ASSERT_EQ(child.Start({"true"}), 0);
  std::string block(1 << 20, 'x');
  int err = 0;
  for (int i = 0; i < 8 && err == 0; ++i) err = child.WriteInput(Bytes(block), block.size());
  EXPECT_EQ(err, EPIPE);
  EXPECT_TRUE(child.Finish().Succeeded());
}

TEST_F(HostChildProcess, ChildGetsTheDefaultSignalsBack) {
  // The parent ignores SIGPIPE; the child writing into a closed pipe must
  // die of it as programs expect, not carry on with write errors.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  close(ends[0]);
  ChildProcess child;
  ChildProcess::Options options;
  options.stdinFd = ChildProcess::kNull;
  options.stdoutFd = ends[1];
  ASSERT_EQ(child.Start({"yes"}, options), 0);
  close(ends[1]);
  ChildExit exit = child.Finish();
  EXPECT_FALSE(exit.exited);
  EXPECT_EQ(exit.signal, SIGPIPE) << exit.Description();
}

TEST_F(HostChildProcess, AnAbandonedChildIsStopped) {
  pid_t pid = -1;
  {
    ChildProcess child;
    ASSERT_EQ(child.Start({"sleep", "600"}), 0);
    pid = child.pid();
  }
  // Reaped: the process is gone, not a zombie.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);

  ChildProcess child;
  ASSERT_EQ(child.Start({"sleep", "600"}), 0);
  ChildExit exit = child.Stop();
  EXPECT_EQ(exit.signal, SIGTERM);
}

}  // namespace
}  // namespace velm::host
