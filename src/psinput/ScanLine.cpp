#include "psinput/ScanLine.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__) && !defined(VELM_PORTABLE)
#include <emmintrin.h>
#endif

#include "runtime/RunContext.h"

namespace velm {
namespace {

bool IsKept(uint8_t c) { return c >= 32 || c == 9; }
bool EndsLine(uint8_t c) { return c == 10 || c == 12; }

#if defined(__SSE2__) && !defined(VELM_PORTABLE)
constexpr int kStep = 16;

// The bytes that interrupt a run of kept characters: control codes other
// than TAB.
inline unsigned NotKeptMask(__m128i v) {
  const __m128i below32 = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(31)), v);
  const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8(9));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(tab, below32)));
}

// The bytes a line passed over cannot run past: its end, byte 26, which
// moves the line start, and byte 4, which the document's copy must know of.
inline unsigned LineMarkMask(__m128i v) {
  __m128i m =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(12)));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(26)));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(4)));
  return static_cast<unsigned>(_mm_movemask_epi8(m));
}

// The control codes up to 26 among sixteen bytes, as bits: a superset of
// the line ends and byte 26 that is cheap to find.
inline uint64_t UpTo26Mask(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i upTo26 = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(26)), v);
  return static_cast<uint16_t>(_mm_movemask_epi8(upTo26));
}

inline __m128i Upcase(__m128i v) {
  // Shifted so, a to z are the only bytes below -102 as signed bytes.
  const __m128i shifted = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(128 - 'a')));
  const __m128i lower = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_sub_epi8(v, _mm_and_si128(lower, _mm_set1_epi8(32)));
}
#endif

// Hot path: the buffered block is taken in runs, sixteen bytes at a time
// where the block has them, and the line is built through locals, so that
// nothing is reloaded per byte. The reader is told what was taken at every
// byte that moves its line start. Without kKeep nothing is stored.
template <bool kKeep>
void ScanToLineEnd(RunContext& rc, ScanLine* line, bool upcase) {
  InputReader& in = rc.input;
  char* const out = kKeep ? line->data : nullptr;
  int len = 0;
  auto keep = [&](uint8_t c) {
    if (len >= ScanLine::kMaxLength) return;  // the rest of a long line is dropped
    if (upcase && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    out[len++] = static_cast<char>(c);
  };
  for (;;) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* stop = in.BufferedEnd();
    if (p == stop) {
      uint8_t c = in.ReadByte(rc);  // refills the block
      if (in.atEnd() || EndsLine(c)) break;
      if (kKeep && IsKept(c))
        keep(c);
      else if (c == 4)
        rc.pages.noByte4 = false;
      continue;
    }
    const uint8_t* taken = p;
    bool ended = false;
    while (p < stop) {
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
      if (stop - p >= kStep) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = kKeep ? NotKeptMask(v) : LineMarkMask(v);
        const int run = mask != 0 ? std::countr_zero(mask) : kStep;
        if (kKeep && len < ScanLine::kMaxLength) {
          // All sixteen are stored; only the run counts (the line has
          // room behind its last character for the rest).
          if (upcase) v = Upcase(v);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + len), v);
          len = std::min(len + run, ScanLine::kMaxLength);
        }
        p += run;
        if (mask == 0) continue;
      }
#endif
      const uint8_t c = *p++;
      if (kKeep && IsKept(c)) {
        keep(c);
        continue;
      }
      if (EndsLine(c)) {
        ended = true;
        break;
      }
      if (c == 26) {
        // An end-of-file mark inside the file starts a new line for the
        // reader's line bookkeeping, though it does not end this one.
        in.Consume(static_cast<int>(p - taken));
        taken = p;
      } else if (c == 4) {
        rc.pages.noByte4 = false;
      }
    }
    in.Consume(static_cast<int>(p - taken));
    if (ended) break;
  }
  if (kKeep) line->length = len;
}

}  // namespace

void ReadScanLine(RunContext& rc, ScanLine& line, bool upcase) {
  ScanToLineEnd<true>(rc, &line, upcase);
}

void SkipScanLine(RunContext& rc) { ScanToLineEnd<false>(rc, nullptr, false); }

// Hot path: the line ends of sixty-four bytes are taken from one mask, so
// that short lines cost no reload, and the reader is told once what was
// taken.
int PassOverBufferedLines(RunContext& rc, int maxLines, char marker) {
  InputReader& in = rc.input;
  const uint8_t* const begin = in.BufferedBegin();
  const uint8_t* const stop = in.BufferedEnd();
  auto opensLine = [&](const uint8_t* q) {
    return q < stop && *q != static_cast<uint8_t>(marker) && IsKept(*q);
  };
  if (maxLines <= 0 || !opensLine(begin)) return 0;
  int lines = 0;
  const uint8_t* passed = begin;  // the end of the last line passed over
  // Called at each control code up to 26 of the block; whether to go on.
  auto atControl = [&](const uint8_t* at) {
    if (*at == 26) return false;
    if (*at == 4) rc.pages.noByte4 = false;
    if (!EndsLine(*at)) return true;
    passed = at + 1;
    return ++lines < maxLines && opensLine(passed);
  };
  auto findEnds = [&] {
    const uint8_t* q = begin;
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
    for (; stop - q >= 4 * kStep; q += 4 * kStep) {
      uint64_t marks = UpTo26Mask(q) | UpTo26Mask(q + kStep) << 16 |
                       UpTo26Mask(q + 2 * kStep) << 32 | UpTo26Mask(q + 3 * kStep) << 48;
      for (; marks != 0; marks &= marks - 1)
        if (!atControl(q + std::countr_zero(marks))) return;
    }
#endif
    for (; q < stop; ++q)
      if (*q <= 26 && !atControl(q)) return;
  };
  findEnds();
  in.ConsumeRun(static_cast<int>(passed - begin));
  return lines;
}

}  // namespace velm
