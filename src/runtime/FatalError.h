// The one way the program stops on an error.
#pragma once

#include <string_view>

#include "platform/PlatformError.h"

namespace velm {

struct RunContext;

// The program's run-time error numbers. A failed operation without words
// of its own raises one by its kind, or the DOS machine's code.
namespace runtime_error {
constexpr int kAccessDenied = 5;
constexpr int kCriticalErrorFailed = 83;  // the operator answered Fail
constexpr int kDiskFull = 101;            // a write that did not complete
constexpr int kStackOverflow = 202;
constexpr int kHeapOverflow = 203;  // any allocation that fails
}  // namespace runtime_error

// Prints "VELM: " and the message (cut to 80 characters on DOS, with a period)
// with the bell and the usage hint, and ends the run with exit code 1. An
// empty message prints nothing.
[[noreturn]] void FatalError(RunContext& rc, std::string_view message);

// Ends the run with the exit code after the lines of the text (separated
// by line feeds), written as they are: a refused command line and the
// short usage, in the host's own words.
[[noreturn]] void UsageError(RunContext& rc, std::string_view text, int exitCode);

// While the command line is read (`reading`), or while something else is
// done in the middle of it (not `reading`): errors of the command line are
// followed by the usage lines wherever the platform explains errors
// (elsewhere every error is).
class CommandLineErrors {
 public:
  explicit CommandLineErrors(RunContext& rc, bool reading = true);
  ~CommandLineErrors();
  CommandLineErrors(const CommandLineErrors&) = delete;
  CommandLineErrors& operator=(const CommandLineErrors&) = delete;

 private:
  RunContext& rc_;
  bool was_;
};

// Ends the run with a run-time error code (5 access denied, 101 disk full,
// the DOS machine's code of a failure), which ExitReport turns into a
// message.
[[noreturn]] void RaiseRuntimeError(int code);
// The run-time error of a failed operation that has no words of its own:
// by its kind, else the DOS machine's code; 0 where there is neither.
int RuntimeErrorOf(const PlatformError& failure);

// Runs at every end of the program: reports a critical-error abort or a
// run-time error in the form of FatalError. Returns the exit code.
int ExitReport(RunContext& rc, bool criticalAbort, int runtimeErrorCode);

}  // namespace velm
