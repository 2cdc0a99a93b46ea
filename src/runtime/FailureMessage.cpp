#include "runtime/FailureMessage.h"

#include "platform/PlatformError.h"

namespace velm {

std::string FailureMessage(FailedOperation operation, std::string_view subject,
                           const PlatformError& error, bool explains) {
  const std::string cause = error.Cause();
  if (operation == FailedOperation::kOpenInput || operation == FailedOperation::kReadInput) {
    std::string message =
        operation == FailedOperation::kOpenInput ? "Could not open: " : "Could not read: ";
    message += subject.empty() ? std::string_view("standard input") : subject;
    if (!cause.empty()) message += " (" + cause + ")";
    return message;
  }
  // Access denied and a full disk keep their own messages; where the
  // platform explains errors, with the destination and the system's words.
  const bool diskFull = error.kind == FailureKind::kDiskFull;
  if (error.kind == FailureKind::kAccessDenied || diskFull) {
    if (!explains) return {};
    std::string message = diskFull ? "Disk full: " : "Access denied: ";
    message += subject;
    if (!cause.empty()) message += " (" + cause + ")";
    return message;
  }
  if (cause.empty()) return {};
  std::string message = operation == FailedOperation::kOpenOutput ? "Could not open output "
                        : operation == FailedOperation::kPrint    ? "Could not print on "
                                                                  : "Could not write output ";
  return message + std::string(subject) + ": " + cause;
}

std::string StatedMessage(const PlatformError& error) { return "velm: " + error.Cause(); }

}  // namespace velm
