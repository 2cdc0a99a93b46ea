// Runs a program with a pseudo-terminal as its controlling terminal, so
// that it reads keys from /dev/tty as it would from the user's terminal,
// while the test reads its standard error as it goes and types keys.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velm::test {

class TerminalRun {
 public:
  // argv[0] is the program; nothing goes through a shell. Standard input is
  // the terminal, standard output /dev/null.
  TerminalRun(const std::vector<std::string>& argv, const std::string& directory,
              const std::vector<std::string>& extraEnv = {});
  ~TerminalRun();  // a program still running is killed
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits until standard error has shown the text; false when the program
  // ended or stayed silent for a minute first.
  bool WaitForConsole(const std::string& text);
  void Type(const std::string& keys);
  // Waits for the end; the exit code, -1 when it did not exit normally.
  int Wait();
  const std::string& console() const { return console_; }

 private:
  bool ReadSome(int timeoutMs);

  pid_t pid_ = -1;
  int master_ = -1;
  int err_ = -1;
  std::string console_;
};

}  // namespace velm::test
