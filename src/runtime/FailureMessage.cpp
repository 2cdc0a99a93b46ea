/*
 * Turns a failure record into words in two layers. FailureCause chooses the cause by the site of
 * the failure, and FailureMessage sets it into a sentence chosen by the operation and its subject;
 * StatedMessage only puts the program's name before the cause. An empty string is a result with a
 * meaning, that there is nothing to say, and the outer layer tests for it before adding brackets
 * or a colon. Nothing is kept between calls.
 */
#include "runtime/FailureMessage.h"

#include <cstring>

#include "platform/PlatformError.h"

namespace velm {

namespace {

// Error 0 means that the system reported nothing; strerror would still return a text for it, so it
// is kept out.
std::string SystemWords(int err) { return err != 0 ? std::string(std::strerror(err)) : ""; }

std::string WithSystemWords(std::string text, int err) {
  return err != 0 ? text + ": " + std::strerror(err) : text;
}

// What a converter left in the folder: "3 of 4 pages and no document end".
std::string WrittenPart(const PlatformError& e) {
  // A negative count means that no number of pages was announced, so no "x of y" can be given.
  if (e.pagesAnnounced < 0) return "no complete document";
  std::string wrote =
      std::to_string(e.pagesWritten) + " of " + std::to_string(e.pagesAnnounced) + " pages";
  if (!e.documentEnded) wrote += " and no document end";
  return wrote;
}

}  // namespace

std::string FailureCause(const PlatformError& e) {
  switch (e.site) {
    case FailureSite::kPrintJobKept:
      // A full disk is recognised here from the system error, not from e.kind, which only
      // FailureMessage looks at.
      if (FailureKindOfErrno(e.systemError) == FailureKind::kDiskFull)
        return "the print job filled temporary folder " + e.path;
      return WithSystemWords("cannot keep the print job in temporary folder " + e.path,
                             e.systemError);
    case FailureSite::kPrintJobWouldFill:
      return "the print job would fill temporary folder " + e.path;
    case FailureSite::kPrintJobWithdrawn:
      return "the print job was not complete and was withdrawn";
    // The reason stands alone, because FailureMessage returns it unchanged as the whole message of
    // a failed conversion.
    case FailureSite::kProgramMissing:
      return e.reason;
    case FailureSite::kProgramStart:
      // Begins with the program's name so that "Could not start " can go directly before it.
      return WithSystemWords(e.program, e.systemError);
    case FailureSite::kProgramSaid:
      return e.program.empty() ? e.reason : e.program + ": " + e.reason;
    case FailureSite::kInputCopyFolder:
      if (FailureKindOfErrno(e.systemError) == FailureKind::kDiskFull)
        return "temporary folder " + e.path + " is full";
      return "cannot create a file in temporary folder " + e.path;
    case FailureSite::kInputCopyWouldFill:
      return "temporary folder " + e.path + " would fill";
    case FailureSite::kInputCopyWrite:
      if (FailureKindOfErrno(e.systemError) == FailureKind::kDiskFull)
        return "temporary folder " + e.path + " is full";
      // May be empty, when the system error is 0; the message then goes without its bracketed
      // cause.
      return SystemWords(e.systemError);
    case FailureSite::kTemporaryFile:
      return WithSystemWords("no temporary file", e.systemError);
    case FailureSite::kConversionWouldFill:
      return e.program + " wrote " + WrittenPart(e) + " into temporary folder " + e.path +
             ": it would fill";
    case FailureSite::kConversionShort:
      // The folder is the cause only where it is known to be.
      if (FailureKindOfErrno(e.systemError) == FailureKind::kDiskFull)
        return e.program + " wrote " + WrittenPart(e) + " into temporary folder " + e.path +
               ": it is full";
      if (e.systemError != 0)
        return WithSystemWords(
            e.program + " wrote " + WrittenPart(e) + " into temporary folder " + e.path,
            e.systemError);
      // With no system error the folder is not named: 3 of 4 pages, an ended document and the
      // reason "bad font" give "wrote 3 of 4 pages: bad font" after the program's name.
      return e.program + " wrote " + WrittenPart(e) + (e.reason.empty() ? "" : ": " + e.reason);
    case FailureSite::kProgramTimedOut:
      return e.program + " took longer than its time limit of " + std::to_string(e.timeLimit) +
             (e.timeLimit == 1 ? " second" : " seconds") + " and was stopped";
    case FailureSite::kOperation:
      break;
  }
  // A stated reason wins over the system's words. The path is added only to a cause that exists,
  // so a path alone is never returned as one.
  std::string cause = !e.reason.empty() ? e.reason : SystemWords(e.systemError);
  if (cause.empty() || e.path.empty()) return cause;
  return e.path + ": " + cause;
}

// Conversions and inputs always get a message, with or without a cause. The output operations may
// return an empty one, which leaves the caller to raise the error's code.
std::string FailureMessage(FailedOperation operation, std::string_view subject,
                           const PlatformError& error, bool explains) {
  const std::string cause = FailureCause(error);
  if (operation == FailedOperation::kConvertPdf ||
      operation == FailedOperation::kConvertPostScript) {
    // These two failures concern the converter and not the document, so the subject is left out.
    if (error.site == FailureSite::kProgramMissing) return cause;
    if (error.site == FailureSite::kProgramStart) return "Could not start " + cause;
    std::string message = operation == FailedOperation::kConvertPdf
                              ? "Could not convert PDF: "
                              : "Could not convert PostScript: ";
    message += subject.empty() ? std::string_view("standard input") : subject;
    if (!cause.empty()) message += " (" + cause + ")";
    return message;
  }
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
  // Tested before the general output text, so these two kinds win whichever output operation
  // failed. Without explanations the result is empty even if a cause is known.
  if (error.kind == FailureKind::kAccessDenied || diskFull) {
    if (!explains) return {};
    std::string message = diskFull ? "Disk full: " : "Access denied: ";
    message += subject;
    if (!cause.empty()) message += " (" + cause + ")";
    return message;
  }
  if (cause.empty()) return {};
  // The conversions and inputs have returned above, so the last branch stands for kWriteOutput.
  std::string message = operation == FailedOperation::kOpenOutput ? "Could not open output "
                        : operation == FailedOperation::kPrint    ? "Could not print on "
                                                                  : "Could not write output ";
  return message + std::string(subject) + ": " + cause;
}

std::string StatedMessage(const PlatformError& error) { return "velm: " + FailureCause(error); }

}  // namespace velm
