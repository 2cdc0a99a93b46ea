// A signal that ends velm while it waits for a key on a terminal leaves
// the terminal as it found it: the built binary under a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/HostRun.h"

namespace velm::test {
namespace {

bool SameSettings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag)
    return false;
  for (int i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) return false;
  return true;
}

class TerminalSignal : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slaveName_ = ptsname(master_);
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Starts velm with the terminal as its controlling terminal and as all
  // three standard streams.
  pid_t Start(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      setsid();
      int tty = open(slaveName_.c_str(), O_RDWR);  // becomes the controlling terminal
      if (tty < 0) _exit(126);
      for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
      if (tty > 2) close(tty);
      close(master_);
      close(slave_);
      for (int sig : {SIGTERM, SIGHUP, SIGINT}) signal(sig, SIG_DFL);
      std::string binary = VelmBinary();
      std::vector<char*> argv{binary.data()};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  // Reads what velm writes to the terminal until the text appears.
  bool WaitForText(const std::string& text) {
    std::string screen;
    char block[4096];
    for (int i = 0; i < 600 && screen.find(text) == std::string::npos; ++i) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(master_, block, sizeof block);
      if (n > 0) screen.append(block, static_cast<std::size_t>(n));
    }
    return screen.find(text) != std::string::npos;
  }

  bool Raw() {
    termios t;
    return tcgetattr(slave_, &t) == 0 && (t.c_lflag & ICANON) == 0;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

TEST_F(TerminalSignal, SignalAtTheHelpPauseRestoresTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP}) {
    termios before;
    ASSERT_EQ(tcgetattr(slave_, &before), 0);
    pid_t pid = Start({"/Help"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForText(">> hit any key to continue")) << strsignal(sig);
    // The prompt is written just before the key is waited for in raw mode.
    for (int i = 0; i < 6000 && !Raw(); ++i) usleep(10000);
    ASSERT_TRUE(Raw()) << strsignal(sig);
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << strsignal(sig);
    termios after;
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_TRUE(SameSettings(before, after)) << strsignal(sig);
  }
}

}  // namespace
}  // namespace velm::test
