/*
 * Copies a stream into an anonymous temporary file, within a space allowance, and hands back a
 * descriptor rewound to its start. SpoolStream passes the bytes already read, and then each block
 * from the stream, through keep, which checks the room, writes and counts. A refusal or an error
 * ends in Failed, which closes the copy, so the caller gets a descriptor to own only on success.
 */
#include "platform/HostInputSpool.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/HostPlatform.h"
#include "platform/HostSystemCalls.h"
#include "platform/HostTemporaryFile.h"

namespace velm::host {
namespace {

constexpr std::size_t kSpoolBlock = 256 * 1024;
constexpr int64_t kProgressEvery = 1 << 20;
SpoolOutcome Failed(int fd, PlatformError failure) {
  if (fd >= 0) close(fd);
  return SpoolOutcome{-1, std::move(failure)};
}

}  // namespace


SpoolOutcome SpoolStream(int from, std::string_view head, const SpoolProgressFn& progress) {
  std::string folder;
  int fd = OpenAnonymousTemporaryFile(&folder);
  if (fd < 0) return Failed(-1, PlatformError::At(FailureSite::kInputCopyFolder, errno, folder));

  int64_t allowance = 0;
  bool limited = TemporaryFolderAllowance(fd, allowance);
  int64_t copied = 0;
  int64_t nextReport = kProgressEvery;
  int writeError = 0;
  enum class Kept { Yes, NoRoom, Failed };
  auto keep = [&](const uint8_t* data, std::size_t n) {
    const int64_t size = static_cast<int64_t>(n);
    // Asked again before giving up: others may have freed space meanwhile.
    if (limited && size > allowance) limited = TemporaryFolderAllowance(fd, allowance);
    // Tested before the write, so a block that does not fit leaves none of its bytes in the copy.
    if (limited && size > allowance) return Kept::NoRoom;
    if (!WriteAll(fd, data, n)) {
      writeError = errno;
      return Kept::Failed;
    }
    allowance -= size;
    copied += size;
    if (copied >= nextReport) {
      // Counted from the bytes copied, not from the last mark: a head of 1.5 MiB is reported once,
      // and the next report comes at 2.5 MiB or later.
      nextReport = copied + kProgressEvery;
      if (progress) progress(copied);
    }
    return Kept::Yes;
  };
  auto stopped = [&](Kept why) {
    if (why == Kept::NoRoom)
      return Failed(fd, PlatformError::At(FailureSite::kInputCopyWouldFill, ENOSPC, folder));
    return Failed(fd, PlatformError::At(FailureSite::kInputCopyWrite, writeError, folder));
  };

  std::unique_ptr<uint8_t[]> block(new uint8_t[kSpoolBlock]);
  if (!head.empty()) {
    Kept k = keep(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (k != Kept::Yes) return stopped(k);
  }
  for (;;) {
    ssize_t n = Sys().read(from, block.get(), kSpoolBlock);
    if (n < 0 && errno == EINTR) continue;
    // A non-blocking stream with nothing to read yet has not ended, so the loop waits and reads
    // again.
    if (n < 0 && errno == EAGAIN && WaitUntilReady(from, POLLIN)) continue;
    if (n < 0) return Failed(fd, PlatformError::System(errno));
    if (n == 0) break;
    Kept k = keep(block.get(), static_cast<std::size_t>(n));
    if (k != Kept::Yes) return stopped(k);
  }
  // The writes left the offset at the end of the copy, where a reader would find nothing.
  if (lseek(fd, 0, SEEK_SET) < 0) return Failed(fd, PlatformError::System(errno));
  return SpoolOutcome{fd, {}};
}

}  // namespace velm::host
