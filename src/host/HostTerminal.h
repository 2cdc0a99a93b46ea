// Raw mode on the host's terminal: the operator's keys one at a time,
// without echo, and the way back to the mode the user had.
#pragma once

#include <termios.h>

namespace velm::host {

// The raw mode of one terminal.
class RawTerminal {
 public:
  RawTerminal() = default;
  ~RawTerminal() { Leave(); }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Switches the terminal to raw mode (no echo, no line editing, one byte
  // at a time; the interrupt keys arrive as bytes). True when it is raw.
  bool Enter(int fd);
  // Back to the mode saved by Enter; nothing when not raw. Async-signal-
  // safe (one tcsetattr with the saved copy), so a handler of a signal that
  // ends the process may call it.
  void Leave() noexcept;
  bool raw() const { return fd_ >= 0; }
  // For a stop (SIGTSTP): the saved mode back while the process is stopped,
  // raw again when it goes on. Async-signal-safe; nothing when not raw.
  void Suspend() noexcept;
  void Resume() noexcept;
  // The mode before the switch (kept after Leave).
  const termios& saved() const { return saved_; }

 private:
  termios saved_{};
  termios raw_{};
  volatile int suspended_ = -1;  // the terminal raw before a stop
  // Set before the mode changes and cleared after it is back, so that a
  // signal arriving in between still restores it.
  volatile int fd_ = -1;
};

}  // namespace velm::host
