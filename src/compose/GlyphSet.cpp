#include "compose/GlyphSet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

namespace velm {
namespace {

struct BaseGlyph {
  char16_t unicode;
  uint8_t code;
  // The glyph name velm's encoding puts at code; nullptr where the code
  // keeps the glyph StandardEncoding has there (or the character borrows
  // the glyph of a lookalike: no-break space, figure dash, thin spaces).
  const char* addedName;
};

// Every character above ASCII that the base font prints, by code point.
// Codes of StandardEncoding keep their glyphs, so that PostScript input
// that shows text in the same font without encoding it itself prints as
// before; the added glyphs take the codes StandardEncoding leaves empty,
// the rarest of them codes 1 to 8.
constexpr BaseGlyph kBaseGlyphs[] = {
    {0x00A0, 32, nullptr},        {0x00A1, 161, nullptr},       {0x00A2, 162, nullptr},
    {0x00A3, 163, nullptr},       {0x00A4, 168, nullptr},       {0x00A5, 165, nullptr},
    {0x00A6, 1, "brokenbar"},     {0x00A7, 167, nullptr},       {0x00A8, 200, nullptr},
    {0x00A9, 128, "copyright"},   {0x00AA, 227, nullptr},       {0x00AB, 171, nullptr},
    {0x00AC, 2, "logicalnot"},    {0x00AE, 129, "registered"},  {0x00AF, 197, nullptr},
    {0x00B0, 130, "degree"},      {0x00B1, 131, "plusminus"},   {0x00B2, 132, "twosuperior"},
    {0x00B3, 3, "threesuperior"}, {0x00B4, 194, nullptr},       {0x00B5, 133, "mu"},
    {0x00B6, 182, nullptr},       {0x00B7, 180, nullptr},       {0x00B8, 203, nullptr},
    {0x00B9, 4, "onesuperior"},   {0x00BA, 235, nullptr},       {0x00BB, 187, nullptr},
    {0x00BC, 5, "onequarter"},    {0x00BD, 134, "onehalf"},     {0x00BE, 6, "threequarters"},
    {0x00BF, 191, nullptr},       {0x00C0, 135, "Agrave"},      {0x00C1, 136, "Aacute"},
    {0x00C2, 137, "Acircumflex"}, {0x00C3, 138, "Atilde"},      {0x00C4, 139, "Adieresis"},
    {0x00C5, 140, "Aring"},       {0x00C6, 225, nullptr},       {0x00C7, 141, "Ccedilla"},
    {0x00C8, 142, "Egrave"},      {0x00C9, 143, "Eacute"},      {0x00CA, 144, "Ecircumflex"},
    {0x00CB, 145, "Edieresis"},   {0x00CC, 146, "Igrave"},      {0x00CD, 147, "Iacute"},
    {0x00CE, 148, "Icircumflex"}, {0x00CF, 149, "Idieresis"},   {0x00D0, 7, "Eth"},
    {0x00D1, 150, "Ntilde"},      {0x00D2, 151, "Ograve"},      {0x00D3, 152, "Oacute"},
    {0x00D4, 153, "Ocircumflex"}, {0x00D5, 154, "Otilde"},      {0x00D6, 155, "Odieresis"},
    {0x00D7, 156, "multiply"},    {0x00D8, 233, nullptr},       {0x00D9, 157, "Ugrave"},
    {0x00DA, 158, "Uacute"},      {0x00DB, 159, "Ucircumflex"}, {0x00DC, 160, "Udieresis"},
    {0x00DD, 176, "Yacute"},      {0x00DE, 8, "Thorn"},         {0x00DF, 251, nullptr},
    {0x00E0, 181, "agrave"},      {0x00E1, 190, "aacute"},      {0x00E2, 192, "acircumflex"},
    {0x00E3, 201, "atilde"},      {0x00E4, 204, "adieresis"},   {0x00E5, 209, "aring"},
    {0x00E6, 241, nullptr},       {0x00E7, 210, "ccedilla"},    {0x00E8, 211, "egrave"},
    {0x00E9, 212, "eacute"},      {0x00EA, 213, "ecircumflex"}, {0x00EB, 214, "edieresis"},
    {0x00EC, 215, "igrave"},      {0x00ED, 216, "iacute"},      {0x00EE, 217, "icircumflex"},
    {0x00EF, 218, "idieresis"},   {0x00F0, 219, "eth"},         {0x00F1, 220, "ntilde"},
    {0x00F2, 221, "ograve"},      {0x00F3, 222, "oacute"},      {0x00F4, 223, "ocircumflex"},
    {0x00F5, 224, "otilde"},      {0x00F6, 226, "odieresis"},   {0x00F7, 228, "divide"},
    {0x00F8, 249, nullptr},       {0x00F9, 229, "ugrave"},      {0x00FA, 230, "uacute"},
    {0x00FB, 231, "ucircumflex"}, {0x00FC, 236, "udieresis"},   {0x00FD, 237, "yacute"},
    {0x00FE, 238, "thorn"},       {0x00FF, 239, "ydieresis"},   {0x0131, 245, nullptr},
    {0x0141, 232, nullptr},       {0x0142, 248, nullptr},       {0x0152, 234, nullptr},
    {0x0153, 250, nullptr},       {0x0160, 240, "Scaron"},      {0x0161, 242, "scaron"},
    {0x0178, 243, "Ydieresis"},   {0x017D, 244, "Zcaron"},      {0x017E, 246, "zcaron"},
    {0x0192, 166, nullptr},       {0x02C6, 195, nullptr},       {0x02C7, 207, nullptr},
    {0x02C9, 197, nullptr},       {0x02CB, 96, nullptr},        {0x02D8, 198, nullptr},
    {0x02D9, 199, nullptr},       {0x02DA, 202, nullptr},       {0x02DB, 206, nullptr},
    {0x02DC, 196, nullptr},       {0x02DD, 205, nullptr},       {0x03BC, 133, nullptr},
    {0x2000, 32, nullptr},        {0x2001, 32, nullptr},        {0x2002, 32, nullptr},
    {0x2003, 32, nullptr},        {0x2004, 32, nullptr},        {0x2005, 32, nullptr},
    {0x2006, 32, nullptr},        {0x2007, 32, nullptr},        {0x2008, 32, nullptr},
    {0x2009, 32, nullptr},        {0x200A, 32, nullptr},        {0x2010, 45, nullptr},
    {0x2011, 45, nullptr},        {0x2012, 177, nullptr},       {0x2013, 177, nullptr},
    {0x2014, 208, nullptr},       {0x2015, 208, nullptr},       {0x2018, 247, "quoteleft"},
    {0x2019, 252, "quoteright"},  {0x201A, 184, nullptr},       {0x201C, 170, nullptr},
    {0x201D, 186, nullptr},       {0x201E, 185, nullptr},       {0x2020, 178, nullptr},
    {0x2021, 179, nullptr},       {0x2022, 183, nullptr},       {0x2024, 46, nullptr},
    {0x2026, 188, nullptr},       {0x202F, 32, nullptr},        {0x2030, 189, nullptr},
    {0x2039, 172, nullptr},       {0x203A, 173, nullptr},       {0x2044, 164, nullptr},
    {0x205F, 32, nullptr},        {0x20AC, 253, "Euro"},        {0x2122, 254, "trademark"},
    {0x2212, 255, "minus"},       {0x2219, 180, nullptr},       {0xFB01, 174, nullptr},
    {0xFB02, 175, nullptr},
};

struct Composition {
  char16_t base;
  char16_t mark;
  char16_t composed;
};

// The canonical compositions of a base character and a combining mark
// whose result the base font prints, by base and mark.
constexpr Composition kCompositions[] = {
    {0x41, 0x300, 0xC0}, {0x41, 0x301, 0xC1},  {0x41, 0x302, 0xC2}, {0x41, 0x303, 0xC3},
    {0x41, 0x308, 0xC4}, {0x41, 0x30A, 0xC5},  {0x41, 0x340, 0xC0}, {0x41, 0x341, 0xC1},
    {0x43, 0x327, 0xC7}, {0x45, 0x300, 0xC8},  {0x45, 0x301, 0xC9}, {0x45, 0x302, 0xCA},
    {0x45, 0x308, 0xCB}, {0x45, 0x340, 0xC8},  {0x45, 0x341, 0xC9}, {0x49, 0x300, 0xCC},
    {0x49, 0x301, 0xCD}, {0x49, 0x302, 0xCE},  {0x49, 0x308, 0xCF}, {0x49, 0x340, 0xCC},
    {0x49, 0x341, 0xCD}, {0x4E, 0x303, 0xD1},  {0x4F, 0x300, 0xD2}, {0x4F, 0x301, 0xD3},
    {0x4F, 0x302, 0xD4}, {0x4F, 0x303, 0xD5},  {0x4F, 0x308, 0xD6}, {0x4F, 0x340, 0xD2},
    {0x4F, 0x341, 0xD3}, {0x53, 0x30C, 0x160}, {0x55, 0x300, 0xD9}, {0x55, 0x301, 0xDA},
    {0x55, 0x302, 0xDB}, {0x55, 0x308, 0xDC},  {0x55, 0x340, 0xD9}, {0x55, 0x341, 0xDA},
    {0x59, 0x301, 0xDD}, {0x59, 0x308, 0x178}, {0x59, 0x341, 0xDD}, {0x5A, 0x30C, 0x17D},
    {0x61, 0x300, 0xE0}, {0x61, 0x301, 0xE1},  {0x61, 0x302, 0xE2}, {0x61, 0x303, 0xE3},
    {0x61, 0x308, 0xE4}, {0x61, 0x30A, 0xE5},  {0x61, 0x340, 0xE0}, {0x61, 0x341, 0xE1},
    {0x63, 0x327, 0xE7}, {0x65, 0x300, 0xE8},  {0x65, 0x301, 0xE9}, {0x65, 0x302, 0xEA},
    {0x65, 0x308, 0xEB}, {0x65, 0x340, 0xE8},  {0x65, 0x341, 0xE9}, {0x69, 0x300, 0xEC},
    {0x69, 0x301, 0xED}, {0x69, 0x302, 0xEE},  {0x69, 0x308, 0xEF}, {0x69, 0x340, 0xEC},
    {0x69, 0x341, 0xED}, {0x6E, 0x303, 0xF1},  {0x6F, 0x300, 0xF2}, {0x6F, 0x301, 0xF3},
    {0x6F, 0x302, 0xF4}, {0x6F, 0x303, 0xF5},  {0x6F, 0x308, 0xF6}, {0x6F, 0x340, 0xF2},
    {0x6F, 0x341, 0xF3}, {0x73, 0x30C, 0x161}, {0x75, 0x300, 0xF9}, {0x75, 0x301, 0xFA},
    {0x75, 0x302, 0xFB}, {0x75, 0x308, 0xFC},  {0x75, 0x340, 0xF9}, {0x75, 0x341, 0xFA},
    {0x79, 0x301, 0xFD}, {0x79, 0x308, 0xFF},  {0x79, 0x341, 0xFD}, {0x7A, 0x30C, 0x17E},
};

constexpr std::size_t CountAddedNames() {
  std::size_t n = 0;
  for (const BaseGlyph& g : kBaseGlyphs)
    if (g.addedName != nullptr) ++n;
  return n;
}

// ASCII's quote and grave print as themselves, not as the typographic
// quotes StandardEncoding puts there; then every added glyph.
constexpr auto MakeEncodingChanges() {
  std::array<EncodingSlot, CountAddedNames() + 2> slots{};
  std::size_t n = 0;
  slots[n++] = EncodingSlot{0x27, "quotesingle"};
  slots[n++] = EncodingSlot{0x60, "grave"};
  for (const BaseGlyph& g : kBaseGlyphs)
    if (g.addedName != nullptr) slots[n++] = EncodingSlot{g.code, g.addedName};
  return slots;
}
constexpr auto kEncodingChanges = MakeEncodingChanges();

// Direct tables of CommonBaseCode: U+0000 to U+02FF and U+2000 to U+20FF.
constexpr char32_t kPunctuationFirst = 0x2000;
template <char32_t First, std::size_t N>
constexpr std::array<uint8_t, N> MakeDirectCodes() {
  std::array<uint8_t, N> codes{};
  for (const BaseGlyph& g : kBaseGlyphs)
    if (g.unicode >= First && g.unicode < First + N) codes[g.unicode - First] = g.code;
  return codes;
}
constexpr auto kLatinCodes = MakeDirectCodes<0, 0x300>();
constexpr auto kPunctuationCodes = MakeDirectCodes<kPunctuationFirst, 0x100>();

}  // namespace

uint8_t CommonBaseCode(char32_t c) {
  if (c < kLatinCodes.size()) return kLatinCodes[c];
  if (c - kPunctuationFirst < kPunctuationCodes.size())
    return kPunctuationCodes[c - kPunctuationFirst];
  return 0;
}

bool FindGlyph(char32_t c, Glyph& glyph) {
  if (const uint8_t code = CommonBaseCode(c); code != 0) {
    glyph = Glyph{Face::Base, code};
    return true;
  }
  if (c >= 0x2500 && c <= 0x259F) {
    glyph = Glyph{Face::Own, static_cast<uint8_t>(kBoxDrawingFirst + (c - 0x2500))};
    return true;
  }
  if (c == 0x25A0) {
    glyph = Glyph{Face::Own, kBlackSquareCode};
    return true;
  }
  if (c > 0xFFFF) return false;
  const BaseGlyph* it =
      std::lower_bound(std::begin(kBaseGlyphs), std::end(kBaseGlyphs), c,
                       [](const BaseGlyph& g, char32_t v) { return g.unicode < v; });
  if (it == std::end(kBaseGlyphs) || it->unicode != c) return false;
  glyph = Glyph{Face::Base, it->code};
  return true;
}

char32_t ComposeWithMark(char32_t base, char32_t mark) {
  const Composition* it = std::lower_bound(
      std::begin(kCompositions), std::end(kCompositions), std::make_pair(base, mark),
      [](const Composition& c, const std::pair<char32_t, char32_t>& v) {
        return c.base != v.first ? c.base < v.first : c.mark < v.second;
      });
  if (it == std::end(kCompositions) || it->base != base || it->mark != mark) return 0;
  return it->composed;
}

std::span<const EncodingSlot> BaseEncodingChanges() { return kEncodingChanges; }

std::string OwnGlyphName(uint8_t code) {
  char32_t c = 0;
  if (code >= kBoxDrawingFirst && code < kBoxDrawingFirst + 0xA0) {
    c = 0x2500 + (code - kBoxDrawingFirst);
  } else if (code == kBlackSquareCode) {
    c = 0x25A0;
  } else if (code == kSubstituteCode) {
    c = 0xFFFD;
  } else if (code == kWideSubstituteCode) {
    c = 0xFFFD;
  } else {
    return {};
  }
  char name[16];
  std::snprintf(name, sizeof name, "uni%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace velm
