// Failure records as the tests state them: compared with a DOS code (0
// is success, any other code the simulated machine's own) or with a kind,
// and printed readably when a check fails.
#pragma once

#include <ostream>

#include "platform/PlatformError.h"
#include "runtime/FailureMessage.h"

namespace velm {

inline bool operator==(const PlatformError& e, int dosCode) {
  return dosCode == 0 ? !e.Failed() : e.dosCode == dosCode;
}

inline bool operator==(const PlatformError& e, FailureKind kind) { return e.kind == kind; }

inline void PrintTo(const PlatformError& e, std::ostream* os) {
  *os << (e.Failed() ? "failed" : "succeeded") << " (kind " << static_cast<int>(e.kind)
      << ", DOS code " << e.dosCode << ", errno " << e.systemError << ", \"" << FailureCause(e)
      << "\")";
}

}  // namespace velm
