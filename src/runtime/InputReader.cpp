#include "runtime/InputReader.h"

#include <algorithm>
#include <cstring>

#include "runtime/FailureMessage.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The open or the read failed: what it was (the file, or standard input)
// and the cause, when the platform knows more than a code.
[[noreturn]] void InputFailed(RunContext& rc, FailedOperation operation, const std::string& name,
                              const PlatformError& failure) {
  FatalError(rc, FailureMessage(operation, name, failure, true));
}

}  // namespace

void InputReader::Open(RunContext& rc, std::string_view name) {
  fileName_.assign(name.substr(0, rc.platform.FileNameCapacity()));
  if (handle_ != kNoHandle) Close(rc);
  FileHandle h = kNoHandle;
  if (const PlatformError failed = rc.platform.Open(fileName_, OpenMode::kRead, h))
    InputFailed(rc, FailedOperation::kOpenInput, fileName_, failed);
  Start(rc, h);
}

void InputReader::ReadInstead(RunContext& rc, FileHandle other) {
  if (handle_ != kNoHandle) rc.platform.Close(handle_);
  Start(rc, other);
}

void InputReader::Start(RunContext& rc, FileHandle h) {
  handle_ = h;
  int64_t size = 0;
  if (rc.platform.FileSize(h, size)) size = 0;
  fileSize_ = size;
  position_ = 1;
  lineStart_ = 1;
  lineEndSeen_ = false;
  atEnd_ = false;
  wholeFileEnd_ = -1;
  rangeEnd_ = 0;
  bufferFill_ = 0;
  bufferIndex_ = 0;
  Refill(rc);
}

void InputReader::Close(RunContext& rc) {
  if (handle_ != kNoHandle) rc.platform.Close(handle_);  // a failed close is ignored
  handle_ = kNoHandle;
  atEnd_ = true;
  bufferFill_ = 0;
  bufferIndex_ = 0;
}

// A whole block, or within a range being read after a seek, what is left
// of it (the next block after it whole again).
std::size_t InputReader::RefillSize() const {
  const Pos left = rangeEnd_ - position_;
  return left > 0 && left < kBufferSize ? static_cast<std::size_t>(left) : kBufferSize;
}

void InputReader::Refill(RunContext& rc, std::size_t size) {
  std::size_t got = 0;
  rangeReadEnd_ = 0;
  // Past the size the file had at its start there is nothing to read: no
  // call needed to learn it, the block in hand stays for a seek back into
  // it, and every pass reads the same bytes even of a file that grows.
  if (fileSize_ > 0 && position_ > fileSize_ && handle_ != kNoHandle) {
    atEnd_ = true;
    return;
  }
  if (handle_ == kNoHandle) {
    got = 0;
  } else if (const PlatformError failed = rc.platform.Read(handle_, buffer_, size, got)) {
    InputFailed(rc, FailedOperation::kReadInput, fileName_, failed);
  }
  bufferFill_ = static_cast<int>(got);
  bufferIndex_ = 0;
  atEnd_ = (bufferFill_ == 0);
}

void InputReader::Seek(RunContext& rc, Pos p, Pos rangeEnd) {
  if (p <= 0) p = 1;
  // A byte of the block in hand is served from it: copying the pages of a
  // document in order would otherwise read each block again for every page.
  const Pos blockStart = position_ - bufferIndex_;
  if (p >= blockStart && p < blockStart + bufferFill_) {
    bufferIndex_ = static_cast<int>(p - blockStart);
    position_ = p;
    lineEndSeen_ = false;
    lineStart_ = p;
    atEnd_ = false;  // the block may have been read to the file's end
    return;
  }
  rangeReadEnd_ = 0;
  // Every input is a file that can be positioned (a stream was kept in
  // one): a failed seek is a failed read, not the end of the input.
  const PlatformError failed =
      handle_ == kNoHandle ? PlatformError() : rc.platform.Seek(handle_, p - 1);
  if (failed) InputFailed(rc, FailedOperation::kReadInput, fileName_, failed);
  if (handle_ == kNoHandle) {
    atEnd_ = true;
    bufferFill_ = 0;
    bufferIndex_ = 0;
  } else {
    position_ = p;
    lineEndSeen_ = false;
    rangeEnd_ = rangeEnd > p ? rangeEnd : 0;
    Refill(rc, RefillSize());
  }
  lineStart_ = p;
}

std::size_t InputReader::ReadRange(RunContext& rc, Pos from, uint8_t* dest, std::size_t count) {
  if (from <= 0) from = 1;
  // As Refill: nothing past the size the file had at its start.
  if (fileSize_ > 0 && handle_ != kNoHandle)
    count = static_cast<std::size_t>(std::clamp<Pos>(fileSize_ + 1 - from, 0, static_cast<Pos>(count)));
  std::size_t got = 0;
  const Pos blockStart = position_ - bufferIndex_;
  const Pos blockEnd = blockStart + bufferFill_;
  bool positioned = from == rangeReadEnd_;  // the file is read on at `from`
  if (from >= blockStart && from < blockEnd) {
    // The part in the block in hand is taken from it, as if read there; the
    // file stands at the block's end, where the rest is read.
    got = static_cast<std::size_t>(std::min<Pos>(blockEnd - from, static_cast<Pos>(count)));
    std::memcpy(dest, buffer_ + (from - blockStart), got);
    Seek(rc, from);
    ConsumeRun(static_cast<int>(got));
    if (got == count) return got;
    positioned = true;
  } else {
    position_ = from;
    lineStart_ = from;
    lineEndSeen_ = false;
  }
  bufferFill_ = 0;
  bufferIndex_ = 0;
  rangeEnd_ = 0;
  rangeReadEnd_ = 0;
  const std::size_t before = got;
  if (handle_ != kNoHandle && !positioned) {
    if (const PlatformError failed = rc.platform.Seek(handle_, from - 1))
      InputFailed(rc, FailedOperation::kReadInput, fileName_, failed);
  }
  if (handle_ != kNoHandle) {
    while (got < count) {
      std::size_t n = 0;
      if (const PlatformError failed = rc.platform.Read(handle_, dest + got, count - got, n))
        InputFailed(rc, FailedOperation::kReadInput, fileName_, failed);
      if (n == 0) break;
      got += n;
    }
    rangeReadEnd_ = from + static_cast<Pos>(got);
  }
  ConsumeRunOf(dest + before, got - before);
  atEnd_ = got < count;
  return got;
}

void InputReader::ScanAhead(RunContext& rc,
                            const std::function<bool(const uint8_t*, std::size_t)>& take) {
  if (atEnd_) return;
  if (!take(buffer_ + bufferIndex_, static_cast<std::size_t>(bufferFill_ - bufferIndex_))) return;
  const Pos blockStart = position_ - bufferIndex_;
  // The block in hand reaches the file's end: there is nothing more.
  if (fileSize_ > 0 && blockStart + bufferFill_ > fileSize_) return;
  const int index = bufferIndex_;
  for (;;) {
    std::size_t got = 0;
    if (rc.platform.Read(handle_, buffer_, kBufferSize, got))
      FatalError(rc, "Could not read: " + fileName_);
    if (got == 0 || !take(buffer_, got)) break;
  }
  // The block in hand again, read where it was.
  if (rc.platform.Seek(handle_, blockStart - 1)) FatalError(rc, "Could not read: " + fileName_);
  Refill(rc);
  bufferIndex_ = index;
}

void InputReader::ReadLine(RunContext& rc, std::string& line) {
  line.clear();
  for (;;) {
    uint8_t c = ReadByte(rc);
    if (atEnd_) return;
    if (c == 10 || c == 12) return;
    if ((c == 9 || c >= 32) && line.size() < 255) line.push_back(static_cast<char>(c));
  }
}

void InputReader::ConsumeRun(int n) {
  if (n <= 0) return;
  ConsumeRunOf(buffer_ + bufferIndex_, static_cast<std::size_t>(n));
  bufferIndex_ += n;
}

void InputReader::ConsumeRunOf(const uint8_t* run, std::size_t n) {
  if (n == 0) return;
  auto isLineEnd = [](uint8_t c) { return c == 10 || c == 12 || c == 26; };
  std::size_t next = n - 1;  // the byte after the last line end before the last byte
  while (next > 0 && !isLineEnd(run[next - 1])) --next;
  if (next > 0)
    lineStart_ = position_ + static_cast<Pos>(next);
  else if (lineEndSeen_)
    lineStart_ = position_;
  position_ += static_cast<Pos>(n);
  lineEndSeen_ = isLineEnd(run[n - 1]);
}

Pos InputReader::WholeFileEnd(RunContext& rc) {
  if (wholeFileEnd_ >= 0) return wholeFileEnd_;
  Pos end = fileSize_;
  if (fileSize_ > 0) {
    Seek(rc, fileSize_);
    uint8_t last = ReadByte(rc);
    if (!atEnd_ && last != 10 && last != 12 && last != 26) end = fileSize_ + 1;
  }
  wholeFileEnd_ = end;
  return end;
}

}  // namespace velm
