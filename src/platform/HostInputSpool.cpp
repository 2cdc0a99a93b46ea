#include "platform/HostInputSpool.h"

#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/HostPlatform.h"
#include "platform/HostTemporaryFile.h"

namespace velm::host {
namespace {

constexpr std::size_t kSpoolBlock = 256 * 1024;
constexpr int64_t kProgressEvery = 1 << 20;
constexpr int64_t kMostReserve = int64_t{1} << 30;

// The free space a copy leaves on a file system of `total` bytes.
int64_t SpoolReserve(int64_t total) {
  const int64_t fivePercent = total / 20;
  return fivePercent < kMostReserve ? fivePercent : kMostReserve;
}

// Bytes that may still be written to the file system of `fd` before only
// the reserve is left (negative when it is below that already). False when
// the system does not tell: the copy then runs until the disk is full.
bool Allowance(int fd, int64_t& allowance) {
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0 || vfs.f_blocks == 0) return false;
  const int64_t unit = static_cast<int64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
  const int64_t total = static_cast<int64_t>(vfs.f_blocks) * unit;
  const int64_t available = static_cast<int64_t>(vfs.f_bavail) * unit;
  allowance = available - SpoolReserve(total);
  return true;
}

bool Full(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

SpoolOutcome Failed(int fd, int dosError, std::string detail = {}) {
  if (fd >= 0) close(fd);
  return SpoolOutcome{-1, dosError, std::move(detail)};
}

}  // namespace


SpoolOutcome SpoolStream(int from, std::string_view head, const SpoolProgressFn& progress) {
  std::string folder;
  int fd = OpenAnonymousTemporaryFile(&folder);
  if (fd < 0) {
    int err = errno;
    return Failed(-1, DosErrorFromErrno(err, true),
                  Full(err) ? "temporary folder " + folder + " is full"
                            : "cannot create a file in temporary folder " + folder);
  }

  int64_t allowance = 0;
  bool limited = Allowance(fd, allowance);
  int64_t copied = 0;
  int64_t nextReport = kProgressEvery;
  int writeError = 0;
  enum class Kept { Yes, NoRoom, Failed };
  auto keep = [&](const uint8_t* data, std::size_t n) {
    const int64_t size = static_cast<int64_t>(n);
    // Asked again before giving up: others may have freed space meanwhile.
    if (limited && size > allowance) limited = Allowance(fd, allowance);
    if (limited && size > allowance) return Kept::NoRoom;
    if (!WriteAll(fd, data, n)) {
      writeError = errno;
      return Kept::Failed;
    }
    allowance -= size;
    copied += size;
    if (copied >= nextReport) {
      nextReport = copied + kProgressEvery;
      if (progress) progress(copied);
    }
    return Kept::Yes;
  };
  auto stopped = [&](Kept why) {
    if (why == Kept::NoRoom)
      return Failed(fd, dos_error::kDiskFull, "temporary folder " + folder + " would fill");
    return Failed(fd, DosErrorFromErrno(writeError, true),
                  Full(writeError) ? "temporary folder " + folder + " is full" : "");
  };

  std::unique_ptr<uint8_t[]> block(new uint8_t[kSpoolBlock]);
  if (!head.empty()) {
    Kept k = keep(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (k != Kept::Yes) return stopped(k);
  }
  for (;;) {
    ssize_t n = read(from, block.get(), kSpoolBlock);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitUntilReady(from, POLLIN)) continue;
    if (n < 0) return Failed(fd, DosErrorFromErrno(errno, false));
    if (n == 0) break;
    Kept k = keep(block.get(), static_cast<std::size_t>(n));
    if (k != Kept::Yes) return stopped(k);
  }
  if (lseek(fd, 0, SEEK_SET) < 0) return Failed(fd, DosErrorFromErrno(errno));
  return SpoolOutcome{fd, 0, {}};
}

}  // namespace velm::host
