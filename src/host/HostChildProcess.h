// A system program started as a child process, never through a shell:
// argv is passed as it is, so no name or title can be read as shell syntax.
// The parent writes the child's standard input through a pipe; what the
// child says on standard error is kept in an anonymous file (never a pipe
// that could fill up and stop both processes), so that a failure can be
// reported with the child's own first line. The child never outlives velm:
// on Linux the system ends it when velm ends, even by SIGKILL. It gets a
// private temporary folder inside velm's as its TMPDIR, removed with what
// the program left there when it ends, and by a keeper process when velm
// is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostSignals.h"

namespace velm::host {

// The size asked for the pipes the program writes its output into (its
// standard output, a child's input): a whole output block of 256 KiB, so
// that a block goes in one write.
constexpr int kOutputPipeSize = 256 * 1024;

// The full path of a program found on PATH (or the name itself when it
// holds a '/'), empty when there is no such executable file.
std::string FindProgram(std::string_view name);

// How a child ended.
struct ChildExit {
  bool exited = false;  // it called exit; `code` holds the status
  int code = -1;
  int signal = 0;  // it was killed by this signal
  bool Succeeded() const { return exited && code == 0; }
  // "exit status 2", "killed by signal 15".
  std::string Description() const;
};

class ChildProcess {
 public:
  // Descriptors for the child's standard input and output.
  static constexpr int kPipe = -2;     // stdin: a pipe the parent writes (WriteInput)
  static constexpr int kCollect = -2;  // stdout: kept with the child's standard error
  static constexpr int kNull = -1;     // /dev/null

  struct Options {
    int stdinFd = kPipe;
    int stdoutFd = kCollect;
    std::string program;  // the file to run; empty: argv[0], looked up on PATH
    // The most bytes the child may write into one file (its output file,
    // held to the temporary folder's reserve); a write beyond fails with
    // EFBIG. Negative: the limit the parent has.
    int64_t outputLimit = -1;
    // Left running when velm is killed (SIGKILL): only for a program given
    // all it needs already, which ends by itself.
    bool outlivesParent = false;
  };

  ChildProcess() = default;
  // A child still running is stopped (as Stop does) and waited for: the parent
  // never leaves a half-fed program behind.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program (options.program, else argv[0]: a path, or a name
  // looked up on PATH) with argv, in a process group of its own. Signals
  // the parent ignores (SIGPIPE) are set back to their defaults in the child.
  // 0, or the errno of the failure (ENOENT for a missing program).
  int Start(const std::vector<std::string>& argv, const Options& options);
  int Start(const std::vector<std::string>& argv) { return Start(argv, Options{}); }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes all bytes into the child's standard input: 0, or the errno of
  // the failure (EPIPE when the child no longer reads).
  int WriteInput(const uint8_t* data, std::size_t count);
  // As WriteInput, giving up at the deadline (ETIMEDOUT) when the child
  // has stopped reading.
  int WriteInputBy(const uint8_t* data, std::size_t count,
                   std::chrono::steady_clock::time_point deadline);
  // Ends the child's input and waits for it to end.
  ChildExit Finish();
  // As Finish, for at most `limit`: a child still running then is ended as
  // Stop ends it (its whole process group), and `timedOut` is set.
  ChildExit FinishWithin(std::chrono::milliseconds limit, bool& timedOut);
  // Stops the child and its process group (SIGTERM, SIGKILL after a few
  // seconds) and waits for it; its input is closed only then.
  ChildExit Stop();

  // What the child wrote on standard error (and standard output when it was
  // collected), at most 64 KiB of it.
  std::string Diagnostics() const;
  // The first line of Diagnostics() that holds more than blanks (and
  // `containing`, when given), without its line end; empty when there is
  // none.
  std::string FirstDiagnosticLine(std::string_view containing = {}) const;
  // The file that holds them (-1 before a start), for a signal handler.
  int diagnosticsFd() const { return diagnostics_; }

 private:
  ChildExit Wait();
  // Waits until the child has ended or the deadline has passed; true when
  // it has ended (it is then still to be reaped).
  bool EndsBy(std::chrono::steady_clock::time_point deadline) const;
  // The child was reaped with this wait status (-1: it could not be).
  ChildExit Ended(int status);
  void CloseInput();

  pid_t pid_ = -1;
  int input_ = -1;
  // The child's own temporary folder (its TMPDIR), removed when it ends.
  std::string privateFolder_;
  PathRemovedOnSignal folderOnSignal_;
  // The process that removes the folder if velm is killed (see
  // StartFolderKeeper); ended when the folder is removed.
  pid_t keeper_ = -1;
  int diagnostics_ = -1;
};

}  // namespace velm::host
