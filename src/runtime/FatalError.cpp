/*
 * Ends the run by exceptions that carry a number: RunEnded holds an exit code, RuntimeError a code
 * still to be reported. FatalError prints its message and throws the first kind; ExitReport turns
 * an abort or a run-time code into such a message and catches the throw to return its exit code.
 * CommandLineErrors sets the flag in the run context by which FatalError decides on the usage
 * lines.
 */
#include "runtime/FatalError.h"

#include <string>

#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "runtime/StringHelpers.h"

namespace velm {

void FatalError(RunContext& rc, std::string_view message) {
  // The cut comes before the period is added, so a shortened message still ends with one.
  std::string m(message.substr(0, rc.platform.MessageCapacity()));
  if (m.empty()) throw RunEnded{1};
  if (m.back() != '.') m.push_back('.');
  Console& p = rc.platform;
  p.ConsoleNewLine();
  p.ConsoleWrite(rc.platform.MessageTag());
  p.ConsoleWrite(m);
  p.ConsoleBell();
  p.ConsoleNewLine();
  // The usage lines help with a command line; after a file or a printer
  // failed they only bury the message.
  if (!rc.platform.ExplainsErrors()) {
    p.ConsoleNewLine();
    p.ConsoleWrite("Usage:     VELM /switches filespecs...");
    p.ConsoleNewLine();
    p.ConsoleWrite("For help:  VELM /Help");
    p.ConsoleNewLine();
    p.ConsoleNewLine();
  } else if (rc.readingCommandLine) {
    // The host's command and its help, in the host's spelling.
    p.ConsoleNewLine();
    p.ConsoleWrite("Usage:     velm [switches] FILE...");
    p.ConsoleNewLine();
    p.ConsoleWrite("For help:  velm --help");
    p.ConsoleNewLine();
    p.ConsoleNewLine();
  }
  throw RunEnded{1};
}

void UsageError(RunContext& rc, std::string_view text, int exitCode) {
  Console& p = rc.platform;
  ListItems lines(text, '\n');
  for (std::string_view line; lines.Next(line);) {
    p.ConsoleWrite(line);
    p.ConsoleNewLine();
  }
  throw RunEnded{exitCode};
}

// The earlier value is kept, so scopes can nest: a scope with false inside one with true gives
// true back at its end.
CommandLineErrors::CommandLineErrors(RunContext& rc, bool reading)
    : rc_(rc), was_(rc.readingCommandLine) {
  rc_.readingCommandLine = reading;
}

// Also runs while a RunEnded passes through; FatalError has read the flag by then.
CommandLineErrors::~CommandLineErrors() { rc_.readingCommandLine = was_; }

void RaiseRuntimeError(int code) { throw RuntimeError{code}; }

int RuntimeErrorOf(const PlatformError& failure) {
  switch (failure.kind) {
    case FailureKind::kAccessDenied:
      return runtime_error::kAccessDenied;
    case FailureKind::kDiskFull:
      return runtime_error::kDiskFull;
    case FailureKind::kCriticalFail:
      // The machine's own code is preferred; 83 stands in when it is 0.
      return failure.dosCode != 0 ? failure.dosCode : runtime_error::kCriticalErrorFailed;
    default:
      return failure.dosCode;
  }
}

int ExitReport(RunContext& rc, bool criticalAbort, int runtimeErrorCode) {
  try {
    // FatalError does not return, so an abort hides any run-time code, and the cases below need no
    // break.
    if (criticalAbort) FatalError(rc, "Critical error abort: " + rc.critical.text);
    switch (runtimeErrorCode) {
      case 0:
        return 0;
      case runtime_error::kAccessDenied:
        FatalError(rc, "Access denied");
      case runtime_error::kDiskFull:
        FatalError(rc, "Disk full");
      // Printed without FatalError: no usage lines follow, and the exit code is 202 instead of 1.
      case runtime_error::kStackOverflow:
        rc.platform.ConsoleWrite(rc.platform.MessageTag());
        rc.platform.ConsoleWrite("Out of stack space.");
        rc.platform.ConsoleBell();
        rc.platform.ConsoleNewLine();
        return runtime_error::kStackOverflow;
      // Takes every other code, padded to three digits: 83 is shown as "#083".
      default:
        // The host has no segmented code address to report.
        FatalError(rc, "Runtime error #" + ZeroPadded(runtimeErrorCode, 3) +
                           "; Addr=0000:0000 (v" VELM_VERSION ") -- please send problem report");
    }
  } catch (const RunEnded& e) {
    return e.exitCode;
  }
  return 1;
}

}  // namespace velm
