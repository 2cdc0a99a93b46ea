/*
 * Checks the text that LineBuilder and AppendFixed4 make of numbers. The LineBuilder tests compare
 * padded fields with literal strings; the last one compares AppendFixed4 with a std::to_chars
 * reference, over edge values and a sweep through both signs.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "device/NumberFormat.h"

namespace velm {
namespace {

TEST(NumberFormat, FixedPointInItsField) {
  struct Case {
    double v;
    // Width and decimals: 5.14375 in 5, 2 is padded on the left to " 5.14"; -0.001 rounds to zero
    // and must lose its sign.
    int w, d;
    const char* expected;
  } cases[] = {
      {12.0, 6, 3, "12.000"},   {16.0, 5, 2, "16.00"},      {753.44444, 5, 2, "753.44"},
      {5.14375, 5, 2, " 5.14"}, {0.411765, 6, 4, "0.4118"}, {1.006579, 7, 4, " 1.0066"},
      {612.0, 6, 1, " 612.0"},  {1008.0, 6, 1, "1008.0"},   {-10.0, 6, 1, " -10.0"},
      {0.9, 3, 1, "0.9"},       {-0.001, 5, 2, " 0.00"},    {761.364, 5, 2, "761.36"},
  };
  for (const Case& c : cases) {
    LineBuilder b;
    b.Real(c.v, c.w, c.d);
    EXPECT_EQ(b.View(), c.expected) << c.v;
  }
}

TEST(NumberFormat, Integers) {
  LineBuilder b;
  // The width is a minimum: 1234567 overruns its 3 places and must stay whole.
  b.Int(-10, 6).Add('|').Int(0, 6).Add('|').Int(1234567, 3).Add('|').Int(42);
  EXPECT_EQ(b.View(), "   -10|     0|1234567|42");
}

// Numbers of PDF content streams are written from integers: the same text
// as the library's fixed-point form of the rounded value, trailing zeros
// dropped, across signs, magnitudes and halves.
TEST(NumberFormat, FourDecimalsAsTheLibraryWritesThem) {
  auto reference = [](double v) {
    v = std::round(v * 10000) / 10000;
    // Also true for -0.0, which -0.00004 rounds to; without this to_chars would write a minus
    // sign.
    if (v == 0) v = 0;
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    char* end = r.ptr;
    while (end > buf && end[-1] == '0') --end;
    // The zero loop stops at the point, so 10.0000 becomes "10." and then "10".
    if (end > buf && end[-1] == '.') --end;
    return std::string(buf, end);
  };
  std::vector<double> values = {0,       -0.0,     0.5,      -0.5,     1,         -1,
                                10,      100.25,   612,      792.0001, 0.00004,   -0.00004,
                                0.00005, -0.00005, 0.12345,  1e-9,     123456789.1234, -7.99999,
                                1e15,    -1e16,    0.1 + 0.2, 2.675,   1.0005,    -1.00049};
  for (int i = -5000; i <= 5000; ++i) values.push_back(i * 0.731 / 7.0);
  for (double v : values) {
    // Text already there must survive the append.
    std::string out = "x";
    AppendFixed4(out, v);
    EXPECT_EQ(out, "x" + reference(v)) << v;
  }
}

}  // namespace
}  // namespace velm
