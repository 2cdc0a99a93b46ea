#include "platform/PlatformError.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace velm {

std::string PlatformError::Cause() const {
  std::string cause = !reason.empty()    ? reason
                      : systemError != 0 ? std::string(std::strerror(systemError))
                                         : std::string();
  if (cause.empty() || path.empty()) return cause;
  return path + ": " + cause;
}

FailureKind FailureKindOfErrno(int err) {
  switch (err) {
    case 0:
      return FailureKind::kNone;
    case ENOENT:
      return FailureKind::kNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FailureKind::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return FailureKind::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return FailureKind::kAccessDenied;
    case EBADF:
      return FailureKind::kBadHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FailureKind::kDiskFull;
    case EPIPE:
      return FailureKind::kBrokenPipe;
    case EIO:
    case EAGAIN:
    case EBUSY:
    case ENXIO:
    case ENODEV:
      return FailureKind::kDeviceFault;
    default:
      return FailureKind::kOther;
  }
}

PlatformError PlatformError::System(int err, bool writing) {
  PlatformError e;
  if (err == 0) err = writing ? EIO : EINVAL;  // failed, but the system did not say why
  e.kind = FailureKindOfErrno(err);
  e.systemError = err;
  return e;
}

PlatformError PlatformError::Because(FailureKind kind, std::string reason) {
  PlatformError e;
  e.kind = kind;
  e.reason = std::move(reason);
  return e;
}

}  // namespace velm
