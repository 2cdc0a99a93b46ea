// A pseudo-terminal standing in for the user's terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace velm::test {

// The master end is the user's side (what is typed, what the screen shows);
// the slave end is the terminal the program uses. Both are closed when the
// object goes; ok() is false when the system has no pseudo-terminals.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slaveName_ = ptsname(master_);
    slave_ = open(slaveName_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ok() const { return slave_ >= 0; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& slaveName() const { return slaveName_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};

// Everything the descriptor delivers until it stays silent for `quietMs`.
inline std::string ReadAvailable(int fd, int quietMs = 50) {
  std::string out;
  char block[512];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, quietMs) > 0) {
    ssize_t n = read(fd, block, sizeof block);
    if (n <= 0) break;
    out.append(block, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace velm::test
