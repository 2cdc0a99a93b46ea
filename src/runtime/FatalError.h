// The one way the program stops on an error.
#pragma once

#include <string_view>

namespace velm {

struct RunContext;

// Run-time error codes of the program's own (beside the DOS error codes
// that failed output reports).
namespace runtime_error {
constexpr int kStackOverflow = 202;
constexpr int kHeapOverflow = 203;  // any allocation that fails
}  // namespace runtime_error

// Prints "VELM: " and the message (cut to 80 characters on DOS, with a period)
// with the bell and the usage hint, and ends the run with exit code 1. An
// empty message prints nothing.
[[noreturn]] void FatalError(RunContext& rc, std::string_view message);

// Ends the run with a run-time error code (5 access denied, 101 disk full,
// any other DOS code), which ExitReport turns into a message.
[[noreturn]] void RaiseRuntimeError(int code);

// Runs at every end of the program: reports a critical-error abort or a
// run-time error in the form of FatalError. Returns the exit code.
int ExitReport(RunContext& rc, bool criticalAbort, int runtimeErrorCode);

}  // namespace velm
