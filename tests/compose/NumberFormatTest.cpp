/*
 * Checks that LineBuilder sets numbers flush right in a field of a given width, which is a
 * minimum: 753.44 takes six characters in a field of five.
 */
#include <gtest/gtest.h>

#include "compose/NumberFormat.h"

namespace velm {
namespace {

TEST(NumberFormat, FixedPointInItsField) {
  struct Case {
    double v;
    int w, d;
    const char* expected;
  } cases[] = {
      {12.0, 6, 3, "12.000"},   {16.0, 5, 2, "16.00"},      {753.44444, 5, 2, "753.44"},
      {5.14375, 5, 2, " 5.14"}, {0.411765, 6, 4, "0.4118"}, {1.006579, 7, 4, " 1.0066"},
      {612.0, 6, 1, " 612.0"},  {1008.0, 6, 1, "1008.0"},   {-10.0, 6, 1, " -10.0"},
      {0.9, 3, 1, "0.9"},       {-0.001, 5, 2, " 0.00"},    {761.364, 5, 2, "761.36"},
  };
  for (const Case& c : cases) {
    // A new builder for each case, since View shows everything added so far.
    LineBuilder b;
    b.Real(c.v, c.w, c.d);
    EXPECT_EQ(b.View(), c.expected) << c.v;
  }
}

// The width of 3 does not cut 1234567, and without a width no blanks are added.
TEST(NumberFormat, Integers) {
  LineBuilder b;
  b.Int(-10, 6).Add('|').Int(0, 6).Add('|').Int(1234567, 3).Add('|').Int(42);
  EXPECT_EQ(b.View(), "   -10|     0|1234567|42");
}

}  // namespace
}  // namespace velm
