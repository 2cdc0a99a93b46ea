#include "host/HostAtomicOutput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

namespace velm::host {
namespace {

constexpr std::size_t kCopyBlock = 1 << 20;

// OpenUnnamed's answer for a file system without files that have no name.
constexpr int kNoUnnamedFile = -1;

bool UnderSystemFolders(std::string_view path) {
  return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

std::string AbsoluteForm(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (host::Sys().getcwd(cwd, sizeof cwd) == nullptr) return path;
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
  if (host::Sys().lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    // A link to a regular file replaces that file; a dangling link is
    // written through, creating its target, as before.
    if (host::Sys().stat(path.c_str(), &st) != 0) return false;
    std::string target = RealPath(path);
    if (target.empty() || UnderSystemFolders(target)) return false;
  }
  return S_ISREG(st.st_mode);
}

AtomicReplacement::~AtomicReplacement() { Abandon(); }

AtomicReplacement::AtomicReplacement(AtomicReplacement&& other) noexcept
    : fd_(other.fd_),
      unnamed_(other.unnamed_),
      folder_(std::move(other.folder_)),
      procPath_(std::move(other.procPath_)),
      temporary_(std::move(other.temporary_)),
      destination_(std::move(other.destination_)),
      device_(other.device_),
      inode_(other.inode_),
      onSignal_(std::move(other.onSignal_)),
      written_(other.written_),
      sentToDisk_(other.sentToDisk_) {
  copyBack_ = other.copyBack_;
  writesBehind_ = other.writesBehind_;
  other.fd_ = -1;
  other.unnamed_ = false;
  other.temporary_.clear();
}

AtomicReplacement& AtomicReplacement::operator=(AtomicReplacement&& other) noexcept {
  if (this != &other) {
    Abandon();
    fd_ = other.fd_;
    unnamed_ = other.unnamed_;
    folder_ = std::move(other.folder_);
    procPath_ = std::move(other.procPath_);
    temporary_ = std::move(other.temporary_);
    destination_ = std::move(other.destination_);
    device_ = other.device_;
    inode_ = other.inode_;
    onSignal_ = std::move(other.onSignal_);
    written_ = other.written_;
    sentToDisk_ = other.sentToDisk_;
    copyBack_ = other.copyBack_;
    writesBehind_ = other.writesBehind_;
    other.fd_ = -1;
    other.unnamed_ = false;
    other.temporary_.clear();
  }
  return *this;
}

int AtomicReplacement::Begin(const std::string& destination) {
  Abandon();
  copyBack_ = false;
  unnamed_ = false;
  written_ = sentToDisk_ = 0;
  std::string target = destination;
  struct stat st {};
  bool exists = host::Sys().lstat(destination.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    target = RealPath(destination);
    if (target.empty()) return errno;
    exists = host::Sys().stat(target.c_str(), &st) == 0;
  }
  // What may not be emptied in place may not be replaced either.
  if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  destination_ = target;
  // A new name takes the file without the flush a renamed-over one gets.
  writesBehind_ = exists;

  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  if (folder.empty()) folder = "/";
  int err = BeginInFolder(folder, exists, st);
  // A folder closed to new files, or a file whose owner or group the new
  // one cannot get, still lets a writable file be replaced: the document is
  // built in the temporary folder and copied over it when it is complete.
  if (err == EACCES || err == EPERM || err == EROFS) {
    if (!exists) return err;
    copyBack_ = true;
    err = BeginInFolder(TemporaryFolder(), exists, st);
  }
  if (err != 0) destination_.clear();
  return err;
}

int AtomicReplacement::BeginInFolder(const std::string& folder, bool exists,
                                     const struct stat& old) {
  const int unnamed = OpenUnnamed(folder);
  if (unnamed == kNoUnnamedFile) {
    std::string name = folder + "/.velm-output-XXXXXX";
    TerminationSignalsHeld held;
    fd_ = Sys().mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return errno;
    temporary_ = name;
    onSignal_ = PathRemovedOnSignal(temporary_);
  } else if (unnamed != 0) {
    return unnamed;
  }
  struct stat made;
  int err = 0;
  if (Sys().fstat(fd_, &made) != 0) {
    err = errno;
  } else if (copyBack_) {
    // mkostemp made it for the user alone, as a file in a shared folder
    // must be; the destination keeps its own owner and mode.
  } else if (exists && (made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
             host::Sys().fchown(fd_, old.st_uid, old.st_gid) != 0) {
    // A file of another owner, or of a group we are not in: replaced by a
    // file of ours, it would change hands.
    err = EPERM;
  } else if (host::Sys().fchmod(fd_, exists ? (old.st_mode & 0777) : NewFileMode()) != 0) {
    err = errno;
  }
  if (err != 0) {
    Abandon();
    return err;
  }
  device_ = made.st_dev;
  inode_ = made.st_ino;
  return 0;
}

int AtomicReplacement::OpenUnnamed(const std::string& folder) {
#if defined(__linux__) && defined(O_TMPFILE)
  const int fd = Sys().open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    // Kernels and file systems without O_TMPFILE refuse it in these words.
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL ? kNoUnnamedFile : err;
  }
  // Linked in through its entry in /proc: without /proc (a bare chroot)
  // it could never get its name.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  struct stat a, b;
  if (host::Sys().fstat(fd, &a) != 0 || host::Sys().stat(self.c_str(), &b) != 0 ||
      a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    Sys().close(fd);
    return kNoUnnamedFile;
  }
  fd_ = fd;
  unnamed_ = true;
  folder_ = folder;
  procPath_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
  return 0;
#else
  (void)folder;
  return kNoUnnamedFile;
#endif
}

int AtomicReplacement::LinkInPlace() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // A new name: the file is linked in as the destination itself.
  if (!writesBehind_ &&
      Sys().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, destination_.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  if (!writesBehind_ && errno != EEXIST) return errno;
  // An existing file is replaced whole by a rename: the document has a
  // name of its own only between the link and the rename, with the
  // termination signals held (only SIGKILL at that instant leaves it).
  TerminationSignalsHeld held;
  std::string name;
  for (int attempt = 0;; ++attempt) {
    name = folder_ + "/.velm-output-" + std::to_string(getpid()) + "-" +
           std::to_string(inode_) + "-" + std::to_string(attempt);
    if (Sys().linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      break;
    if (errno != EEXIST || attempt >= 100) return errno;
  }
  if (Sys().rename(name.c_str(), destination_.c_str()) != 0) {
    const int err = errno;
    Sys().unlink(name.c_str());
    return err;
  }
  return 0;
}

void AtomicReplacement::Wrote(std::size_t count) {
  written_ += static_cast<off_t>(count);
  if (fd_ < 0 || !writesBehind_ || written_ - sentToDisk_ < kWriteBehindStep) return;
#if defined(__linux__)
  // Only starts the writing; a failure shows at the close or not at all,
  // as without it.
  (void)Sys().syncFileRange(fd_, sentToDisk_, written_ - sentToDisk_, SYNC_FILE_RANGE_WRITE);
#endif
  sentToDisk_ = written_;
}

int AtomicReplacement::Commit() {
  if (!active()) return 0;
  int err = 0;
  if (copyBack_) {
    err = CopyOver();
    // The copy has read the document back whole: what closing the
    // temporary file says no longer concerns the output.
    Sys().close(fd_);
  } else if (unnamed_) {
    // A file system reports a write it could not do at the close: closed
    // (a second descriptor holding the file) before the document takes
    // the old file's place, so that a failure keeps the old file.
    const int held = Sys().fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
      err = errno;
      Sys().close(fd_);
    } else {
      if (Sys().close(fd_) != 0 && errno != EINTR) err = errno;
      fd_ = held;
      if (err == 0) err = LinkInPlace();
      Sys().close(fd_);
    }
  } else {
    if (fd_ >= 0 && Sys().close(fd_) != 0 && errno != EINTR) err = errno;
    if (err == 0 && Sys().rename(temporary_.c_str(), destination_.c_str()) != 0) err = errno;
  }
  fd_ = -1;
  if (!temporary_.empty() && (err != 0 || copyBack_)) Sys().unlink(temporary_.c_str());
  temporary_.clear();
  unnamed_ = false;
  onSignal_.Release();
  return err;
}

int AtomicReplacement::CopyOver() {
  struct stat st;
  if (fd_ < 0 || Sys().fstat(fd_, &st) != 0) return fd_ < 0 ? EBADF : errno;
  const off_t size = st.st_size;
  int out;
  do {
    out = Sys().open(destination_.c_str(), O_WRONLY | O_CLOEXEC, 0);
  } while (out < 0 && errno == EINTR);
  if (out < 0) return errno;
  int err = 0;
  // One copy at a time: runs in parallel over the same file would mix
  // their bytes. The wait for another run's copy is not held against
  // signals; the copy itself is.
  while (host::Sys().flock(out, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks is copied over as before.
    if (errno != ENOLCK && errno != EOPNOTSUPP) err = errno;
    break;
  }
#if defined(__linux__)
  // The room first: a disk too full for the document fails here, before a
  // byte of the old file is touched. A file system that cannot reserve
  // room is written without.
  if (err == 0 && size > 0 && Sys().fallocate(out, 0, 0, size) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    err = errno;
#endif
  if (err == 0) {
    // Once the old bytes are being overwritten, a signal waits for the end
    // of the copy rather than leave half of each document.
    TerminationSignalsHeld held;
    std::unique_ptr<uint8_t[]> block(new uint8_t[kCopyBlock]);
    for (off_t at = 0; at < size && err == 0;) {
      ssize_t n = Sys().pread(fd_, block.get(), kCopyBlock, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = n == 0 ? EIO : errno;  // the temporary file shrank under us
        break;
      }
      for (ssize_t done = 0; done < n && err == 0;) {
        ssize_t w =
            Sys().pwrite(out, block.get() + done, static_cast<std::size_t>(n - done), at + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) err = w == 0 ? ENOSPC : errno;
        else done += w;
      }
      at += n;
    }
    if (err == 0 && Sys().ftruncate(out, size) != 0) err = errno;
    if (Sys().close(out) != 0 && errno != EINTR && err == 0) err = errno;
    out = -1;
  }
  if (out >= 0) Sys().close(out);
  return err;
}

void AtomicReplacement::Abandon() {
  if (fd_ >= 0) Sys().close(fd_);
  fd_ = -1;
  unnamed_ = false;
  if (!temporary_.empty()) Sys().unlink(temporary_.c_str());
  temporary_.clear();
  onSignal_.Release();
}

}  // namespace velm::host
