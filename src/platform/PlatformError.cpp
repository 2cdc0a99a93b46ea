#include "platform/PlatformError.h"

#include <cerrno>
#include <utility>

namespace velm {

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

PlatformError PlatformError::At(FailureSite site, int err, std::string path) {
  PlatformError e;
  e.site = site;
  // Whatever the system said of it, the operation failed at a program or a
  // folder of its own, not at the file it was asked for.
  e.kind = site == FailureSite::kOperation ? FailureKindOfErrno(err) : FailureKind::kDeviceFault;
  e.systemError = err;
  e.path = std::move(path);
  return e;
}

PlatformError PlatformError::Because(FailureKind kind, std::string reason) {
  PlatformError e;
  e.kind = kind;
  e.reason = std::move(reason);
  return e;
}

}  // namespace velm
