// Standard input and the inputs that are streams on the host: what cannot
// be positioned (a pipe, FIFO, socket or device) is kept in a temporary
// file that can be sized and re-read, judged from its first block so that
// an endless or binary stream is refused at once; and the first bytes of
// inputs looked at before the run opens them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/HostInputSpool.h"
#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

namespace velm {

PlatformError HostPlatform::OpenStandardInput(FileHandle& handle) {
  if (standardClosed_[STDIN_FILENO]) {
    PlatformError closed = PlatformError::System(EBADF);
    closed.reason = "it is closed";
    return closed;
  }
  OpenFile file;
  PlatformError err = KeepReadable(STDIN_FILENO, true, file);
  if (err) return err;
  RecordOpenTime(file);
  handle = AddOpenFile(std::move(file));
  return {};
}

PlatformError HostPlatform::KeepReadable(int fd, bool borrowed, OpenFile& file,
                                         const struct stat* known) {
  struct stat st;
  if (known != nullptr) {
    st = *known;
  } else if (host::Sys().fstat(fd, &st) != 0) {
    const int err = errno;
    if (!borrowed) host::Sys().close(fd);
    return PlatformError::System(err);
  }
  std::string head;
  if (S_ISREG(st.st_mode)) {
    bool sized = st.st_size > 0;
    if (!sized) {
      // Some files report size 0 and still yield bytes (/proc, some FUSE
      // file systems): what the first read brings decides.
      head.resize(64 * 1024);
      ssize_t n;
      do {
        n = host::Sys().read(fd, head.data(), head.size());
      } while (n < 0 && errno == EINTR);
      head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n <= 0 && host::Sys().lseek(fd, 0, SEEK_SET) == 0) sized = true;  // truly empty
    }
    if (sized) {
      file.fd = borrowed ? host::Sys().fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
      file.knownSize = st.st_size;
      if (file.fd < 0) return PlatformError::System(errno);
      return {};
    }
  }
  // A pipe, FIFO, socket or device cannot be positioned and has no size:
  // its bytes are kept in a temporary file that can be sized and re-read,
  // from those of standard input read ahead.
  // A stream is judged from its first block before anything is kept: an
  // endless device or binary stream is refused at once.
  const host::StreamCheck check =
      S_ISREG(st.st_mode) ? host::StreamCheck::kNone
      : S_ISCHR(st.st_mode)
          ? (host::Sys().isatty(fd) ? host::StreamCheck::kNone : host::StreamCheck::kDevice)
          : host::StreamCheck::kStream;
  if (borrowed && fd == STDIN_FILENO && !standardInputAhead_.empty()) {
    head.insert(0, standardInputAhead_);
    std::string().swap(standardInputAhead_);
  }
  host::SpoolOutcome spooled = host::SpoolStream(fd, head, spoolProgress_, check);
  if (spooled.fd < 0 && borrowed && check == host::StreamCheck::kDevice &&
      spooled.failure.path.empty()) {
    // Standard input refused as a device: which device it is.
    char device[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = host::Sys().readlink(link.c_str(), device, sizeof device - 1);
    if (n > 0) spooled.failure.path.assign(device, static_cast<std::size_t>(n));
  }
  if (!borrowed) host::Sys().close(fd);
  if (spooled.fd < 0) return std::move(spooled.failure);
  file.fd = spooled.fd;
  file.characterDevice = !S_ISREG(st.st_mode);
  return {};
}

std::string HostPlatform::PeekRegularFile(std::string_view name, std::size_t count) {
  std::string bytes;
  // Standard input is looked at where it is, when it is a file (`velm <
  // doc.ps`): read at an offset, it is read again from where it was.
  const bool standardInput = name.empty();
  // Without waiting: a FIFO opened so does not block, and is not read.
  const int fd = standardInput ? STDIN_FILENO
                               : host::Sys().open(std::string(name).c_str(),
                                                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (fd < 0 || (standardInput && standardClosed_[STDIN_FILENO])) return bytes;
  struct stat st;
  if (host::Sys().fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.resize(count);
    ssize_t n;
    do {
      n = host::Sys().pread(fd, bytes.data(), count, 0);
    } while (n < 0 && errno == EINTR);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (!standardInput) host::Sys().close(fd);
  return bytes;
}

// A pipe on standard input (`cat doc.ps | velm`) that is the run's input is
// read anyway: its first bytes are read now and kept, and its copy starts
// with them (KeepReadable). A terminal is never read ahead: the run may not
// read it at all.
std::string HostPlatform::PeekStandardInput(std::size_t count) {
  struct stat st;
  if (standardClosed_[STDIN_FILENO] || host::Sys().fstat(STDIN_FILENO, &st) != 0) return {};
  if (!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) return PeekRegularFile({}, count);
  if (standardInputPeeked_) return standardInputAhead_.substr(0, count);
  standardInputPeeked_ = true;
  std::string& kept = standardInputAhead_;
  kept.resize(count);
  std::size_t have = 0;
  while (have < count) {
    const ssize_t n = host::Sys().read(STDIN_FILENO, kept.data() + have, count - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && host::WaitUntilReady(STDIN_FILENO, POLLIN)) continue;
    // An error is met again, and reported, when the input is copied.
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  kept.resize(have);
  return kept;
}

}  // namespace velm
