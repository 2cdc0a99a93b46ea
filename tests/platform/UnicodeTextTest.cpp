// UTF-16 and UTF-32 text known by its byte-order mark, turned into UTF-8
// block by block: the same characters whatever the blocks, and a mark for
// what is no character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/UnicodeText.h"

namespace velm {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

std::string Transcode(UnicodeForm form, const std::string& units, std::size_t block) {
  Utf8Transcoder t(form);
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(units.data());
  for (std::size_t i = 0; i < units.size(); i += block)
    t.Feed(p + i, std::min(block, units.size() - i), out);
  t.Finish(out);
  return out;
}

TEST(UnicodeText, MarksAreKnown) {
  struct Case {
    std::string head;
    UnicodeForm form;
  };
  const std::vector<Case> cases = {
      {Bytes({0xFF, 0xFE, 'a', 0}), UnicodeForm::kUtf16Le},
      {Bytes({0xFE, 0xFF, 0, 'a'}), UnicodeForm::kUtf16Be},
      {Bytes({0xFF, 0xFE, 0, 0}), UnicodeForm::kUtf32Le},
      {Bytes({0, 0, 0xFE, 0xFF}), UnicodeForm::kUtf32Be},
      {Bytes({0xEF, 0xBB, 0xBF, 'a'}), UnicodeForm::kNone},
      {"text", UnicodeForm::kNone},
      {Bytes({0xFF}), UnicodeForm::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicodeFormOfMark(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
              c.form);
  }
  EXPECT_EQ(MarkSize(UnicodeForm::kUtf16Be), 2u);
  EXPECT_EQ(MarkSize(UnicodeForm::kUtf32Le), 4u);
  EXPECT_EQ(MarkSize(UnicodeForm::kNone), 0u);
}

// "a", U+00E9, U+4E2D, U+1F600 (a surrogate pair in UTF-16), a line end.
const std::string kUtf8 = "a\u00e9\u4e2d\U0001F600\r\n";

TEST(UnicodeText, EveryFormInEveryBlockSize) {
  const std::vector<std::pair<UnicodeForm, std::string>> forms = {
      {UnicodeForm::kUtf16Le,
       Bytes({'a', 0, 0xE9, 0, 0x2D, 0x4E, 0x3D, 0xD8, 0x00, 0xDE, 13, 0, 10, 0})},
      {UnicodeForm::kUtf16Be,
       Bytes({0, 'a', 0, 0xE9, 0x4E, 0x2D, 0xD8, 0x3D, 0xDE, 0x00, 0, 13, 0, 10})},
      {UnicodeForm::kUtf32Le, Bytes({'a',  0,    0, 0, 0xE9, 0, 0, 0, 0x2D, 0x4E, 0, 0,
                                     0x00, 0xF6, 1, 0, 13,   0, 0, 0, 10,   0,    0, 0})},
      {UnicodeForm::kUtf32Be, Bytes({0, 0, 0,    'a',  0, 0, 0, 0xE9, 0, 0, 0x4E, 0x2D,
                                     0, 1, 0xF6, 0x00, 0, 0, 0, 13,   0, 0, 0,    10})},
  };
  for (const auto& [form, units] : forms)
    for (std::size_t block = 1; block <= units.size(); ++block)
      EXPECT_EQ(Transcode(form, units, block), kUtf8) << static_cast<int>(form) << " " << block;
}

TEST(UnicodeText, WhatIsNoCharacterIsMarked) {
  const std::string r = "\uFFFD";
  // A lone low surrogate, a high one followed by a letter, a high one at
  // the end, a unit cut short, a value beyond U+10FFFF.
  EXPECT_EQ(Transcode(UnicodeForm::kUtf16Le, Bytes({0x00, 0xDC, 'b', 0}), 3), r + "b");
  EXPECT_EQ(Transcode(UnicodeForm::kUtf16Le, Bytes({0x00, 0xD8, 'b', 0}), 1), r + "b");
  EXPECT_EQ(Transcode(UnicodeForm::kUtf16Be, Bytes({0, 'a', 0xD8, 0x00}), 4), "a" + r);
  EXPECT_EQ(Transcode(UnicodeForm::kUtf16Be, Bytes({0, 'a', 0}), 2), "a" + r);
  EXPECT_EQ(Transcode(UnicodeForm::kUtf32Be, Bytes({0, 0x11, 0, 0, 0, 0, 0, 'c'}), 5), r + "c");
}

// Text passes; binary data that begins like a mark does not.
TEST(UnicodeText, BinaryDataWithAMarkIsNoText) {
  auto looks = [](UnicodeForm form, const std::string& b) {
    return LooksLikeUnicodeText(form, reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };
  std::string text = Bytes({0xFF, 0xFE});
  for (char c : std::string("plain text\r\n\tindented\r\n")) text += std::string{c, '\0'};
  text += Bytes({0x3D, 0xD8, 0x00, 0xDE, 0x2D, 0x4E});  // U+1F600, U+4E2D
  EXPECT_TRUE(looks(UnicodeForm::kUtf16Le, text));
  EXPECT_TRUE(looks(UnicodeForm::kUtf16Le, Bytes({0xFF, 0xFE})));  // empty
  std::string junk = Bytes({0xFF, 0xFE});
  for (int i = 0; i < 200; ++i) junk += Bytes({0x01, 0x00, 0x00, 0xE1, 0x00, 0xDC, 'a', 0});
  EXPECT_FALSE(looks(UnicodeForm::kUtf16Le, junk));
  EXPECT_FALSE(looks(UnicodeForm::kUtf32Be, Bytes({0, 0, 0xFE, 0xFF, 0x12, 0x34, 0x56, 0x78})));
}

}  // namespace
}  // namespace velm
