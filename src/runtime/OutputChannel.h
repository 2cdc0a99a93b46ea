// The one PostScript output of the run. Lines end with CR LF. A disk file
// is buffered; a character device receives each write at once.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Platform.h"

namespace velm {

struct RunContext;

class OutputChannel {
 public:
  static constexpr int kBufferSize = 1 << 18;

  // Creates the destination (empty: standard output). A failure ends the
  // run with a run-time error.
  void Open(RunContext& rc, std::string_view destination);
  void Close(RunContext& rc);

  bool isOpen() const { return open_; }
  // When the run ends early: a device gets the buffered part of the
  // document, so that nothing already composed is lost (the document stays
  // without its trailer); then the channel is closed as unfinished, which
  // keeps the old content of a disk file the host was to replace.
  void EndUnfinished(RunContext& rc);
  bool isFile() const { return isFile_; }

  // Text without a line end.
  void Write(RunContext& rc, std::string_view text) {
    Append(rc, text.data(), text.size());
    EndOfWrite(rc);
  }
  // Text and CR LF, handed over as one write.
  void WriteLine(RunContext& rc, std::string_view text) {
    Append(rc, text.data(), text.size());
    Append(rc, "\r\n", 2);
    EndOfWrite(rc);
  }
  void WriteBytes(RunContext& rc, const uint8_t* data, std::size_t n) {
    Append(rc, reinterpret_cast<const char*>(data), n);
    EndOfWrite(rc);
  }

 private:
  void Append(RunContext& rc, const char* data, std::size_t n) {
    // A full buffer goes out whole, so that a file is written in blocks.
    while (n > static_cast<std::size_t>(kBufferSize - fill_)) {
      const std::size_t room = static_cast<std::size_t>(kBufferSize - fill_);
      std::memcpy(buffer_ + fill_, data, room);
      fill_ = kBufferSize;
      data += room;
      n -= room;
      Flush(rc);
    }
    std::memcpy(buffer_ + fill_, data, n);
    fill_ += static_cast<int>(n);
  }
  void EndOfWrite(RunContext& rc) {
    if (!isFile_) Flush(rc);
  }
  void Flush(RunContext& rc);

  FileHandle handle_ = kNoHandle;
  bool open_ = false;
  bool isFile_ = false;
  int fill_ = 0;
  // Aligned: the system copies from a misaligned buffer at half the speed.
  alignas(64) char buffer_[kBufferSize];
};

}  // namespace velm
