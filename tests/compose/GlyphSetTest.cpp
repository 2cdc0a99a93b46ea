// Which glyph prints a character, how a show line changes font for it, and
// velm's encoding of the page's fonts.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compose/GlyphSet.h"
#include "compose/ShowLine.h"
#include "runtime/CodePages.h"
#include "runtime/Utf8.h"

namespace velm {
namespace {

// Latin-1 and the additions of Windows-1252 all print as themselves in the
// base font; each has a code of its own.
TEST(GlyphSet, EveryLatinCharacterHasItsGlyph) {
  std::set<int> codes;
  auto check = [&codes](char32_t c) {
    Glyph g;
    ASSERT_TRUE(FindGlyph(c, g)) << std::hex << static_cast<unsigned>(c);
    EXPECT_EQ(g.face, Face::Base);
    if (c != 0xA0) {
      EXPECT_TRUE(codes.insert(g.code).second) << std::hex << static_cast<unsigned>(c);
    }
  };
  for (char32_t c = 0xA1; c <= 0xFF; ++c)
    if (c != 0xAD) check(c);  // the soft hyphen prints nothing
  const char16_t* cp1252 = CodePageHighHalf(1252);
  for (int b = 0x80; b < 0xA0; ++b)
    if (cp1252[b - 0x80] != 0xFFFD) check(cp1252[b - 0x80]);
  for (char32_t c : {U'\u0131', U'\u0141', U'\u0142', U'\uFB01', U'\uFB02', U'\u2212', U'\u2044'})
    check(c);
  // Codes of the base font never fall on ASCII letters and digits.
  for (int code : codes) EXPECT_TRUE(code < 0x20 || code >= 0x80) << code;
}

TEST(GlyphSet, BoxDrawingAndBlocksAreVelmsOwnTheRestHasNone) {
  Glyph g;
  ASSERT_TRUE(FindGlyph(U'\u2500', g));
  EXPECT_EQ(g.face, Face::Own);
  EXPECT_EQ(g.code, kBoxDrawingFirst);
  ASSERT_TRUE(FindGlyph(U'\u259F', g));
  EXPECT_EQ(g.code, kBoxDrawingFirst + 0x9F);
  ASSERT_TRUE(FindGlyph(U'\u25A0', g));
  EXPECT_EQ(g.code, kBlackSquareCode);
  for (char32_t c : {U'\u0391', U'\u4E2D', U'\u0416', U'\U0001F600', U'\u2603'})
    EXPECT_FALSE(FindGlyph(c, g)) << std::hex << static_cast<unsigned>(c);
  EXPECT_EQ(OwnGlyphName(kBoxDrawingFirst + 0x0C), "uni250C");
  EXPECT_EQ(OwnGlyphName(kSubstituteCode), "uniFFFD");
  EXPECT_EQ(OwnGlyphName(kWideSubstituteCode), "uniFFFD");
  EXPECT_EQ(OwnGlyphName(0x10), "");
}

// The encoding keeps StandardEncoding's glyphs where it has them (but for
// ASCII's quote and grave), and gives every added glyph an empty code.
TEST(GlyphSet, EncodingChangesUseFreeCodesOnce) {
  std::set<int> codes;
  for (const EncodingSlot& slot : BaseEncodingChanges()) {
    EXPECT_TRUE(codes.insert(slot.code).second) << slot.name;
    EXPECT_NE(slot.code, 0);
    EXPECT_NE(slot.code, 0x7F);  // DEL prints as it always did
  }
  EXPECT_TRUE(codes.count(0x27) && codes.count(0x60));
  for (int standard : {0x41, 0xA1, 0xB7, 0xE1, 0xFB})
    EXPECT_FALSE(codes.count(standard)) << standard;
}

TEST(GlyphSet, MarksComposeWithTheLettersTheyBelongTo) {
  EXPECT_EQ(ComposeWithMark(U'e', U'\u0301'), U'\u00E9');
  EXPECT_EQ(ComposeWithMark(U'A', U'\u030A'), U'\u00C5');
  EXPECT_EQ(ComposeWithMark(U'n', U'\u0303'), U'\u00F1');
  EXPECT_EQ(ComposeWithMark(U'S', U'\u030C'), U'\u0160');
  EXPECT_EQ(ComposeWithMark(U'q', U'\u0301'), 0u);  // no such glyph
  EXPECT_EQ(ComposeWithMark(0, U'\u0301'), 0u);
}

std::string Text(const LineBuffer& line) { return std::string(line.data, line.length); }

TEST(ShowLine, RunsOfTheOwnFontAreShownByItsProcedure) {
  LineBuffer line;
  AppendShowChar(line, 'a');
  AppendGlyph(line, Glyph{Face::Own, 0x20}, U'\u2500');
  AppendGlyph(line, Glyph{Face::Own, '\\'}, U'\u253C');
  AppendGlyph(line, Glyph{Face::Base, '('}, U'(');
  AppendGlyph(line, Glyph{Face::Base, 5}, U'\u00BC');  // a code below 32
  EXPECT_EQ(Text(line), "a) show ( \\\\) VELM$gshow (\\(\\005");
  EXPECT_EQ(line.face, Face::Base);

  LineBuffer own;  // a line that begins in the own font needs no empty run first
  AppendGlyph(own, kSubstitute, kReplacementChar);
  EXPECT_EQ(Text(own), "\xC0");
  EXPECT_EQ(own.face, Face::Own);
  own.Clear();
  EXPECT_EQ(own.face, Face::Base);
}

TEST(ShowLine, PlacingCharactersAboveAscii) {
  LineBuffer line;
  AppendShowChar(line, 'e');
  // A mark on a letter it composes with changes that letter.
  PlacedChar p = PlaceChar(line, U'\u0301');
  EXPECT_EQ(p.action, PlacedChar::Action::ReplaceLast);
  EXPECT_EQ(p.columns, 0);
  PutPlacedChar(line, p);
  Glyph eacute;
  ASSERT_TRUE(FindGlyph(U'\u00E9', eacute));
  EXPECT_EQ(Text(line), std::string(1, static_cast<char>(eacute.code)));
  // A second mark that makes no glyph becomes the substitute; a mark on a
  // substitute belongs to it.
  p = PlaceChar(line, U'\u0323');
  EXPECT_EQ(p.action, PlacedChar::Action::Add);
  EXPECT_TRUE(p.substituted);
  PutPlacedChar(line, p);
  p = PlaceChar(line, U'\u0301');
  EXPECT_EQ(p.action, PlacedChar::Action::Nothing);
  EXPECT_TRUE(p.substituted);
  // Wide characters take two columns, invisible ones and C1 controls none.
  EXPECT_EQ(PlaceChar(line, U'\u4E2D').columns, 2);
  EXPECT_EQ(PlaceChar(line, U'\u4E2D').glyph.code, kWideSubstituteCode);
  EXPECT_EQ(PlaceChar(line, U'\u200B').action, PlacedChar::Action::Nothing);
  EXPECT_FALSE(PlaceChar(line, U'\u200B').substituted);
  EXPECT_EQ(PlaceChar(line, U'\u0085').action, PlacedChar::Action::Nothing);
}

TEST(ShowLine, HeaderTextsCountColumns) {
  EXPECT_EQ(TextColumns("abc"), 3);
  EXPECT_EQ(TextColumns("caf\xC3\xA9"), 4);
  EXPECT_EQ(TextColumns("cafe\xCC\x81"), 4);              // composed
  EXPECT_EQ(TextColumns("\xE4\xB8\xAD\xE6\x96\x87"), 4);  // two wide characters
  EXPECT_EQ(TextColumns("a\xE2\x80\x8B"
                        "b"),
            2);  // zero-width space
  // Cuts never split a character.
  const std::string wide =
      "ab\xE4\xB8\xAD"
      "c";
  EXPECT_EQ(PrefixWithinColumns(wide, 3), 2u);
  EXPECT_EQ(PrefixWithinColumns(wide, 4), 5u);
  EXPECT_EQ(PrefixWithinColumns("\xC3\xA9\xC3\xA9\xC3\xA9", 2), 4u);
  EXPECT_EQ(PrefixOfCharacters("\xC3\xA9\xC3\xA9\xC3\xA9", 2), 4u);
  EXPECT_EQ(PrefixOfCharacters("abc", 5), 3u);
}

}  // namespace
}  // namespace velm
