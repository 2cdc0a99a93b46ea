#include "platform/HostTerminal.h"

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

}  // namespace velm::host
