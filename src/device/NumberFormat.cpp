/*
 * Formats numbers in two ways: LineBuilder collects right-aligned fields in its fixed buffer,
 * while AppendFixed4 appends a bare number to a string. Real and Int convert into a local buffer
 * first and share PadInto, because the padding is known only once the digits are counted.
 */
#include "device/NumberFormat.h"

#include <cmath>

namespace velm {

void LineBuilder::PadInto(const char* digits, int len, int w) {
  for (int i = len; i < w; ++i) Add(' ');
  for (int i = 0; i < len; ++i) Add(digits[i]);
}

LineBuilder& LineBuilder::Real(double v, int w, int d) {
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, d);
  int len = r.ec == std::errc() ? static_cast<int>(r.ptr - tmp) : 0;
  // A value that rounds to zero is written without a minus sign.
  if (len > 1 && tmp[0] == '-') {
    // With one decimal, -0.04 converts to "-0.0"; nothing but zeros and the point follow the sign,
    // so the digits move left over it and "0.0" remains.
    bool allZero = true;
    for (int i = 1; i < len; ++i)
      if (tmp[i] != '0' && tmp[i] != '.') allZero = false;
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

void AppendFixed4(std::string& out, double v) {
  const double tenThousandths = std::round(v * 10000);
  char buf[40];
  // The test is negated so that NaN, which fails every comparison, comes in here too and never
  // reaches the integer cast below.
  if (!(std::abs(tenThousandths) < 1e14)) {
    // Far beyond any page (or not a number): as the library writes it.
    v = tenThousandths / 10000;
    if (v == 0) v = 0;
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    char* end = r.ptr;
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
    out.append(buf, static_cast<std::size_t>(end - buf));
    return;
  }
  auto k = static_cast<int64_t>(tenThousandths);
  char* p = buf + sizeof buf;
  const bool negative = k < 0;
  if (negative) k = -k;
  auto fraction = static_cast<int>(k % 10000);
  int64_t whole = k / 10000;
  if (fraction != 0) {
    // Counts the decimals kept, so that zeros after the point survive: 0.05 gives fraction 500,
    // cut to 5 with two digits, written as "05".
    int digits = 4;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    for (int i = 0; i < digits; ++i) {
      *--p = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    *--p = '.';
  }
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--p = '-';
  out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

}  // namespace velm
