#include "platform/HostAtomicOutput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/HostPlatform.h"

namespace velm::host {
namespace {

bool UnderSystemFolders(std::string_view path) {
  return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

std::string AbsoluteForm(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

mode_t NewFileMode() {
  // The umask can only be read by setting it: put it straight back.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool AtomicReplacement::Applies(const std::string& path) {
  if (path.empty() || UnderSystemFolders(AbsoluteForm(path))) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    // A link to a regular file replaces that file; a dangling link is
    // written through, creating its target, as before.
    if (stat(path.c_str(), &st) != 0) return false;
    std::string target = RealPath(path);
    if (target.empty() || UnderSystemFolders(target)) return false;
  }
  return S_ISREG(st.st_mode);
}

AtomicReplacement::~AtomicReplacement() { Abandon(); }

AtomicReplacement::AtomicReplacement(AtomicReplacement&& other) noexcept
    : fd_(other.fd_),
      temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      device_(other.device_),
      inode_(other.inode_),
      onSignal_(std::move(other.onSignal_)),
      written_(other.written_),
      sentToDisk_(other.sentToDisk_) {
  other.fd_ = -1;
  other.temporary_.clear();
}

AtomicReplacement& AtomicReplacement::operator=(AtomicReplacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = other.fd_;
    temporary_ = std::move(other.temporary_);
    destination_ = std::move(other.destination_);
    device_ = other.device_;
    inode_ = other.inode_;
    onSignal_ = std::move(other.onSignal_);
    written_ = other.written_;
    sentToDisk_ = other.sentToDisk_;
    other.fd_ = -1;
    other.temporary_.clear();
  }
  return *this;
}

int AtomicReplacement::Begin(const std::string& destination, bool& inPlace) {
  inPlace = false;
  Abandon();
  written_ = sentToDisk_ = 0;
  std::string target = destination;
  struct stat st;
  bool exists = lstat(destination.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    target = RealPath(destination);
    if (target.empty()) return errno;
    exists = stat(target.c_str(), &st) == 0;
  }
  // What may not be emptied in place may not be replaced either.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;

  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string name = folder + "/.velm-output-XXXXXX";
  {
    TerminationSignalsHeld held;
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
      int err = errno;
      // A folder closed to new files still lets a writable file be
      // rewritten where it is.
      if (exists && (err == EACCES || err == EPERM || err == EROFS)) {
        inPlace = true;
        return 0;
      }
      return err;
    }
    temporary_ = name;
    onSignal_ = PathRemovedOnSignal(temporary_);
  }
  destination_ = target;
  struct stat made;
  if (fstat(fd_, &made) != 0) {
    int err = errno;
    Abandon();
    return err;
  }
  if (exists && (made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
      fchown(fd_, st.st_uid, st.st_gid) != 0) {
    // A file of another owner, or of a group we are not in, that we may
    // write: replacing it would make it ours, so it is rewritten in place.
    Abandon();
    inPlace = true;
    return 0;
  }
  if (fchmod(fd_, exists ? (st.st_mode & 0777) : NewFileMode()) != 0) {
    int err = errno;
    Abandon();
    return err;
  }
  device_ = made.st_dev;
  inode_ = made.st_ino;
  return 0;
}

void AtomicReplacement::Wrote(std::size_t count) {
  written_ += static_cast<off_t>(count);
  if (fd_ < 0 || written_ - sentToDisk_ < kWriteBehindStep) return;
#if defined(__linux__)
  // Only starts the writing; a failure shows at the close or not at all,
  // as without it.
  (void)sync_file_range(fd_, sentToDisk_, written_ - sentToDisk_, SYNC_FILE_RANGE_WRITE);
#endif
  sentToDisk_ = written_;
}

int AtomicReplacement::Commit() {
  if (!active()) return 0;
  int err = 0;
  if (fd_ >= 0 && close(fd_) != 0 && errno != EINTR) err = errno;
  fd_ = -1;
  if (err == 0 && rename(temporary_.c_str(), destination_.c_str()) != 0) err = errno;
  if (err != 0) unlink(temporary_.c_str());
  temporary_.clear();
  onSignal_.Release();
  return err;
}

void AtomicReplacement::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  onSignal_.Release();
}

}  // namespace velm::host
