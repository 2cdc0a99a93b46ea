// The ways a run ends early. They are thrown and caught once, at the top of
// the program, so that a test can run the whole program twice in one
// process and nothing prints and exits on its own.
#pragma once

namespace velm {

// The run is over with this exit code; whatever had to be printed was.
struct RunEnded {
  int exitCode;
};

// A run-time error that the code where it arose did not handle (output that cannot be
// created or written); reported by ExitReport.
struct RuntimeError {
  int code;
};

// The operator answered Abort in the critical-error handler.
struct CriticalAbort {};

}  // namespace velm
