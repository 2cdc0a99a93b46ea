#include "runtime/Utf8.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(VELM_PORTABLE)
#include <emmintrin.h>
#endif

namespace velm {
namespace {

// The range the first continuation byte must lie in after a lead byte:
// narrower after E0, ED, F0 and F4, where the wider range would admit an
// overlong form, a surrogate or a value beyond U+10FFFF.
void FirstContinuationRange(uint8_t lead, uint8_t& low, uint8_t& high) {
  low = 0x80;
  high = 0xBF;
  switch (lead) {
    case 0xE0:
      low = 0xA0;
      break;
    case 0xED:
      high = 0x9F;
      break;
    case 0xF0:
      low = 0x90;
      break;
    case 0xF4:
      high = 0x8F;
      break;
    default:
      break;
  }
}

}  // namespace

// C0 and C1 could only begin overlong forms of ASCII, and F5 upward only values beyond U+10FFFF,
// so they count as no lead at all.
int Utf8SequenceLength(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 0;
}

int DecodeLongerUtf8(const uint8_t* p, const uint8_t* end, char32_t& c) {
  const uint8_t lead = p[0];
  const int length = Utf8SequenceLength(lead);
  if (length == 1) {
    c = lead;
    return 1;
  }
  // Set before the checks, so that each early return below leaves U+FFFD in c and moves on by one
  // byte.
  c = kReplacementChar;
  if (length == 0 || end - p < length) return 1;
  uint8_t low, high;
  FirstContinuationRange(lead, low, high);
  // The shift keeps just the lead's payload bits: 0x0F for length 3, 0x07 for length 4. E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  char32_t value = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const uint8_t b = p[k];
    if (b < low || b > high) return 1;
    low = 0x80;
    high = 0xBF;
    value = (value << 6) | (b & 0x3F);
  }
  c = value;
  return length;
}

namespace {

// To the next byte above 127 (or the end), sixteen bytes at a time where
// the machine can.
const uint8_t* SkipAscii(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    // Bit k of the mask is the top bit of byte k, so the lowest set bit is the offset of the first
    // byte above 127.
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  while (p < end && *p < 0x80) ++p;
  return p;
}

}  // namespace

namespace {
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
// Bits set in a byte, by table: the machines built for have no instruction
// for it.
constexpr auto kBitsSet = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(i)));
  return t;
}();

// The masks of sixteen bytes: bytes above ASCII, continuation bytes, leads
// from C2, leads from E0, and the leads TallyBlock leaves to the byte by
// byte count (E0, ED, F0 and above).
struct BlockMasks {
  uint32_t high, cont, fromC2, fromE0, special;
};
inline BlockMasks MasksOf(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  BlockMasks m{};
  m.high = static_cast<uint32_t>(_mm_movemask_epi8(v));
  if (m.high == 0) return m;
  // Signed compares: 0x80 to 0xFF are -128 to -1.
  m.cont = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
  m.fromC2 =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)))) & m.high;
  m.fromE0 =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(v, _mm_set1_epi8(-33)))) & m.high;
  if (m.fromE0 != 0) {
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)))),
                     _mm_cmpgt_epi8(v, _mm_set1_epi8(-17)));  // F0 and above
    m.special = static_cast<uint32_t>(_mm_movemask_epi8(special));
  }
  return m;
}

// Thirty-two bytes at p, no sequence pending before them: the bytes they
// take (up to the lead of a sequence that runs past them) when all of
// those are ASCII and whole valid sequences of two and three bytes, adding
// the sequences to valid; 0 for anything else (a stray byte, a lead whose
// second byte has a narrower range, a four-byte sequence), which the byte
// by byte count takes.
inline int TallyBlock(const uint8_t* p, int64_t& valid) {
  const BlockMasks a = MasksOf(p), b = MasksOf(p + 16);
  const uint32_t high = a.high | b.high << 16;
  if (high == 0) return 32;
  const uint32_t cont = a.cont | b.cont << 16;
  const uint32_t lead = high & ~cont;
  if (lead != (a.fromC2 | b.fromC2 << 16)) return 0;  // C0 or C1
  if ((a.special | b.special) != 0) return 0;
  uint64_t leads = lead;
  uint64_t three = a.fromE0 | b.fromE0 << 16;
  int taken = 32;
  uint64_t expected = leads << 1 | three << 2;
  if ((expected >> 32) != 0) {
    // The last sequence runs past the block: the block is taken up to its lead.
    taken = 63 - std::countl_zero(leads);
    const uint64_t below = (uint64_t{1} << taken) - 1;
    leads &= below;
    three &= below;
    expected = leads << 1 | three << 2;
    if (expected != (cont & below)) return 0;
  } else if (expected != cont) {
    return 0;
  }
  valid += kBitsSet[leads & 0xFF] + kBitsSet[(leads >> 8) & 0xFF] + kBitsSet[(leads >> 16) & 0xFF] +
           kBitsSet[(leads >> 24) & 0xFF];
  return taken;
}
#endif
}  // namespace

template <bool kStopAtStray>
bool Utf8Tally::Scan(const uint8_t* p, std::size_t n) {
  const uint8_t* const end = p + n;
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
  const uint8_t* byBytes = p;  // where the block count may take over again
#endif
  while (p < end) {
    if (pending_ == 0) {
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
      if (p >= byBytes && end - p >= 32) {
        const int taken = TallyBlock(p, valid_);
        if (taken > 0) {
          p += taken;
          continue;
        }
        byBytes = p + 32;
      }
#endif
      p = SkipAscii(p, end);
      if (p == end) break;
      if (*p >= 0xC2 && *p < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
        ++valid_;
        p += 2;
        continue;
      }
      const int length = Utf8SequenceLength(*p);
      if (length <= 1) {
        ++stray_;
        if (kStopAtStray) return false;
        ++p;
        continue;
      }
      FirstContinuationRange(*p, low_, high_);
      // A whole sequence in this piece is checked at once; one that is cut
      // short or invalid is taken byte by byte below.
      if (end - p >= length && p[1] >= low_ && p[1] <= high_ && (p[2] & 0xC0) == 0x80 &&
          (length == 3 || (p[3] & 0xC0) == 0x80)) {
        ++valid_;
        p += length;
        continue;
      }
      pending_ = length - 1;
      seen_ = 0;
      ++p;
      continue;
    }
    if (*p < low_ || *p > high_) {
      // The lead and what followed it are stray; this byte starts afresh.
      stray_ += 1 + seen_;
      pending_ = 0;
      if (kStopAtStray) return false;
      continue;
    }
    low_ = 0x80;
    high_ = 0xBF;
    ++seen_;
    ++p;
    if (--pending_ == 0) ++valid_;
  }
  return true;
}

void Utf8Tally::Feed(const uint8_t* p, std::size_t n) { Scan<false>(p, n); }

bool Utf8Tally::FeedWhileValid(const uint8_t* p, std::size_t n) { return Scan<true>(p, n); }

bool IsAscii(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (; end - p >= 8; p += 8) {
    uint64_t eight;
    std::memcpy(&eight, p, sizeof eight);
    // Tests the top bit of all eight bytes at once, so byte order does not matter.
    if ((eight & 0x8080808080808080ull) != 0) return false;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  Utf8Validator v;
  // The result of Feed is not enough: for E2 82 alone it is true, while Valid() is false.
  v.Feed(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return v.Valid();
}

void MakeUtf8(std::string& text, const char16_t* codePage) {
  if (IsAscii(text) || IsValidUtf8(text)) return;
  text = ToUtf8(text, codePage);
}

// The text is judged as a whole: one invalid byte sends every byte above 127 through codePage,
// even those forming valid sequences. A codePage that is given must hold 128 entries.
std::string ToUtf8(std::string_view text, const char16_t* codePage) {
  if (IsAscii(text) || IsValidUtf8(text)) return std::string(text);
  std::string out;
  // Only an estimate: a character from U+0800 up takes three bytes, and the string then grows as
  // needed.
  out.reserve(text.size() * 2);
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else
      AppendUtf8(out, codePage != nullptr ? codePage[b - 0x80] : kReplacementChar);
  }
  return out;
}

}  // namespace velm
