// Why a file, device or output operation failed, as the system said it:
// velm's own kind of the failure (what the program branches on), the
// system's error number, the path it reached, what the operation was doing
// when it failed (keeping a print job, starting a program, converting a
// document) and any reason a program gave (a spooler's refusal, a
// converter's complaint). The failing operations return it; an empty record
// is success, and costs no allocation. runtime/FailureMessage words it once
// for every caller.
#pragma once

#include <cstdint>
#include <string>

namespace velm {

// What the program tells apart when an operation fails.
enum class FailureKind : uint8_t {
  kNone,
  kNotFound,      // no such file
  kPathNotFound,  // no such folder, or a name that cannot be one
  kTooManyOpenFiles,
  kAccessDenied,  // not allowed, read-only, a folder where a file was wanted
  kBadHandle,     // not open, or closed
  kDiskFull,      // no room left, or a write that took less than given
  kBrokenPipe,    // whoever read the output went away
  kDeviceFault,   // a device, a program or the medium did not take it
  kCriticalFail,  // the operator answered Fail to a critical error
  kSharingViolation,
  kLockViolation,
  kOther,
};

// What the operation was doing when it failed, beyond a call of the system.
enum class FailureSite : uint8_t {
  kOperation,            // the call itself: `reason`, else the system's words
  kPrintJobKept,         // keeping the print job in the temporary folder `path`
  kPrintJobWouldFill,    // the print job would fill the temporary folder `path`
  kPrintJobWithdrawn,    // a print job with bytes missing, never handed over
  kProgramMissing,       // a program that is not installed; `reason` says which and how to get it
  kProgramStart,         // starting `program`
  kProgramSaid,          // `program` refused; `reason` is its complaint or how it ended
  kTemporaryFile,        // making a temporary file
  kInputCopyFolder,      // making the copy of an input in the temporary folder `path`
  kInputCopyWouldFill,   // the copy of an input would fill the temporary folder `path`
  kInputCopyWrite,       // writing the copy of an input into the temporary folder `path`
  kConversionShort,      // `program` wrote less than the whole document into folder `path`
  kConversionWouldFill,  // as kConversionShort, stopped before it filled the folder
  kProgramTimedOut,      // `program` ran past its time limit of `timeLimit` seconds and was ended
};

struct PlatformError {
  FailureKind kind = FailureKind::kNone;
  // errno of the failed system call; 0 where the platform gives codes only
  // (DOS) or a program gave the reason.
  int systemError = 0;
  // The DOS machine's own error code, for the messages DOS numbers ("Runtime
  // error #005"); 0 on the host, which words every failure from its errno.
  int dosCode = 0;
  // The host path the operation reached where it is not the name the user
  // gave (the device a DOS name stands for); empty otherwise.
  std::string path;
  // A program's or the platform's own reason, used instead of the system's
  // words for systemError.
  std::string reason;
  // To be said as the host's tools say it, "velm: PATH: words", and
  // nothing more (a closed standard output, a file spec naming nothing);
  // path is then the name the message gives.
  bool stated = false;
  FailureSite site = FailureSite::kOperation;
  // The child program concerned ("lp -d office", "Ghostscript", "pdftops").
  std::string program;
  // kProgramTimedOut: the seconds the program was given.
  int timeLimit = 0;
  // A short conversion: the pages written of those announced; -1
  // announced: no complete document. `reason`, when given, is what the
  // converter said; `path` the temporary folder, which is named as the
  // cause only when `systemError` says what became of it (full).
  int pagesWritten = 0;
  int pagesAnnounced = -1;
  bool documentEnded = true;

  bool Failed() const { return kind != FailureKind::kNone; }
  explicit operator bool() const { return Failed(); }

  // A failed system call: its kind from errno. `writing` tells a failed
  // write (EIO: the device did not take it) from a read.
  static PlatformError System(int err, bool writing = false);
  // What a call that gives 0 or an errno gave: success for 0.
  static PlatformError Result(int err) { return err == 0 ? PlatformError{} : System(err); }
  // A failure of the kind for the reason; no errno.
  static PlatformError Because(FailureKind kind, std::string reason);
  // A failure at the site, with the errno the system gave there (0: none).
  static PlatformError At(FailureSite site, int err, std::string path = {});
};

// velm's kind of a system error number.
FailureKind FailureKindOfErrno(int err);

}  // namespace velm
