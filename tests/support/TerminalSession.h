// The built velm binary run as a user runs it at a terminal: a
// pseudo-terminal is its controlling terminal (the keys come from it) and
// its standard streams, or the console (standard error) goes to a file as
// `2>log` makes it.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "support/HostRun.h"
#include "support/PseudoTerminal.h"

namespace velm::test {

class TerminalSession {
 public:
  struct Options {
    std::vector<std::string> env;  // extra "NAME=value" entries
    bool consoleToFile = false;    // standard error to a file instead of the terminal
  };
  TerminalSession(const std::vector<std::string>& args, const std::string& directory,
                  const Options& options);
  ~TerminalSession();  // ends the program if it still runs
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads the screen until it shows the text after `from` (an offset into
  // screen()); false when it did not come within the time.
  bool WaitForScreen(const std::string& text, std::size_t from = 0, int timeoutMs = 30000);
  // Reads the console file until it holds the text.
  bool WaitForConsoleFile(const std::string& text, int timeoutMs = 30000);
  // Everything the terminal showed so far.
  const std::string& screen() const { return screen_; }
  void Type(const std::string& keys);
  // Waits for the end, reading the screen meanwhile: the exit code, or -1
  // when the program did not end within the time (it is then killed).
  int Wait(int timeoutMs = 60000);
  // The console file's content (with consoleToFile).
  std::string ConsoleFile() const;
  // The terminal is in its usual mode: line editing and echo.
  bool TerminalCooked() const;
  // The terminal is in raw mode (no line editing).
  bool TerminalRaw() const;
  // The terminal's settings are all as they were before the program started.
  bool TerminalAsAtStart() const;
  // Sends the program a signal.
  void Signal(int sig) const;
  // After Wait: the program ended by exiting, not killed by a signal.
  bool exitedByItself() const { return exitedByItself_; }

 private:
  void ReadScreen(int waitMs);

  PseudoTerminal pty_;
  termios initial_{};
  TempDir files_;
  pid_t pid_ = -1;
  int exitCode_ = -1;
  bool exitedByItself_ = false;
  std::string screen_;
};

}  // namespace velm::test
