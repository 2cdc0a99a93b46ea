// Decoding text: UTF-8 decoded and validated, the single-byte code pages,
// and the columns a character takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "runtime/CharWidth.h"
#include "runtime/CodePages.h"
#include "runtime/Utf8.h"

namespace velm {
namespace {

// The pointer borrows the string's buffer, so the string must outlive every use of it and stay
// unchanged meanwhile.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The length is the number of bytes the decoder takes, not the size of the input: "\xC0\xAF" holds
// two bytes but expects 1. The strings are built from plain literals, so a case with a zero byte
// in it would end there.
struct DecodeCase {
  std::string bytes;
  char32_t expected;
  int length;
};

TEST(Utf8, DecodesValidFormsAndRefusesTheOthers) {
  const DecodeCase kCases[] = {
      {"A", U'A', 1},
      {"\xC3\xA9", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},
      // Overlong forms, surrogates, beyond U+10FFFF, stray and cut-short
      // bytes each take one byte and give the replacement character.
      {"\xC0\xAF", kReplacementChar, 1},
      {"\xC1\xBF", kReplacementChar, 1},
      {"\xE0\x80\xAF", kReplacementChar, 1},
      {"\xED\xA0\x80", kReplacementChar, 1},
      {"\xF0\x80\x80\xAF", kReplacementChar, 1},
      {"\xF4\x90\x80\x80", kReplacementChar, 1},
      {"\xF5\x80\x80\x80", kReplacementChar, 1},
      {"\x80", kReplacementChar, 1},
      {"\xC3", kReplacementChar, 1},
      {"\xE2\x82", kReplacementChar, 1},
      {"\xC3(", kReplacementChar, 1},
  };
  for (const DecodeCase& c : kCases) {
    // No case expects 0, so a decoder that left its output untouched would fail here.
    char32_t got = 0;
    // The end pointer comes from the string's size. For "\xE2\x82" it lies right after the second
    // byte, so the sequence has to be refused as cut short without a third byte being read.
    const int n = DecodeUtf8(Bytes(c.bytes), Bytes(c.bytes) + c.bytes.size(), got);
    EXPECT_EQ(got, c.expected) << testing::PrintToString(c.bytes);
    EXPECT_EQ(n, c.length) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, EncodesWhatItDecodes) {
  // These values sit on the edges between encoded lengths: U+07FF is the last of two bytes, U+0800
  // the first of three, U+10000 the first of four. U+FFFD is also what refused bytes give, so only
  // the length, 3 against 1, shows that it was really decoded.
  for (char32_t c :
       {U'A', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    AppendUtf8(s, c);
    char32_t back = 0;
    EXPECT_EQ(DecodeUtf8(Bytes(s), Bytes(s) + s.size(), back), static_cast<int>(s.size()));
    EXPECT_EQ(back, c);
  }
}

// The validator sees a file block by block: a character split between two
// blocks is still valid, and one invalid byte anywhere makes it invalid.
TEST(Utf8, ValidatorTakesTheTextInPieces) {
  // The two-byte character starts at offset 43, the three-byte one at 46 and the four-byte one at
  // 86, for 90 bytes in all.
  const std::string text =
      std::string(40, 'a') + "Caf\xC3\xA9 \xE2\x82\xAC" + std::string(37, 'b') + "\xF0\x9F\x98\x80";
  // Both ends are included, so one of the two pieces may be empty. A cut at 44, 47, 48 or 87 to 89
  // falls inside a character.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Validator v;
    v.Feed(Bytes(text), cut);
    v.Feed(Bytes(text) + cut, text.size() - cut);
    EXPECT_TRUE(v.Valid()) << cut;
  }
  Utf8Validator bad;
  // The first 50 bytes end on a plain "b", so no sequence is left open when the bad text follows.
  EXPECT_TRUE(bad.Feed(Bytes(text), 50));
  // 0xE9 opens a three-byte sequence, but a blank follows instead of a continuation byte.
  const std::string latin1 = "caf\xE9 au lait";
  EXPECT_FALSE(bad.Feed(Bytes(latin1), latin1.size()));
  EXPECT_FALSE(bad.Valid());
  EXPECT_FALSE(bad.ValidButCutShort());

  Utf8Validator cutShort;
  // Without its last byte the text ends in F0 9F 98, a correct start that more input could still
  // complete.
  cutShort.Feed(Bytes(text), text.size() - 1);
  EXPECT_FALSE(cutShort.Valid());
  EXPECT_TRUE(cutShort.ValidButCutShort());
}

// The tally counts thirty-two bytes at a time where they are plain, and a
// whole sequence at once: it must count as a decoder taking one character
// after another does, wherever the pieces and the blocks begin and end.
TEST(Utf8, TallyCountsAsTheDecoderReads) {
  // A hex escape takes in every hex digit that follows it, so literals are broken before letters
  // such as "e" or "a" and before "12".
  const std::string cases[] = {
      "plain ASCII only, longer than one block of sixteen bytes",
      "caf\xC3\xA9 na\xC3\xAF"
      "ve \xC3\xA9l\xC3\xA8ve stra\xC3\x9F"
      "e fa\xC3\xA7"
      "ade \xC3\xBC"
      "ber",
      "\xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x80\x94 \xE2\x82\xAC"
      "12 \xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
      "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xD0\xBA\xD0\xB8\xD1\x80",
      "Latin-1 text: caf\xE9 na\xEFve \xE9l\xE8ve, and \xFF\xFE stray",
      "mixed \xC3\xA9 and \xE9 and \xE2\x80 cut and \xC0\xAF overlong \xC1\xBF",
      "narrow ranges \xE0\xA4\x85 \xE0\x80\x80 \xED\x9F\xBF \xED\xA0\x80 \xF0\x9F\x98\x80 "
      "\xF4\x90\x80\x80",
      "a lone continuation \x80\xBF and a lead at a block's end..\xE4\xB8\xAD",
  };
  for (const std::string& base : cases) {
    // The same text at every offset against the blocks, fed whole and in
    // pieces of seven bytes.
    for (int shift = 0; shift < 32; ++shift) {
      // The second copy of the base meets the blocks at another offset unless the base's length is
      // a multiple of theirs. The final "." closes any sequence still open, so the counts don't
      // depend on how an unfinished end is treated.
      const std::string text =
          std::string(static_cast<std::size_t>(shift), 'x') + base + base + ".";
      const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
      int64_t valid = 0, stray = 0;
      for (std::size_t i = 0; i < text.size();) {
        char32_t c;
        const int n = DecodeUtf8(bytes + i, bytes + text.size(), c);
        // A length of 1 means either ASCII, which neither count includes, or a refused byte, so
        // the byte's own value decides. "\xE2\x80 cut" adds two strays, one for each byte.
        if (n > 1)
          ++valid;
        else if (bytes[i] >= 0x80)
          ++stray;
        i += static_cast<std::size_t>(n);
      }
      Utf8Tally whole;
      whole.Feed(bytes, text.size());
      EXPECT_EQ(whole.valid(), valid) << base << " at " << shift;
      EXPECT_EQ(whole.stray(), stray) << base << " at " << shift;
      Utf8Tally pieces;
      for (std::size_t i = 0; i < text.size(); i += 7)
        pieces.Feed(bytes + i, std::min<std::size_t>(7, text.size() - i));
      EXPECT_EQ(pieces.valid(), valid) << base << " at " << shift;
      EXPECT_EQ(pieces.stray(), stray) << base << " at " << shift;
      // The validator is the same count, stopped at the first stray byte.
      Utf8Validator checked, checkedInPieces;
      checked.Feed(bytes, text.size());
      for (std::size_t i = 0; i < text.size(); i += 7)
        checkedInPieces.Feed(bytes + i, std::min<std::size_t>(7, text.size() - i));
      EXPECT_EQ(checked.Valid(), stray == 0) << base << " at " << shift;
      EXPECT_EQ(checkedInPieces.Valid(), stray == 0) << base << " at " << shift;
    }
  }
}

TEST(Utf8, TextOfEitherKindBecomesUtf8) {
  const char16_t* cp1252 = CodePageHighHalf(1252);
  EXPECT_EQ(ToUtf8("plain", cp1252), "plain");
  EXPECT_EQ(ToUtf8("na\xC3\xAFve", cp1252), "na\xC3\xAFve");
  // One byte that isn't valid UTF-8 sends the whole text through the table: 0xEF becomes U+00EF
  // and 0x80 the euro sign.
  EXPECT_EQ(ToUtf8("na\xEFve \x80", cp1252), "na\xC3\xAFve \xE2\x82\xAC");
  EXPECT_EQ(ToUtf8("\xC4", CodePageHighHalf(437)), "\xE2\x94\x80");  // box drawing
  // With no table, a high byte becomes U+FFFD.
  EXPECT_EQ(ToUtf8("\xE9", nullptr), "\xEF\xBF\xBD");
}

TEST(CodePages, HighHalvesAsTheirTablesDefine) {
  struct Case {
    int codePage;
    unsigned byte;
    char16_t expected;
  };
  const Case kCases[] = {
      {437, 0x82, u'\u00E9'},  {437, 0xC9, u'\u2554'},   {437, 0xDB, u'\u2588'},
      {437, 0xFE, u'\u25A0'},  {850, 0x9B, u'\u00F8'},   {858, 0xD5, u'\u20AC'},
      {1252, 0x80, u'\u20AC'}, {1252, 0x93, u'\u201C'},  {1252, 0x81, u'\uFFFD'},
      {1252, 0xE9, u'\u00E9'}, {28605, 0xA4, u'\u20AC'}, {28605, 0x85, u'\u0085'},
      {865, 0x9B, u'\u00F8'},  {860, 0x84, u'\u00E3'},   {863, 0x84, u'\u00C2'},
  };
  for (const Case& c : kCases) {
    const char16_t* table = CodePageHighHalf(c.codePage);
    // This has to be an ASSERT, because the next line reads through the pointer.
    ASSERT_NE(table, nullptr) << c.codePage;
    // The table starts at byte 0x80, so 0xE9 is entry 0x69. A case with a byte below 0x80 would
    // wrap around to a huge index.
    EXPECT_EQ(table[c.byte - 0x80], c.expected) << c.codePage << " " << c.byte;
  }
  for (int known : kKnownCodePages) EXPECT_NE(CodePageHighHalf(known), nullptr) << known;
  // A null result is how a code page without a table is reported.
  EXPECT_EQ(CodePageHighHalf(852), nullptr);
  EXPECT_EQ(CodePageHighHalf(0), nullptr);
}

TEST(CharWidth, WideCombiningAndInvisibleCharacters) {
  struct Case {
    char32_t c;
    CharKind kind;
  };
  const Case kCases[] = {
      {U'a', CharKind::Narrow},         {U'\u00E9', CharKind::Narrow},
      {U'\u2500', CharKind::Narrow},    {U'\u0391', CharKind::Narrow},
      {U'\u4E2D', CharKind::Wide},      {U'\u3042', CharKind::Wide},
      {U'\uAC00', CharKind::Wide},      {U'\uFF21', CharKind::Wide},
      {U'\U0001F600', CharKind::Wide},  {U'\U00020000', CharKind::Wide},
      {U'\u0301', CharKind::Combining}, {U'\u20DD', CharKind::Combining},
      {U'\u00AD', CharKind::Invisible}, {U'\u200B', CharKind::Invisible},
      {U'\u200E', CharKind::Invisible}, {U'\uFEFF', CharKind::Invisible},
      {U'\uFE0F', CharKind::Invisible}, {U'\u2028', CharKind::Invisible},
  };
  // The cast makes a failure print the code point as a hex number.
  for (const Case& c : kCases)
    EXPECT_EQ(ClassifyChar(c.c), c.kind) << std::hex << static_cast<unsigned>(c.c);
}

}  // namespace
}  // namespace velm
