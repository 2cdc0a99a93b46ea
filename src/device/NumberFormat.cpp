/*
 * Appends numbers to a line as decimal text, right-aligned with blanks; a number longer than the
 * width is written whole.
 */
#include "device/NumberFormat.h"

namespace velm {

void LineBuilder::PadInto(const char* digits, int len, int w) {
  for (int i = len; i < w; ++i) Add(' ');
  for (int i = 0; i < len; ++i) Add(digits[i]);
}

LineBuilder& LineBuilder::Real(double v, int w, int d) {
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, d);
  // A value too long for tmp leaves len at 0, so only the padding is written.
  int len = r.ec == std::errc() ? static_cast<int>(r.ptr - tmp) : 0;
  // A value that rounds to zero is written without a minus sign.
  if (len > 1 && tmp[0] == '-') {
    bool allZero = true;
    for (int i = 1; i < len; ++i)
      if (tmp[i] != '0' && tmp[i] != '.') allZero = false;
    // For example, -0.04 with one decimal gives "-0.0", which becomes "0.0".
    if (allZero) {
      for (int i = 1; i < len; ++i) tmp[i - 1] = tmp[i];
      --len;
    }
  }
  PadInto(tmp, len, w);
  return *this;
}

LineBuilder& LineBuilder::Int(int64_t v, int w) {
  char tmp[32];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
  PadInto(tmp, static_cast<int>(r.ptr - tmp), w);
  return *this;
}

}  // namespace velm
