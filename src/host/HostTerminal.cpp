#include "host/HostTerminal.h"

namespace velm::host {

bool RawTerminal::Enter(int fd) {
  if (fd_ >= 0) return fd_ == fd;
  termios mode{};
  if (fd < 0 || tcgetattr(fd, &mode) != 0) return false;
  saved_ = mode;
  termios raw = mode;
  // Interrupt keys arrive as bytes, so that the mode can be put back before
  // their signal acts (the platform's ReadKey).
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_ = raw;
  fd_ = fd;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    fd_ = -1;
    return false;
  }
  return true;
}

void RawTerminal::Leave() noexcept {
  const int fd = fd_;
  if (fd < 0) return;
  tcsetattr(fd, TCSANOW, &saved_);
  fd_ = -1;
}

void RawTerminal::Suspend() noexcept {
  const int fd = fd_;
  suspended_ = fd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_);
}

void RawTerminal::Resume() noexcept {
  const int fd = suspended_;
  suspended_ = -1;
  // Still the raw terminal of before the stop (not left meanwhile).
  if (fd >= 0 && fd == fd_) tcsetattr(fd, TCSANOW, &raw_);
}

}  // namespace velm::host
