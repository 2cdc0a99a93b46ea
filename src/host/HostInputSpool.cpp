#include "host/HostInputSpool.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

namespace velm::host {
namespace {

constexpr std::size_t kSpoolBlock = 256 * 1024;
constexpr int64_t kProgressEvery = 1 << 20;
// The first block a stream is judged by, as a text file is.
constexpr std::size_t kFirstBlock = 4096;

bool TextControl(uint8_t b) {
  // Tabs, line ends, form feeds, backspaces (overstrike), escapes (colours)
  // and DOS's end-of-file mark.
  return b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 26 || b == 27;
}

struct ByteCounts {
  std::size_t nul = 0;
  std::size_t controls = 0;  // NUL included
};

ByteCounts Count(const uint8_t* p, std::size_t n) {
  ByteCounts c;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    c.nul += b == 0;
    c.controls += (b < 32 && !TextControl(b)) || b == 127;
  }
  return c;
}

SpoolOutcome Failed(int fd, PlatformError failure) {
  if (fd >= 0) host::Sys().close(fd);
  return SpoolOutcome{-1, std::move(failure)};
}

}  // namespace

bool BinaryBlock(const uint8_t* data, std::size_t count) {
  if (count > kFirstBlock) count = kFirstBlock;
  const ByteCounts c = Count(data, count);
  return c.nul > 0 || c.controls * 10 > count;
}

namespace {

// The text that follows the first block is judged by stretches of at least
// kStretch bytes, however small the pieces the stream gives: one odd byte
// in a short read is no binary data.
class TextFollower {
 public:
  static constexpr std::size_t kStretch = 64 * 1024;
  // True when the stretch that ends with these bytes turned binary.
  bool TurnedBinary(const uint8_t* p, std::size_t n) {
    const ByteCounts c = Count(p, n);
    nul_ += c.nul;
    controls_ += c.controls;
    bytes_ += n;
    if (bytes_ < kStretch) return false;
    const bool binary = nul_ * 100 > bytes_ || controls_ * 20 > bytes_;
    nul_ = controls_ = bytes_ = 0;
    return binary;
  }

 private:
  std::size_t nul_ = 0, controls_ = 0, bytes_ = 0;
};

}  // namespace

bool BeginsDocument(const uint8_t* data, std::size_t count) {
  const std::string_view b(reinterpret_cast<const char*>(data), count);
  // What printer drivers put before a job: bytes 4, the job language's
  // exit and its @PJL lines.
  constexpr std::string_view kExit = "\x1b%-12345X";
  std::size_t i = 0;
  bool preamble = false, jobLanguage = false;
  while (i < b.size()) {
    if (b[i] == 4) {
      preamble = true;
      ++i;
    } else if (b.substr(i, kExit.size()) == kExit) {
      preamble = jobLanguage = true;
      i += kExit.size();
    } else if ((b[i] == 13 || b[i] == 10) && preamble) {
      ++i;
    } else if (jobLanguage && b.substr(i, 4) == "@PJL") {
      const std::size_t lf = b.find('\n', i);
      if (lf == std::string_view::npos) return false;
      i = lf + 1;
    } else {
      break;
    }
  }
  return b.substr(i, 2) == "%!" || b.substr(i, 5) == "%PDF-";
}

bool BeginsWideText(const uint8_t* data, std::size_t count) {
  // UTF-16 and UTF-32 by their byte-order marks, either way round: a text
  // whose every other byte may be NUL.
  return count >= 2 &&
         ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF) ||
          (count >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF));
}

SpoolOutcome SpoolStream(int from, std::string_view head, const SpoolProgressFn& progress,
                         StreamCheck check) {
  std::unique_ptr<uint8_t[]> block(new uint8_t[kSpoolBlock]);
  auto readBlock = [&](uint8_t* into, std::size_t most) {
    for (;;) {
      ssize_t n = Sys().read(from, into, most);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN && WaitUntilReady(from, POLLIN)) continue;
      return n;
    }
  };
  // The first block is judged before anything is kept: a stream read in
  // small pieces is read on until it is whole.
  std::size_t first = 0;
  bool ended = false;
  bool judgeLater = false;
  TextFollower follower;
  if (check != StreamCheck::kNone) {
    first = head.size() < kSpoolBlock ? head.size() : kSpoolBlock;
    if (first > 0) std::memcpy(block.get(), head.data(), first);
    while (first < kFirstBlock) {
      const ssize_t n = readBlock(block.get() + first, kSpoolBlock - first);
      if (n < 0) return Failed(-1, PlatformError::System(errno));
      if (n == 0) {
        ended = true;
        break;
      }
      first += static_cast<std::size_t>(n);
    }
    // A device that gives binary data is no document, whatever its first
    // bytes happen to be (random ones may begin like one).
    const bool document = BeginsDocument(block.get(), first) || BeginsWideText(block.get(), first);
    if (first > 0 && BinaryBlock(block.get(), first) &&
        (check == StreamCheck::kDevice || !document)) {
      return Failed(-1,
                    PlatformError::Because(FailureKind::kOther,
                                           check == StreamCheck::kDevice
                                               ? "a device that gives binary data, not a document"
                                               : "binary data, not a text or document"));
    }
    // A text is followed block by block, from its first read on (which
    // may hold much more than the first block); a document may hold binary
    // data.
    judgeLater = !document;
    head = head.substr(first < head.size() ? first : head.size());
    if (judgeLater && follower.TurnedBinary(block.get(), first)) {
      return Failed(-1, PlatformError::Because(FailureKind::kOther,
                                               "a text that turns binary by byte " +
                                                   std::to_string(first) + ", not a document"));
    }
  }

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
      return Failed(fd, PlatformError::At(FailureSite::kInputCopyWouldFill, ENOSPC, folder));
    return Failed(fd, PlatformError::At(FailureSite::kInputCopyWrite, writeError, folder));
  };

  if (first > 0) {
    Kept k = keep(block.get(), first);
    if (k != Kept::Yes) return stopped(k);
  }
  if (!head.empty()) {
    Kept k = keep(reinterpret_cast<const uint8_t*>(head.data()), head.size());
    if (k != Kept::Yes) return stopped(k);
  }
  while (!ended) {
    const ssize_t n = readBlock(block.get(), kSpoolBlock);
    if (n < 0) return Failed(fd, PlatformError::System(errno));
    if (n == 0) break;
    if (judgeLater && follower.TurnedBinary(block.get(), static_cast<std::size_t>(n))) {
      return Failed(
          fd, PlatformError::Because(FailureKind::kOther, "a text that turns binary by byte " +
                                                              std::to_string(copied + n) +
                                                              ", not a document"));
    }
    Kept k = keep(block.get(), static_cast<std::size_t>(n));
    if (k != Kept::Yes) return stopped(k);
  }
  if (host::Sys().lseek(fd, 0, SEEK_SET) < 0) return Failed(fd, PlatformError::System(errno));
  return SpoolOutcome{fd, {}};
}

}  // namespace velm::host
