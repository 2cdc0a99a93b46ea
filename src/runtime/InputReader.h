// The one buffered reader of the current input file. Positions count from
// 1; reading a byte is an inlined buffer access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/FileSystem.h"

namespace velm {

// Byte positions of the input, counted from 1; ranges have an exclusive end.
// Wide, so that no input size makes them wrap.
using Pos = int64_t;

struct RunContext;

class InputReader {
 public:
  // Positions and line starts do not depend on the block size: a large
  // block only saves system calls.
  static constexpr int kBufferSize = 1 << 16;

  // Opens the named file (empty: standard input); "Could not open: " on failure.
  void Open(RunContext& rc, std::string_view name);
  // Goes on with another open file under the same name (the PostScript made
  // of a PDF document): it is read from its first byte and closed at Close.
  void ReadInstead(RunContext& rc, FileHandle other);
  void Close(RunContext& rc);
  // The next byte read is byte p (p <= 0 means 1). A failed seek sets atEnd.
  // When the caller will read the range [p, rangeEnd) next, a seek outside
  // the block in hand reads just that range rather than a whole block: the
  // pages of a booklet or a two-pass job are read about once each.
  void Seek(RunContext& rc, Pos p, Pos rangeEnd = 0);

  // The next byte, or 26 at the end.
  uint8_t ReadByte(RunContext& rc) {
    if (bufferIndex_ >= bufferFill_ && !atEnd_) Refill(rc, RefillSize());
    if (atEnd_) return 26;
    if (lineEndSeen_) lineStart_ = position_;
    uint8_t c = buffer_[bufferIndex_++];
    ++position_;
    lineEndSeen_ = (c == 10 || c == 12 || c == 26);
    return c;
  }

  // The next byte without reading it; -1 at the end.
  int PeekByte(RunContext& rc) {
    if (bufferIndex_ >= bufferFill_ && !atEnd_) Refill(rc, RefillSize());
    return atEnd_ ? -1 : buffer_[bufferIndex_];
  }

  // Reads the bytes [from, from + count) into dest, as far as the file
  // goes, without passing them through the block: returns how many it
  // read. The reader then stands behind them with no block in hand, its
  // line bookkeeping as if they had been read one at a time. A range that
  // follows the last one read so needs no seek.
  std::size_t ReadRange(RunContext& rc, Pos from, uint8_t* dest, std::size_t count);

  // Hands the unread rest of the file to `take`, block by block, while it
  // returns true; the reading position is the same afterwards.
  void ScanAhead(RunContext& rc, const std::function<bool(const uint8_t*, std::size_t)>& take);

  // The next line: at most 255 kept characters (TAB and codes 32 and up);
  // the line feed or form feed that ends it is consumed.
  void ReadLine(RunContext& rc, std::string& line);

  const std::string& fileName() const { return fileName_; }
  Pos fileSize() const { return fileSize_; }
  Pos position() const { return position_; }
  Pos lineStart() const { return lineStart_; }
  bool atEnd() const { return atEnd_; }
  bool isOpen() const { return handle_ != kNoHandle; }
  FileHandle handle() const { return handle_; }

  // The end of the whole-file range: the last byte is left out only when
  // it is a line feed, a form feed or an end-of-file mark, so that a file
  // without a final line end keeps its last character. Moves the reading
  // position: callers seek afterwards.
  Pos WholeFileEnd(RunContext& rc);

  // Lets the fast paths of the formatter and the copier take bytes in runs.
  // Bytes [BufferedBegin(), BufferedEnd()) are the unread rest of the block.
  const uint8_t* BufferedBegin() const { return buffer_ + bufferIndex_; }
  const uint8_t* BufferedEnd() const { return buffer_ + bufferFill_; }
  // Marks n buffered bytes as read; they must contain no line end (10, 12,
  // 26) except possibly as the last one.
  void Consume(int n) {
    if (n <= 0) return;
    if (lineEndSeen_) lineStart_ = position_;
    uint8_t last = buffer_[bufferIndex_ + n - 1];
    bufferIndex_ += n;
    position_ += n;
    lineEndSeen_ = (last == 10 || last == 12 || last == 26);
  }
  // Marks n buffered bytes as read, with line ends anywhere among them: the
  // line start comes out as if they had been read one at a time. Looks
  // back from the last byte for the line end before it.
  void ConsumeRun(int n);

 private:
  void Start(RunContext& rc, FileHandle h);
  void Refill(RunContext& rc, std::size_t size = kBufferSize);
  // The bookkeeping of ConsumeRun for n bytes read from `run`.
  void ConsumeRunOf(const uint8_t* run, std::size_t n);
  std::size_t RefillSize() const;

  std::string fileName_;
  FileHandle handle_ = kNoHandle;
  Pos fileSize_ = 0;
  // Aligned: the system copies a block into a misaligned buffer at half
  // the speed.
  alignas(64) uint8_t buffer_[kBufferSize];
  int bufferFill_ = 0;
  int bufferIndex_ = 0;
  Pos position_ = 1;
  Pos lineStart_ = 1;
  bool lineEndSeen_ = false;
  bool atEnd_ = true;
  Pos wholeFileEnd_ = -1;  // cached per open file
  Pos rangeEnd_ = 0;       // the end of the range a seek was made for; 0: none
  Pos rangeReadEnd_ = 0;   // where the file is read next after ReadRange; 0: not known
};

}  // namespace velm
