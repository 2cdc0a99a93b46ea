/*
 * Checks the small text helpers on literal input, mostly at their edges.
 */
#include <gtest/gtest.h>

#include "runtime/StringHelpers.h"

namespace velm {
namespace {

TEST(StringHelpers, SplitAtConsumesListsItemByItem) {
  std::string head, tail;
  SplitAt('|', "A.TXT|B.TXT", head, tail);
  EXPECT_EQ(head, "A.TXT");
  EXPECT_EQ(tail, "B.TXT");
  // Without a separator the whole text becomes the head and the tail is empty, so a list's last
  // item comes out like the others.
  SplitAt('|', "C.TXT", head, tail);
  EXPECT_EQ(head, "C.TXT");
  EXPECT_EQ(tail, "");
  SplitAt(':', ":20", head, tail);
  EXPECT_EQ(head, "");
  EXPECT_EQ(tail, "20");
  // The tail may be written back into the source.
  std::string list = "X|Y|Z";
  SplitAt('|', list, head, list);
  EXPECT_EQ(head, "X");
  EXPECT_EQ(list, "Y|Z");
}

TEST(StringHelpers, CaseTrimAndPad) {
  std::string s = "abc\xE9z";
  UpcaseInPlace(s);
  EXPECT_EQ(s, "ABC\xE9Z");  // accented letters above 127 stay
  EXPECT_EQ(TrimLeading("  \tx "), "\tx ");
  EXPECT_EQ(TrimTrailing(" x  "), " x");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("abcde", 4), "abcde");
}

// In ZeroPadded the sign counts towards the width, so -5 in 3 places is "-05". A number too long
// for its width keeps its leading digits: 3871 in 2 places gives "38".
TEST(StringHelpers, NumberTexts) {
  EXPECT_EQ(IntToText(-42), "-42");
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(ZeroPadded(7, 3), "007");
  EXPECT_EQ(ZeroPadded(-5, 3), "-05");
  EXPECT_EQ(ZeroPadded(200, 3), "200");
  EXPECT_EQ(ZeroPadded(5, 2), "05");
  EXPECT_EQ(ZeroPadded(3871, 2), "38");
  std::string t = "a-b-c";
  ReplaceChar(t, '-', '-');
  EXPECT_EQ(t, "a-b-c");
  ReplaceChar(t, '-', '+');
  EXPECT_EQ(t, "a+b+c");
}

}  // namespace
}  // namespace velm
