/*
 * Sorts a DOS error code into a failure kind with one switch, then stores the kind and the code
 * together in a record.
 */
#include "platform/DosErrors.h"

namespace velm {

FailureKind DosFailureKind(int code) {
  switch (code) {
    case 0:
      return FailureKind::kNone;
    case dos_error::kFileNotFound:
      return FailureKind::kNotFound;
    case dos_error::kPathNotFound:
      return FailureKind::kPathNotFound;
    case dos_error::kTooManyOpenFiles:
      return FailureKind::kTooManyOpenFiles;
    case dos_error::kAccessDenied:
      return FailureKind::kAccessDenied;
    case dos_error::kInvalidHandle:
      return FailureKind::kBadHandle;
    // Four codes share this kind, so only the code kept in the record tells 21 from 29.
    case dos_error::kNotReady:
    case dos_error::kWriteFault:
    case dos_error::kReadFault:
    case dos_error::kGeneralFailure:
      return FailureKind::kDeviceFault;
    case dos_error::kSharingViolation:
      return FailureKind::kSharingViolation;
    case dos_error::kLockViolation:
      return FailureKind::kLockViolation;
    case dos_error::kFailOnCriticalError:
      return FailureKind::kCriticalFail;
    case dos_error::kDiskFull:
      return FailureKind::kDiskFull;
    // An unlisted code, 19 for example, becomes kOther and is not taken for the success of code 0.
    default:
      return FailureKind::kOther;
  }
}

PlatformError DosFailure(int code) {
  PlatformError e;
  e.kind = DosFailureKind(code);
  e.dosCode = code;
  return e;
}

}  // namespace velm
