#include "compose/SpanCopier.h"

#include <algorithm>
#include <bit>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/RunContext.h"

namespace velm {
namespace {

// Chunks go out at this size; with the line end appended after the last
// byte a write has at most 255 characters.
constexpr int kChunkSize = 253;

#if defined(__SSE2__)
constexpr int kStep = 16;
#else
constexpr int kStep = 0;
#endif

// Appends the bytes of [p, segmentEnd) to the chunk, leaving out bytes 4.
// Loads stay inside the block; stores may reach kStep bytes past the
// chunk's new end.
inline void AppendSegment(const uint8_t* p, const uint8_t* segmentEnd,
                          [[maybe_unused]] const uint8_t* blockEnd, char* chunk, int& len) {
#if defined(__SSE2__)
  while (p < segmentEnd && blockEnd - p >= kStep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk + len), v);
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(4))));
    const std::ptrdiff_t left = segmentEnd - p;
    if (left < kStep) stops |= 1u << left;  // the segment's end stops the run as a byte 4 would
    if (stops == 0) {
      len += kStep;
      p += kStep;
      continue;
    }
    const int run = std::countr_zero(stops);
    len += run;
    p += run + 1;  // past the byte 4, or past the segment's end
  }
  if (p >= segmentEnd) return;
#endif
  for (; p < segmentEnd; ++p)
    if (*p != 4) chunk[len++] = static_cast<char>(*p);
}

}  // namespace

// Hot path: the bytes are taken from the reader's block in runs and put
// into the chunk buffer through locals, so that nothing is reloaded per
// byte. The writes and the reader's line bookkeeping come out exactly as
// if every byte had been read and appended one at a time.
void CopySpan(RunContext& rc, Pos start, Pos end) {
  if (start >= end) return;
  InputReader& in = rc.input;
  in.Seek(rc, start, end);
  // The chunk is built here rather than in a line buffer: sixteen-
  // byte stores may reach past a full chunk and its line end.
  char buf[kChunkSize + 2 + kStep];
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
      ReportProgress(rc, rc.job.currentEvent, static_cast<int>(percent));
    }
  };

  while (in.position() < end && !in.atEnd()) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* const blockEnd = in.BufferedEnd();
    if (p == blockEnd) {
      uint8_t c = in.ReadByte(rc);  // refills the block
      if (in.atEnd()) break;
      if (len >= kChunkSize) writeFull(in.position());
      if (c != 4) buf[len++] = static_cast<char>(c);
      last = c;
      continue;
    }
    const uint8_t* stop = blockEnd;
    if (stop - p > end - in.position()) stop = p + (end - in.position());

    // The run is taken from the block at once at its end; the reader's
    // position then is that of every byte read in turn.
    const uint8_t* const runBegin = p;
    while (p < stop) {
      if (len >= kChunkSize) writeFull(in.position() + (p - runBegin) + 1);
      // Up to the next full chunk no write can fall due.
      const uint8_t* segmentEnd = p + std::min<Pos>(stop - p, kChunkSize - len);
      AppendSegment(p, segmentEnd, blockEnd, buf, len);
      p = segmentEnd;
    }
    last = p[-1];
    in.ConsumeRun(static_cast<int>(p - runBegin));
  }

  if (last != 10) {
    buf[len++] = 13;
    buf[len++] = 10;
  }
  if (len > 0) {
    write();
    ReportProgress(rc, rc.job.currentEvent, 100);
  }
}

}  // namespace velm
