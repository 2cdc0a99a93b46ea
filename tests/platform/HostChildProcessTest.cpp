// System programs started as children without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "host/HostChildProcess.h"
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

// The temporary folder of these tests is a folder of their own.
class ChildTemporaryFolder : public HostChildProcess {
 protected:
  void SetUp() override {
    HostChildProcess::SetUp();
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) saved_ = old;
    hadOne_ = old != nullptr;
    setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOne_)
      setenv("TMPDIR", saved_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    HostChildProcess::TearDown();
  }

 private:
  std::string saved_;
  bool hadOne_ = false;
};

TEST_F(ChildTemporaryFolder, TheChildsOwnFilesGoWithItsPrivateFolder) {
  ChildProcess child;
  ChildProcess::Options options;
  options.stdinFd = ChildProcess::kNull;
  ASSERT_EQ(child.Start({"sh", "-c", "echo made > \"$TMPDIR/own\"; mkdir \"$TMPDIR/sub\"; "
                                     "echo more > \"$TMPDIR/sub/deeper\"; echo \"$TMPDIR\""},
                        options),
            0);
  const std::string mine = "velm-" + std::to_string(getpid()) + "-";
  const std::vector<std::string> during = velm::test::Listing(dir_.path());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(mine, 0), 0u) << during[0];
  EXPECT_TRUE(child.Finish().Succeeded());
  EXPECT_EQ(child.FirstDiagnosticLine(), dir_.File(during[0]));
  EXPECT_TRUE(velm::test::Listing(dir_.path()).empty());
}

TEST_F(ChildTemporaryFolder, FoldersOfKilledRunsAreRemovedByTheNextChild) {
  // A pid no process has: a child that has ended and been reaped.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = "velm-" + std::to_string(gone) + "-AbCdEf";
  ASSERT_EQ(mkdir(dir_.File(stale).c_str(), 0700), 0);
  std::ofstream(dir_.File(stale + "/gs_left")) << "left by a killed Ghostscript";
  // A running velm's folder (pid 1 runs), and names that are not such folders, stay.
  const std::string running = "velm-1-AbCdEf";
  ASSERT_EQ(mkdir(dir_.File(running).c_str(), 0700), 0);
  ASSERT_EQ(mkdir(dir_.File("velm-notes").c_str(), 0700), 0);
  std::ofstream(dir_.File("velm-" + std::to_string(gone) + "-file1")) << "a file";
  ChildProcess child;
  ASSERT_EQ(child.Start({"true"}), 0);
  EXPECT_TRUE(child.Finish().Succeeded());
  EXPECT_EQ(velm::test::Listing(dir_.path()),
            (std::vector<std::string>{running, "velm-" + std::to_string(gone) + "-file1",
                                      "velm-notes"}));
}

TEST_F(HostChildProcess, AProgramThatCannotBeExecutedIsNotStarted) {
  // Found, but its interpreter is missing: exec fails in the child, and the
  // start says so instead of a child that ends at once.
  const std::string script = dir_.File("script");
  std::ofstream(script) << "#!/velm/no/such/interpreter\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ChildProcess child;
  EXPECT_EQ(child.Start({script}), ENOENT);
  EXPECT_FALSE(child.running());
}

TEST_F(ChildTemporaryFolder, TheChildAndItsFolderEndWithTheParentEvenByKill) {
  // A parent of its own, killed by SIGKILL with its child running: the
  // system ends the child too, and the keeper removes the child's folder
  // with the file the child made there.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t parent = fork();
  if (parent == 0) {
    close(ends[0]);
    ChildProcess child;
    if (child.Start({"sh", "-c", "echo made > \"$TMPDIR/own\"; exec sleep 600"}) != 0) _exit(1);
    const pid_t pid = child.pid();
    if (write(ends[1], &pid, sizeof pid) != sizeof pid) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(parent, 0);
  close(ends[1]);
  pid_t child = 0;
  ASSERT_EQ(read(ends[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  close(ends[0]);
  bool made = false;
  for (int i = 0; i < 250 && !made; ++i) {
    for (const std::string& name : velm::test::Listing(dir_.path()))
      made = made || access(dir_.File(name + "/own").c_str(), F_OK) == 0;
    if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(made);
  kill(parent, SIGKILL);
  ASSERT_EQ(waitpid(parent, nullptr, 0), parent);
  // Gone, or a zombie left for whoever reaps orphans: ended either way.
  bool ended = false;
  for (int i = 0; i < 250 && !ended; ++i) {
    const std::string text =
        velm::test::ReadProcessFile("/proc/" + std::to_string(child) + "/stat");
    const std::size_t close = text.rfind(')');
    ended = text.empty() || (close != std::string::npos && close + 2 < text.size() &&
                             (text[close + 2] == 'Z' || text[close + 2] == 'X'));
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(ended);
  if (!ended) kill(child, SIGKILL);
  bool removed = false;
  for (int i = 0; i < 250 && !removed; ++i) {
    removed = velm::test::Listing(dir_.path()).empty();
    if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(removed);
}

}  // namespace
}  // namespace velm::host
