// UTF-16 and UTF-32 text on the host: turned into UTF-8 in an anonymous
// temporary file as it is read, a block at a time, which the formatter then
// reads (and seeks in, for totals and booklets) like any UTF-8 file.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

namespace velm {
namespace {

constexpr std::size_t kBlock = 256 * 1024;

}  // namespace

// Reads the input block by block, appends its UTF-8 to a temporary file and returns that file as a
// new handle. The input stays open, and on failure the status remains kFailed, as set at the
// start.
Platform::PdfConversion HostPlatform::ConvertToUtf8(FileHandle text, UnicodeForm form) {
  PdfConversion result;
  result.status = PdfConversion::Status::kFailed;
  OpenFile* in = Find(text);
  if (in == nullptr) {
    result.failure = PlatformError::Because(FailureKind::kBadHandle, "no open file");
    return result;
  }
  std::string folder;
  const int out = host::OpenAnonymousTemporaryFile(&folder);
  if (out < 0) {
    result.failure = PlatformError::At(FailureSite::kInputCopyFolder, errno, folder);
    return result;
  }
  // The caller builds the error, errno included, before this runs, so the close cannot disturb it.
  auto failed = [&](PlatformError why) {
    host::Sys().close(out);
    result.failure = std::move(why);
    return result;
  };
  int64_t allowance = 0;
  bool limited = host::TemporaryFolderAllowance(out, allowance);
  std::unique_ptr<uint8_t[]> block(new uint8_t[kBlock]);
  std::string utf8;
  // The worst growth is a UTF-16 unit of two bytes becoming three bytes of UTF-8.
  utf8.reserve(kBlock * 3 / 2 + 8);
  Utf8Transcoder transcoder(form);
  auto keep = [&]() -> bool {
    const int64_t size = static_cast<int64_t>(utf8.size());
    // The running figure ages as others write or free space, so the system is asked again before
    // the text is refused.
    if (limited && size > allowance) limited = host::TemporaryFolderAllowance(out, allowance);
    if (limited && size > allowance) {
      errno = ENOSPC;
      return false;
    }
    if (!host::WriteAll(out, reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size()))
      return false;
    allowance -= size;
    utf8.clear();
    return true;
  };
  // Starts behind the byte order mark. pread takes its own offset and leaves the input's file
  // position alone.
  off_t at = static_cast<off_t>(MarkSize(form));
  for (;;) {
    const ssize_t n = host::Sys().pread(in->fd, block.get(), kBlock, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(PlatformError::System(errno));
    if (n == 0) break;
    at += n;
    transcoder.Feed(block.get(), static_cast<std::size_t>(n), utf8);
    if (!keep()) {
      const bool full = errno == ENOSPC;
      return failed(PlatformError::At(
          full ? FailureSite::kInputCopyWouldFill : FailureSite::kInputCopyWrite, errno, folder));
    }
  }
  transcoder.Finish(utf8);
  // Finish may have appended to the buffer, so it is written out once more.
  if (!keep()) return failed(PlatformError::At(FailureSite::kInputCopyWrite, errno, folder));
  // Writing left the position at the end, where a reader would find nothing.
  if (host::Sys().lseek(out, 0, SEEK_SET) < 0) return failed(PlatformError::System(errno));
  OpenFile file;
  file.fd = out;
  result.handle = AddOpenFile(std::move(file));
  result.status = PdfConversion::Status::kDone;
  return result;
}

}  // namespace velm
