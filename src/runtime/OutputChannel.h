// The one PostScript output of the run. Lines end with CR LF. A printer
// port receives each write at once; a file, a pipe and the print spooler
// are written in whole blocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/OutputDestination.h"

namespace velm {

struct RunContext;

class OutputChannel {
 public:
  static constexpr int kBufferSize = 1 << 18;

  // Creates the destination (empty: standard output). A failure ends the
  // run: "Access denied" and "Disk full" as run-time errors, a failure the
  // platform can explain with the destination and the system's reason,
  // any other with the run-time error line.
  void Open(RunContext& rc, std::string_view destination, const OutputRequest& request = {});
  void Close(RunContext& rc);

  bool isOpen() const { return open_; }
  // When the run ends early: a device gets the buffered part of the
  // document, so that nothing already composed is lost (the document stays
  // without its trailer); then the channel is closed as unfinished, which
  // keeps the old content of a disk file the host was to replace.
  void EndUnfinished(RunContext& rc);

  // Write policy, by what the platform reports for the destination.
  // The operator is asked to reload the sheets between duplex passes.
  bool promptsOperator() const { return kind_ != OutputKind::kFile; }
  // Blank lines keep the printer busy while the program waits: only a
  // printer port sees them at once.
  bool keepsPrinterBusy() const { return kind_ == OutputKind::kDevice; }
  // Nothing prints before its job is closed: every reload prompt ends one
  // print job and begins the next.
  bool splitsAtReload() const { return kind_ == OutputKind::kSpooler; }

  // The document begins and ends with byte 4, the end-of-job mark of a
  // printer port (as the platform says for the destination).
  bool framesWithEndOfJob() const { return framed_; }

  // Every write is kept in the block until it is full (not a printer port).
  bool writesInBlocks() const { return !immediate_; }

  // Room at the end of the block for bytes put there in place (read from
  // the input into it): at least one byte, a full block written out first,
  // as a Write of more would. Commit(n) then makes n of them part of the
  // output.
  uint8_t* Room(RunContext& rc, std::size_t& room) {
    if (fill_ == kBufferSize) Flush(rc);
    room = static_cast<std::size_t>(kBufferSize - fill_);
    return reinterpret_cast<uint8_t*>(buffer_ + fill_);
  }
  void Commit(RunContext& rc, std::size_t n) {
    fill_ += static_cast<int>(n);
    EndOfWrite(rc);
  }

  // On a spooler: hands the job written so far to the spooler, and begins
  // the next one with the title.
  void EndPrintJob(RunContext& rc);
  void BeginPrintJob(RunContext& rc, std::string_view title);

  // Text without a line end.
  void Write(RunContext& rc, std::string_view text) {
    Append(rc, text.data(), text.size());
    EndOfWrite(rc);
  }
  // Text and CR LF, handed over as one write.
  void WriteLine(RunContext& rc, std::string_view text) {
    if (text.size() + 2 <= static_cast<std::size_t>(kBufferSize - fill_)) {
      char* out = buffer_ + fill_;
      std::memcpy(out, text.data(), text.size());
      out[text.size()] = '\r';
      out[text.size() + 1] = '\n';
      fill_ += static_cast<int>(text.size() + 2);
      EndOfWrite(rc);
    } else {
      WriteLineAcrossBlocks(rc, text);
    }
  }
  // "(", the text, the closing part and CR LF, handed over as one write:
  // the formatter's hot path, "(" a line ") show". The closing part comes
  // padded to kClosingRoom bytes, so that it is copied in one fixed step.
  static constexpr std::size_t kClosingRoom = 16;
  void WriteShowLine(RunContext& rc, std::string_view text, const char (&closing)[kClosingRoom],
                     std::size_t closingLength) {
    const std::size_t n = 1 + text.size() + closingLength + 2;
    if (1 + text.size() + kClosingRoom + 2 <= static_cast<std::size_t>(kBufferSize - fill_)) {
      char* out = buffer_ + fill_;
      out[0] = '(';
      std::memcpy(out + 1, text.data(), text.size());
      out += 1 + text.size();
      std::memcpy(out, closing, kClosingRoom);
      out[closingLength] = '\r';
      out[closingLength + 1] = '\n';
      fill_ += static_cast<int>(n);
    } else {
      Append(rc, "(", 1);
      Append(rc, text.data(), text.size());
      Append(rc, closing, closingLength);
      Append(rc, "\r\n", 2);
    }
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
    // An empty piece may come without bytes (a null data pointer), which
    // memcpy must not be given.
    if (n == 0) return;
    std::memcpy(buffer_ + fill_, data, n);
    fill_ += static_cast<int>(n);
  }
  void EndOfWrite(RunContext& rc) {
    if (immediate_) Flush(rc);
  }
  void Flush(RunContext& rc);
  // WriteLine where the buffer is too full for the line: kept out of line.
  void WriteLineAcrossBlocks(RunContext& rc, std::string_view text);
  [[noreturn]] void Fail(RunContext& rc, const PlatformError& error, bool opening);

  FileHandle handle_ = kNoHandle;
  bool open_ = false;
  OutputKind kind_ = OutputKind::kDevice;
  bool immediate_ = false;
  bool framed_ = true;
  bool failed_ = false;
  std::string destination_;
  int fill_ = 0;
  // Aligned: the system copies from a misaligned buffer at half the speed.
  alignas(64) char buffer_[kBufferSize];
};

}  // namespace velm
