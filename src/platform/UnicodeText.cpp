/*
 * Recognizes UTF-16 and UTF-32 text by its leading mark, judges whether a sample reads as text,
 * and converts code units to UTF-8. The sample check and the transcoder share the same unit
 * decoding. The transcoder expects its input to begin behind the mark, in blocks cut anywhere;
 * Finish must follow the last block, or a unit or surrogate still waiting leaves no trace in the
 * output.
 */
#include "platform/UnicodeText.h"

namespace velm {
namespace {

constexpr uint32_t kReplacement = 0xFFFD;

std::size_t UnitSize(UnicodeForm form) {
  return form == UnicodeForm::kUtf32Le || form == UnicodeForm::kUtf32Be ? 4 : 2;
}

uint32_t UnitAt(UnicodeForm form, const uint8_t* p) {
  switch (form) {
    case UnicodeForm::kUtf16Le:
      return p[0] | (uint32_t{p[1]} << 8);
    case UnicodeForm::kUtf16Be:
      return p[1] | (uint32_t{p[0]} << 8);
    case UnicodeForm::kUtf32Le:
      // Widened before the shift: a byte of 0x80 or more moved up by 24 would not fit a signed
      // int.
      return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    case UnicodeForm::kUtf32Be:
      return p[3] | (uint32_t{p[2]} << 8) | (uint32_t{p[1]} << 16) | (uint32_t{p[0]} << 24);
    case UnicodeForm::kNone:
      break;
  }
  return 0;
}

}  // namespace

// Does not check c: a surrogate would be written as three bytes, so Unit replaces those first.
// U+20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

UnicodeForm UnicodeFormOfMark(const uint8_t* p, std::size_t n) {
  // Tested before UTF-16LE, whose mark is the first half of this one.
  if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0)
    return UnicodeForm::kUtf32Le;
  if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
    return UnicodeForm::kUtf32Be;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) return UnicodeForm::kUtf16Le;
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) return UnicodeForm::kUtf16Be;
  return UnicodeForm::kNone;
}

std::size_t MarkSize(UnicodeForm form) { return form == UnicodeForm::kNone ? 0 : UnitSize(form); }

bool LooksLikeUnicodeText(UnicodeForm form, const uint8_t* p, std::size_t n) {
  const std::size_t size = UnitSize(form);
  std::size_t units = 0, odd = 0;
  bool high = false;  // a high surrogate waits for its low one
  for (std::size_t i = MarkSize(form); i + size <= n; i += size, ++units) {
    const uint32_t u = UnitAt(form, p + i);
    const bool low = u >= 0xDC00 && u <= 0xDFFF;
    if (high && !low) ++odd;
    if (!high && low) ++odd;
    // A high surrogate ending the sample is not counted, since its partner may lie just beyond.
    high = size == 2 && u >= 0xD800 && u <= 0xDBFF;
    if (size == 4 && u >= 0xD800 && u <= 0xDFFF) ++odd;
    const bool control =
        u < 32 && u != 8 && u != 9 && u != 10 && u != 12 && u != 13 && u != 26 && u != 27;
    if (control || u == 127 || (u >= 0xE000 && u <= 0xF8FF) || u == 0xFFFE || u == 0xFFFF ||
        u > 0x10FFFF)
      ++odd;
  }
  // With 20 units two odd ones pass and three do not; a sample without a whole unit passes.
  return odd * 10 <= units;
}

void Utf8Transcoder::Unit(uint32_t u, std::string& out) {
  const bool utf16 = UnitSize(form_) == 2;
  if (utf16 && u >= 0xDC00 && u <= 0xDFFF && highSurrogate_ != 0) {
    // D83D then DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
    AppendUtf8(out, 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (u - 0xDC00));
    highSurrogate_ = 0;
    return;
  }
  // The waiting surrogate found no partner; u itself is still handled below.
  if (highSurrogate_ != 0) {
    AppendUtf8(out, kReplacement);
    highSurrogate_ = 0;
  }
  if (utf16 && u >= 0xD800 && u <= 0xDBFF) {
    highSurrogate_ = u;
    return;
  }
  if ((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) u = kReplacement;
  AppendUtf8(out, u);
}

void Utf8Transcoder::Feed(const uint8_t* p, std::size_t n, std::string& out) {
  const std::size_t size = UnitSize(form_);
  std::size_t i = 0;
  while (pendingCount_ != 0 && i < n) {
    pending_[pendingCount_++] = p[i++];
    if (pendingCount_ == size) {
      pendingCount_ = 0;
      Unit(UnitAt(form_, pending_), out);
    }
  }
  // Bytes remain here only if nothing is pending, so units are read straight from the block; fewer
  // than one unit's bytes are then kept.
  for (; i + size <= n; i += size) Unit(UnitAt(form_, p + i), out);
  while (i < n) pending_[pendingCount_++] = p[i++];
}

void Utf8Transcoder::Finish(std::string& out) {
  // A waiting surrogate and a cut unit together give a single U+FFFD.
  if (highSurrogate_ != 0 || pendingCount_ != 0) AppendUtf8(out, kReplacement);
  highSurrogate_ = 0;
  pendingCount_ = 0;
}

}  // namespace velm
