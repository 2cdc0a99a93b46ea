// velm's words for a failed file or output operation, made in one place
// from the failure record the operation returned: its kind and what the
// platform knows of the cause (the system's error, the host path, a
// program's reason).
#pragma once

#include <string>
#include <string_view>

#include "platform/PlatformError.h"

namespace velm {

enum class FailedOperation {
  kOpenInput,
  kReadInput,
  kOpenOutput,
  kWriteOutput,
  kPrint,
  kConvertPdf,  // the subject: the input converted (empty: standard input)
  kConvertPostScript,
};

// The cause in the system's or the program's words, with the path or the
// folder where there is one; empty where nothing is known beyond a code.
std::string FailureCause(const PlatformError& error);

// The message for `operation` failed on `subject` (an input file, empty
// for standard input; the output's destination). `explains` tells a
// platform that explains its errors (the host) from one that reports codes
// (DOS). Empty where the output's failure has no words beyond its code:
// the caller then raises the run-time error of the code.
std::string FailureMessage(FailedOperation operation, std::string_view subject,
                           const PlatformError& error, bool explains);

// A failure the platform states as the host's tools do: "velm: PATH:
// words".
std::string StatedMessage(const PlatformError& error);

}  // namespace velm
