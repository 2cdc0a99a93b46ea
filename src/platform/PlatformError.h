// Why a file, device or output operation failed, as the system said it:
// velm's own kind of the failure (what the program branches on), the
// system's error number, the path it reached and any reason a program gave
// (a spooler's refusal, a converter's complaint). The failing operations
// return it; an empty record is success, and costs no allocation.
// runtime/FailureMessage words it once for every caller.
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

  bool Failed() const { return kind != FailureKind::kNone; }
  explicit operator bool() const { return Failed(); }

  // The cause in the system's words, with the path where there is one;
  // empty where nothing is known beyond a code.
  std::string Cause() const;

  // A failed system call: its kind from errno. `writing` tells a failed
  // write (EIO: the device did not take it) from a read.
  static PlatformError System(int err, bool writing = false);
  // What a call that gives 0 or an errno gave: success for 0.
  static PlatformError Result(int err) { return err == 0 ? PlatformError{} : System(err); }
  // A failure of the kind for the reason; no errno.
  static PlatformError Because(FailureKind kind, std::string reason);
};

// velm's kind of a system error number.
FailureKind FailureKindOfErrno(int err);

}  // namespace velm
