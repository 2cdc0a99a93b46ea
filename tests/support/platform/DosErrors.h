// The simulated machine's DOS error codes and what they are in velm's
// failure records: a DOS operation fails with a code, which the record
// keeps for the messages DOS numbers, beside its kind.
#pragma once

#include "platform/FailureRecords.h"
#include "platform/PlatformError.h"

namespace velm {

namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kNotReady = 21;
constexpr int kWriteFault = 29;
constexpr int kReadFault = 30;
constexpr int kGeneralFailure = 31;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kFailOnCriticalError = 83;
constexpr int kDiskFull = 101;  // the run-time code of an incomplete write
}  // namespace dos_error

// The kind of a DOS error code.
FailureKind DosFailureKind(int code);

// The record of a DOS operation's result: empty for 0.
PlatformError DosFailure(int code);

}  // namespace velm
