/*
 * Runs the velm binary with a pseudo-terminal as its input and output, and its standard error on
 * the same screen or in a file. The waiting methods keep moving terminal output into screen_,
 * because a program writing to a terminal that nobody reads blocks in the end. Wait reaps the
 * process and records exitCode_, which tells the destructor and later Wait calls that it is over.
 */
#include "support/TerminalSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace velm::test {
namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TerminalSession::TerminalSession(const std::vector<std::string>& args, const std::string& directory,
                                 const Options& options) {
  if (!pty_.ok() || VelmBinary().empty()) return;
  // Taken before the fork, since the program may change the modes as soon as it runs;
  // TerminalAsAtStart compares with this.
  tcgetattr(pty_.slave(), &initial_);
  const std::string console = files_.File("console");
  pid_ = fork();
  if (pid_ == 0) {
    // Only a session leader without a controlling terminal can gain one by opening it, so this
    // precedes the open below.
    setsid();
    // The test's own handling of these signals is not the program's.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) signal(sig, SIG_DFL);
    int tty = open(pty_.slaveName().c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0) _exit(126);
    dup2(tty, 0);
    dup2(tty, 1);
    if (options.consoleToFile) {
      int log = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log < 0) _exit(126);
      dup2(log, 2);
      close(log);
    } else {
      dup2(tty, 2);
    }
    // If the test had a standard descriptor closed, tty may itself be 0, 1 or 2 and must stay
    // open.
    if (tty > 2) close(tty);
    close(pty_.master());
    close(pty_.slave());
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    IsolateFromTheUsersSettings();
    // Applied after the isolation, so the test's entries have the last word. putenv keeps the
    // pointers, and the strings live until execv.
    for (const std::string& e : options.env) putenv(const_cast<char*>(e.c_str()));
    std::string binary = VelmBinary();
    std::vector<char*> argv{binary.data()};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
}

TerminalSession::~TerminalSession() {
  // A recorded exit code means the process was already reaped and its number may belong to
  // another.
  if (pid_ > 0 && exitCode_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void TerminalSession::ReadScreen(int waitMs) {
  char block[4096];
  pollfd p{pty_.master(), POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return;
  ssize_t n = read(pty_.master(), block, sizeof block);
  if (n > 0) screen_.append(block, static_cast<std::size_t>(n));
}

// Output before `from` does not count, so a text shown earlier is not taken for a new one.
bool TerminalSession::WaitForScreen(const std::string& text, std::size_t from, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  auto seen = [&] {
    return screen_.size() >= from && screen_.find(text, from) != std::string::npos;
  };
  while (!seen() && NowMs() < end) ReadScreen(20);
  return seen();
}

// The text is awaited in the file, yet the screen is read on each turn: that is both the pause and
// what keeps the program from blocking.
bool TerminalSession::WaitForConsoleFile(const std::string& text, int timeoutMs) {
  const int64_t end = NowMs() + timeoutMs;
  while (ConsoleFile().find(text) == std::string::npos && NowMs() < end) ReadScreen(20);
  return ConsoleFile().find(text) != std::string::npos;
}

void TerminalSession::Type(const std::string& keys) {
  if (write(pty_.master(), keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) return;
}

int TerminalSession::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  if (exitCode_ >= 0) return exitCode_;
  const int64_t end = NowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    ReadScreen(10);
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (NowMs() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // Recorded so that the destructor does not signal the reaped process again.
      exitCode_ = 255;
      return -1;
    }
  }
  ReadScreen(50);  // what it wrote last
  exitedByItself_ = WIFEXITED(status);
  // A death by signal is reported as a shell does: SIGTERM, 15, gives 143.
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode_;
}

std::string TerminalSession::ConsoleFile() const { return files_.Read("console"); }

bool TerminalSession::TerminalCooked() const {
  termios t;
  return tcgetattr(pty_.slave(), &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// Both flags must be off; with just one of them set the terminal counts as neither raw nor cooked.
bool TerminalSession::TerminalRaw() const {
  termios t;
  return tcgetattr(pty_.slave(), &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
}

bool TerminalSession::TerminalAsAtStart() const {
  termios t;
  if (tcgetattr(pty_.slave(), &t) != 0) return false;
  // Compared field by field, as padding in the structure could differ between equal settings.
  if (t.c_iflag != initial_.c_iflag || t.c_oflag != initial_.c_oflag ||
      t.c_cflag != initial_.c_cflag || t.c_lflag != initial_.c_lflag)
    return false;
  for (int i = 0; i < NCCS; ++i)
    if (t.c_cc[i] != initial_.c_cc[i]) return false;
  return true;
}

void TerminalSession::Signal(int sig) const {
  if (pid_ > 0) kill(pid_, sig);
}

}  // namespace velm::test
