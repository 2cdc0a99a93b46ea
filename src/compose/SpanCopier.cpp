#include "compose/SpanCopier.h"

#include <algorithm>
#include <bit>
#include <string_view>

#if defined(__SSE2__) && !defined(VELM_PORTABLE)
#include <emmintrin.h>
#endif

#include "runtime/RunContext.h"

namespace velm {
namespace {

constexpr int kChunkSize = CopyChunks::kChunkSize;

#if defined(__SSE2__) && !defined(VELM_PORTABLE)
constexpr int kStep = 16;
#else
constexpr int kStep = 0;
#endif

// Appends the bytes of [p, segmentEnd) to the chunk, leaving out bytes 4.
// Loads stay inside the block; stores may reach kStep bytes past the
// chunk's new end.
inline void AppendSegment(const uint8_t* p, const uint8_t* segmentEnd,
                          [[maybe_unused]] const uint8_t* blockEnd, char* chunk, int& len) {
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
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

// The copy of a range without bytes 4 into an output that writes in
// blocks: the output's block is filled from the file, so the bytes pass
// through the program only as the system hands them over. The writes come
// out as those of CopyChunks; the progress line is told once per block.
void CopyInPlace(RunContext& rc, Pos start, Pos end) {
  InputReader& in = rc.input;
  OutputChannel& out = rc.output;
  Pos at = start;
  uint8_t last = 0;
  while (at < end) {
    std::size_t room = 0;
    uint8_t* const place = out.Room(rc, room);
    const std::size_t wanted = static_cast<std::size_t>(std::min<Pos>(static_cast<Pos>(room), end - at));
    const std::size_t got = in.ReadRange(rc, at, place, wanted);
    if (got == 0) break;
    last = place[got - 1];
    out.Commit(rc, got);
    at += static_cast<Pos>(got);
    if (got < wanted) break;  // the file ends sooner
    if (at < end)
      ReportProgress(rc, rc.job.currentEvent, static_cast<int>(100 - (end - at) * 100 / (end - start)));
  }
  if (last != 10) out.Write(rc, "\r\n");
  ReportProgress(rc, rc.job.currentEvent, 100);
}

}  // namespace

// Hot path: the bytes are taken from the reader's block in runs and put
// into the chunk buffer through locals, so that nothing is reloaded per
// byte. The writes and the reader's line bookkeeping come out exactly as
// if every byte had been read and appended one at a time.
void CopySpan(RunContext& rc, Pos start, Pos end, bool noByte4) {
  if (start >= end) return;
  if (noByte4 && rc.output.writesInBlocks()) {
    CopyInPlace(rc, start < 1 ? 1 : start, end);
    return;
  }
  InputReader& in = rc.input;
  in.Seek(rc, start, end);
  static_assert(CopyChunks::kStoreSlack >= kStep);
  CopyChunks out(rc, start, end);
  char* const buf = out.chunk;
  int len = 0;
  uint8_t last = 0;

  while (in.position() < end && !in.atEnd()) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* const blockEnd = in.BufferedEnd();
    if (p == blockEnd) {
      uint8_t c = in.ReadByte(rc);  // refills the block
      if (in.atEnd()) break;
      if (out.Full(len)) out.WriteFull(len, in.position());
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
      if (out.Full(len)) out.WriteFull(len, in.position() + (p - runBegin) + 1);
      // Up to the next full chunk no write can fall due.
      const uint8_t* segmentEnd = p + std::min<Pos>(stop - p, kChunkSize - len);
      AppendSegment(p, segmentEnd, blockEnd, buf, len);
      p = segmentEnd;
    }
    last = p[-1];
    in.ConsumeRun(static_cast<int>(p - runBegin));
  }
  out.Finish(len, last);
}

void CopyChunks::Write(int& length) {
  rc_.output.Write(rc_, std::string_view(chunk, static_cast<std::size_t>(length)));
  length = 0;
}

void CopyChunks::WriteFull(int& length, Pos positionAfterByte) {
  Write(length);
  if (++writes_ == 4) {
    writes_ = 0;
    const int64_t percent = 100 - (end_ - positionAfterByte) * 100 / (end_ - start_);
    ReportProgress(rc_, rc_.job.currentEvent, static_cast<int>(percent));
  }
}

void CopyChunks::Finish(int& length, uint8_t last) {
  if (last != 10) {
    chunk[length++] = 13;
    chunk[length++] = 10;
  }
  if (length > 0) {
    Write(length);
    ReportProgress(rc_, rc_.job.currentEvent, 100);
  }
}

}  // namespace velm
