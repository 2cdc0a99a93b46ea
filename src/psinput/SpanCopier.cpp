#include "psinput/SpanCopier.h"

#include <string_view>

#include "job/ProgressLine.h"
#include "job/RunContext.h"

namespace velm {
namespace {

// Chunks go out at this size; the line end appended after the last byte
// still fits into the 255-character buffer.
constexpr int kChunkSize = 253;

// Writes happen per chunk so that a printer sees the page as it is read;
// the progress line is updated only every fourth chunk.
class ChunkWriter {
 public:
  ChunkWriter(RunContext& rc, Pos start, Pos end)
      : rc_(rc), chunk_(rc.composer.line), start_(start), end_(end) {
    chunk_.Clear();
  }

  bool Full() const { return chunk_.length >= kChunkSize; }
  // positionAfterByte: the reader's position once the byte that found the
  // chunk full has been read.
  void WriteFull(Pos positionAfterByte) {
    Write();
    if (++writes_ == 4) {
      writes_ = 0;
      int64_t percent = 100 - (end_ - positionAfterByte) * 100 / (end_ - start_);
      ShowProgress(rc_, rc_.job.currentEvent, static_cast<int>(percent));
    }
  }
  void Put(uint8_t c) { chunk_.data[chunk_.length++] = static_cast<char>(c); }
  void Finish(uint8_t lastByte) {
    if (lastByte != 10) {
      Put(13);
      Put(10);
    }
    if (!chunk_.Empty()) {
      Write();
      ShowProgress(rc_, rc_.job.currentEvent, 100);
    }
  }

 private:
  void Write() {
    rc_.output.Write(rc_, std::string_view(chunk_.data, static_cast<std::size_t>(chunk_.length)));
    chunk_.Clear();
  }

  RunContext& rc_;
  LineBuffer& chunk_;
  Pos start_;
  Pos end_;
  int writes_ = 0;
};

}  // namespace

void CopySpan(RunContext& rc, Pos start, Pos end) {
  if (start >= end) return;
  InputReader& in = rc.input;
  in.Seek(rc, start);
  ChunkWriter out(rc, start, end);
  uint8_t last = 0;

  while (in.position() < end && !in.atEnd()) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* stop = in.BufferedEnd();
    if (p == stop) {
      // The block is used up: the reader refills it.
      uint8_t c = in.ReadByte(rc);
      if (in.atEnd()) break;
      if (out.Full()) out.WriteFull(in.position());
      if (c != 4) out.Put(c);
      last = c;
      continue;
    }
    if (stop - p > end - in.position()) stop = p + (end - in.position());

    // Take the buffered run byte by byte in place; the reader is told what
    // was taken at every line end, so that its line bookkeeping stays exact.
    const uint8_t* taken = p;
    while (p < stop) {
      uint8_t c = *p++;
      if (out.Full()) out.WriteFull(in.position() + (p - taken));
      if (c > 26) {
        out.Put(c);
        continue;
      }
      if (c != 4) out.Put(c);
      if (c == 10 || c == 12 || c == 26) {
        in.Consume(static_cast<int>(p - taken));
        taken = p;
      }
    }
    last = p[-1];
    in.Consume(static_cast<int>(p - taken));
  }
  out.Finish(last);
}

}  // namespace velm
