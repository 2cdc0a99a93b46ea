#include "psinput/SpanCopier.h"

#include <algorithm>
#include <string_view>

#include "job/ProgressLine.h"
#include "job/RunContext.h"

namespace velm {
namespace {

// Chunks go out at this size; the line end appended after the last byte
// still fits into the 255-character buffer.
constexpr int kChunkSize = 253;

}  // namespace

// Hot path: the bytes are taken from the reader's block in runs and put
// into the chunk buffer through locals, so that nothing is reloaded per
// byte. The writes and the reader's line bookkeeping come out exactly as
// if every byte had been read and appended one at a time.
void CopySpan(RunContext& rc, Pos start, Pos end) {
  if (start >= end) return;
  InputReader& in = rc.input;
  LineBuffer& chunk = rc.composer.line;
  in.Seek(rc, start);
  char* const buf = chunk.data;
  int len = 0;
  int writes = 0;
  uint8_t last = 0;

  auto write = [&] {
    rc.output.Write(rc, std::string_view(buf, static_cast<std::size_t>(len)));
    len = 0;
  };
  // The chunk is written when it is full and one more byte of the range
  // has been read; positionAfterByte is the reader's position then.
  auto writeFull = [&](Pos positionAfterByte) {
    write();
    if (++writes == 4) {  // the progress line is updated every fourth chunk
      writes = 0;
      int64_t percent = 100 - (end - positionAfterByte) * 100 / (end - start);
      ShowProgress(rc, rc.job.currentEvent, static_cast<int>(percent));
    }
  };

  while (in.position() < end && !in.atEnd()) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* stop = in.BufferedEnd();
    if (p == stop) {
      uint8_t c = in.ReadByte(rc);  // refills the block
      if (in.atEnd()) break;
      if (len >= kChunkSize) writeFull(in.position());
      if (c != 4) buf[len++] = static_cast<char>(c);
      last = c;
      continue;
    }
    if (stop - p > end - in.position()) stop = p + (end - in.position());

    const uint8_t* taken = p;  // bytes before this are consumed
    while (p < stop) {
      if (len >= kChunkSize) writeFull(in.position() + (p - taken) + 1);
      // Up to the next full chunk no write can fall due.
      const uint8_t* segmentEnd = p + std::min<Pos>(stop - p, kChunkSize - len);
      while (p < segmentEnd) {
        uint8_t c = *p++;
        if (c > 26) {
          buf[len++] = static_cast<char>(c);
          continue;
        }
        if (c != 4) buf[len++] = static_cast<char>(c);  // bytes 4 are left out
        if (c == 10 || c == 12 || c == 26) {
          // The reader learns of every line end, so its line start stays exact.
          in.Consume(static_cast<int>(p - taken));
          taken = p;
        }
      }
    }
    last = p[-1];
    in.Consume(static_cast<int>(p - taken));
  }

  if (last != 10) {
    buf[len++] = 13;
    buf[len++] = 10;
  }
  if (len > 0) {
    write();
    ShowProgress(rc, rc.job.currentEvent, 100);
  }
  chunk.length = 0;
}

}  // namespace velm
