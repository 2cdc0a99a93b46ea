// Numbers of the PostScript output: v{w.d} reals in fixed point, v{w} and
// v{0} integers, right-aligned in their fields. Built in place, without
// allocation, with std::to_chars.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

class LineBuilder {
 public:
  static constexpr int kCapacity = 1024;

  LineBuilder& Add(std::string_view s) {
    for (char c : s)
      if (n_ < kCapacity) buf_[n_++] = c;
    return *this;
  }
  LineBuilder& Add(char c) {
    if (n_ < kCapacity) buf_[n_++] = c;
    return *this;
  }
  // v{w.d}: d decimals, rounded, right-aligned in w characters (wider when
  // the number needs it).
  LineBuilder& Real(double v, int w, int d);
  // v{w}: an integer right-aligned in w characters; Int(v) is v{0}.
  LineBuilder& Int(int64_t v, int w = 0);

  std::string_view View() const { return std::string_view(buf_, static_cast<std::size_t>(n_)); }
  void Clear() { n_ = 0; }
  int size() const { return n_; }

 private:
  void PadInto(const char* digits, int len, int w);

  char buf_[kCapacity];
  int n_ = 0;
};

// A number of a PDF content stream: rounded to four decimals, without
// trailing zeros or a point after the last digit, and never "-0". Written
// from the integer of ten-thousandths, the way to_chars would write it.
void AppendFixed4(std::string& out, double v);

}  // namespace velm
