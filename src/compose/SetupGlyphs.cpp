#include "compose/SetupGlyphs.h"

#include <cstring>

#include "compose/GlyphSet.h"
#include "runtime/CharWidth.h"
#include "runtime/RunContext.h"
#include "runtime/Utf8.h"

namespace velm {

void SetupGlyphScan::Feed(const uint8_t* p, std::size_t n) {
  const uint8_t* const end = p + n;
  while (p < end) {
    if (pendingNeed_ == 0) {
      // ASCII eight bytes at a time.
      while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        p += 8;
      }
      while (p < end && *p < 0x80) ++p;
      if (p == end) break;
      const uint8_t lead = *p++;
      pendingNeed_ = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
      if (lead >= 0xF5) pendingNeed_ = 0;
      pending_[0] = lead;
      pendingCount_ = 1;
      continue;
    }
    const uint8_t b = *p;
    if ((b & 0xC0) != 0x80) {  // cut short: the byte begins anew
      pendingNeed_ = 0;
      continue;
    }
    ++p;
    pending_[pendingCount_++] = b;
    if (--pendingNeed_ > 0) continue;
    char32_t c = pending_[0] & (0x7F >> pendingCount_);
    for (int i = 1; i < pendingCount_; ++i) c = c << 6 | (pending_[i] & 0x3F);
    const bool shortest = pendingCount_ == 2   ? c >= 0x80
                          : pendingCount_ == 3 ? c >= 0x800 && (c < 0xD800 || c > 0xDFFF)
                                               : c >= 0x10000 && c <= 0x10FFFF;
    if (shortest) Take(c);
  }
}

namespace {

// As the formatter places it: a wide character has no glyph of the page's
// font, a narrow one none where it has no glyph there, of velm's or of the
// glyph list. (Marks and the rest are defined on the sides that show them.)
bool WantsSystemGlyph(char32_t c) {
  const CharKind kind = ClassifyChar(c);
  if (kind == CharKind::Wide) return c != kReplacementChar;
  if (kind != CharKind::Narrow) return false;
  Glyph g;
  return !FindGlyph(c, g) && ListedGlyphName(c) == nullptr;
}

}  // namespace

bool SetupGlyphScan::WantsAny() const {
  for (const char32_t c : order_)
    if (WantsSystemGlyph(c)) return true;
  return false;
}

std::vector<char32_t> SetupGlyphScan::Finish(RunContext& rc) {
  std::vector<char32_t> chars;
  for (const char32_t c : order_)
    if (WantsSystemGlyph(c) && rc.systemGlyphs.Find(rc.platform, c) != nullptr) chars.push_back(c);
  return chars;
}

}  // namespace velm
