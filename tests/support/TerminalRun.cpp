/*
 * Forks a program onto the slave side of a pseudo-terminal with its standard error on a pipe, so
 * keys go in through the terminal and messages come back apart from it. WaitForConsole and Wait
 * both take from the pipe through ReadSome, which appends to the one console_ text. A test
 * alternates waiting and typing, then calls Wait.
 */
#include "support/TerminalRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/HostRun.h"

namespace velm::test {

TerminalRun::TerminalRun(const std::vector<std::string>& argv, const std::string& directory,
                         const std::vector<std::string>& extraEnv) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return;
  }
  const std::string slave = ptsname(master);
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(master);
    return;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // A new session whose controlling terminal is the pseudo-terminal.
    setsid();
    int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0) _exit(126);
    ioctl(tty, TIOCSCTTY, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(tty, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    ExecInChild(argv, directory, extraEnv);
  }
  // While the parent held this write end, read would never report the end of the program's output.
  close(err[1]);
  if (pid < 0) {
    close(err[0]);
    close(master);
    return;
  }
  pid_ = pid;
  master_ = master;
  err_ = err[0];
}

TerminalRun::~TerminalRun() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (err_ >= 0) close(err_);
}

bool TerminalRun::ReadSome(int timeoutMs) {
  if (err_ < 0) return false;
  pollfd p{err_, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char block[4096];
  ssize_t n = read(err_, block, sizeof block);
  // At the end of the pipe err_ becomes -1, so later calls return false at once.
  if (n <= 0) {
    close(err_);
    err_ = -1;
    return false;
  }
  console_.append(block, static_cast<std::size_t>(n));
  return true;
}

bool TerminalRun::WaitForConsole(const std::string& text) {
  // Searches everything since the start, so a text shown earlier matches immediately. The minute
  // counts anew after each read.
  while (console_.find(text) == std::string::npos)
    if (!ReadSome(60000)) return false;
  return true;
}

void TerminalRun::Type(const std::string& keys) {
  if (master_ >= 0 && write(master_, keys.data(), keys.size()) < 0) {
    // The program is gone; Wait() tells.
  }
}

int TerminalRun::Wait() {
  while (ReadSome(60000)) {
  }
  if (pid_ <= 0) return -1;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) {
    // Silent for a minute without ending: it hangs.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // The process is reaped, so the destructor must not signal this number.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velm::test
