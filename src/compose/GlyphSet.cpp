/*
 * Chooses the font and code that print a character beyond ASCII, and builds the PostScript glyph
 * names that go with the codes. The lookup arrays and the encoding changes are derived from
 * kBaseGlyphs at compile time, so the code FindGlyph returns and a name added at that code come
 * from one row. FindGlyph covers the base font and velm's own; for a character it refuses,
 * NamedGlyphSlot can give out a slot and store the name pair that GlyphNamePair spells. The only
 * state that changes is the NamedGlyphSlots passed in by the caller; all tables are constant.
 */
#include "compose/GlyphSet.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace velm {
namespace {

// One row feeds the direct code arrays, the count of added names and the encoding changes, so a
// new character needs just one row in its sorted place. With a name, its code is re-encoded as
// well; without one, the code must already carry a fitting glyph.
struct BaseGlyph {
  // Key of the binary search in FindGlyph, so the rows must stay in ascending order. Sixteen bits
  // are enough because no row lies above U+FFFF.
  char16_t unicode;
  // Must not be 0, which the lookups return for a character without a glyph. Characters may share
  // a code: U+00AF and U+02C9 both give 197, U+2012 and U+2013 both give 177.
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
    {0x02DC, 196, nullptr},       {0x02DD, 205, nullptr},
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

// ComposeWithMark searches these rows by base first and mark second, and they have to stay sorted
// that way. U+0340 and U+0341 are canonically equivalent to U+0300 and U+0301 and have rows of
// their own, so 0x41 gives 0xC0 with either 0x300 or 0x340.
struct Composition {
  char16_t base;
  char16_t mark;
  // Has to be a character with a row in kBaseGlyphs, since a nonzero result of ComposeWithMark
  // promises a glyph of the base font.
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

// Rows are found by binary search and must stay in ascending order of code point. The name is kept
// without its slash, which GlyphNamePair writes.
struct ListedName {
  char16_t unicode;
  const char* name;
};

// The names of the Adobe Glyph List that the printers' fonts give to
// characters beyond the base font, by code point.
constexpr ListedName kListedNames[] = {
    {0x0100, "Amacron"}, {0x0101, "amacron"}, {0x0102, "Abreve"}, {0x0103, "abreve"},
    {0x0104, "Aogonek"}, {0x0105, "aogonek"}, {0x0106, "Cacute"}, {0x0107, "cacute"},
    {0x0108, "Ccircumflex"}, {0x0109, "ccircumflex"}, {0x010A, "Cdotaccent"}, {0x010B, "cdotaccent"},
    {0x010C, "Ccaron"}, {0x010D, "ccaron"}, {0x010E, "Dcaron"}, {0x010F, "dcaron"},
    {0x0110, "Dcroat"}, {0x0111, "dcroat"}, {0x0112, "Emacron"}, {0x0113, "emacron"},
    {0x0114, "Ebreve"}, {0x0115, "ebreve"}, {0x0116, "Edotaccent"}, {0x0117, "edotaccent"},
    {0x0118, "Eogonek"}, {0x0119, "eogonek"}, {0x011A, "Ecaron"}, {0x011B, "ecaron"},
    {0x011C, "Gcircumflex"}, {0x011D, "gcircumflex"}, {0x011E, "Gbreve"}, {0x011F, "gbreve"},
    {0x0120, "Gdotaccent"}, {0x0121, "gdotaccent"}, {0x0122, "Gcommaaccent"},
    {0x0123, "gcommaaccent"}, {0x0124, "Hcircumflex"}, {0x0125, "hcircumflex"}, {0x0126, "Hbar"},
    {0x0127, "hbar"}, {0x0128, "Itilde"}, {0x0129, "itilde"}, {0x012A, "Imacron"},
    {0x012B, "imacron"}, {0x012C, "Ibreve"}, {0x012D, "ibreve"}, {0x012E, "Iogonek"},
    {0x012F, "iogonek"}, {0x0130, "Idotaccent"}, {0x0131, "dotlessi"}, {0x0132, "IJ"},
    {0x0133, "ij"}, {0x0134, "Jcircumflex"}, {0x0135, "jcircumflex"}, {0x0136, "Kcommaaccent"},
    {0x0137, "kcommaaccent"}, {0x0138, "kgreenlandic"}, {0x0139, "Lacute"}, {0x013A, "lacute"},
    {0x013B, "Lcommaaccent"}, {0x013C, "lcommaaccent"}, {0x013D, "Lcaron"}, {0x013E, "lcaron"},
    {0x013F, "Ldotaccent"}, {0x0140, "ldotaccent"}, {0x0141, "Lslash"}, {0x0142, "lslash"},
    {0x0143, "Nacute"}, {0x0144, "nacute"}, {0x0145, "Ncommaaccent"}, {0x0146, "ncommaaccent"},
    {0x0147, "Ncaron"}, {0x0148, "ncaron"}, {0x0149, "quoterightn"}, {0x014A, "Eng"},
    {0x014B, "eng"}, {0x014C, "Omacron"}, {0x014D, "omacron"}, {0x014E, "Obreve"},
    {0x014F, "obreve"}, {0x0150, "Ohungarumlaut"}, {0x0151, "ohungarumlaut"}, {0x0152, "OE"},
    {0x0153, "oe"}, {0x0154, "Racute"}, {0x0155, "racute"}, {0x0156, "Rcommaaccent"},
    {0x0157, "rcommaaccent"}, {0x0158, "Rcaron"}, {0x0159, "rcaron"}, {0x015A, "Sacute"},
    {0x015B, "sacute"}, {0x015C, "Scircumflex"}, {0x015D, "scircumflex"}, {0x015E, "Scedilla"},
    {0x015F, "scedilla"}, {0x0160, "Scaron"}, {0x0161, "scaron"}, {0x0162, "Tcommaaccent"},
    {0x0163, "tcommaaccent"}, {0x0164, "Tcaron"}, {0x0165, "tcaron"}, {0x0166, "Tbar"},
    {0x0167, "tbar"}, {0x0168, "Utilde"}, {0x0169, "utilde"}, {0x016A, "Umacron"},
    {0x016B, "umacron"}, {0x016C, "Ubreve"}, {0x016D, "ubreve"}, {0x016E, "Uring"},
    {0x016F, "uring"}, {0x0170, "Uhungarumlaut"}, {0x0171, "uhungarumlaut"}, {0x0172, "Uogonek"},
    {0x0173, "uogonek"}, {0x0174, "Wcircumflex"}, {0x0175, "wcircumflex"}, {0x0176, "Ycircumflex"},
    {0x0177, "ycircumflex"}, {0x0178, "Ydieresis"}, {0x0179, "Zacute"}, {0x017A, "zacute"},
    {0x017B, "Zdotaccent"}, {0x017C, "zdotaccent"}, {0x017D, "Zcaron"}, {0x017E, "zcaron"},
    {0x017F, "slong"}, {0x0192, "florin"}, {0x01FA, "Aringacute"}, {0x01FB, "aringacute"},
    {0x01FC, "AEacute"}, {0x01FD, "aeacute"}, {0x01FE, "Ostrokeacute"}, {0x01FF, "ostrokeacute"},
    {0x0218, "Scommaaccent"}, {0x0219, "scommaaccent"}, {0x02C6, "circumflex"}, {0x02C7, "caron"},
    {0x02D8, "breve"}, {0x02D9, "dotaccent"}, {0x02DA, "ring"}, {0x02DB, "ogonek"},
    {0x02DC, "tilde"}, {0x02DD, "hungarumlaut"}, {0x0384, "tonos"}, {0x0385, "dieresistonos"},
    {0x0386, "Alphatonos"}, {0x0388, "Epsilontonos"}, {0x0389, "Etatonos"}, {0x038A, "Iotatonos"},
    {0x038C, "Omicrontonos"}, {0x038E, "Upsilontonos"}, {0x038F, "Omegatonos"},
    {0x0390, "iotadieresistonos"}, {0x0391, "Alpha"}, {0x0392, "Beta"}, {0x0393, "Gamma"},
    {0x0395, "Epsilon"}, {0x0396, "Zeta"}, {0x0397, "Eta"}, {0x0398, "Theta"}, {0x0399, "Iota"},
    {0x039A, "Kappa"}, {0x039B, "Lambda"}, {0x039C, "Mu"}, {0x039D, "Nu"}, {0x039E, "Xi"},
    {0x039F, "Omicron"}, {0x03A0, "Pi"}, {0x03A1, "Rho"}, {0x03A3, "Sigma"}, {0x03A4, "Tau"},
    {0x03A5, "Upsilon"}, {0x03A6, "Phi"}, {0x03A7, "Chi"}, {0x03A8, "Psi"}, {0x03AA, "Iotadieresis"},
    {0x03AB, "Upsilondieresis"}, {0x03AC, "alphatonos"}, {0x03AD, "epsilontonos"},
    {0x03AE, "etatonos"}, {0x03AF, "iotatonos"}, {0x03B0, "upsilondieresistonos"}, {0x03B1, "alpha"},
    {0x03B2, "beta"}, {0x03B3, "gamma"}, {0x03B4, "delta"}, {0x03B5, "epsilon"}, {0x03B6, "zeta"},
    {0x03B7, "eta"}, {0x03B8, "theta"}, {0x03B9, "iota"}, {0x03BA, "kappa"}, {0x03BB, "lambda"},
    {0x03BD, "nu"}, {0x03BE, "xi"}, {0x03BF, "omicron"}, {0x03C0, "pi"}, {0x03C1, "rho"},
    {0x03C2, "sigma1"}, {0x03C3, "sigma"}, {0x03C4, "tau"}, {0x03C5, "upsilon"}, {0x03C6, "phi"},
    {0x03C7, "chi"}, {0x03C8, "psi"}, {0x03C9, "omega"}, {0x03CA, "iotadieresis"},
    {0x03CB, "upsilondieresis"}, {0x03CC, "omicrontonos"}, {0x03CD, "upsilontonos"},
    {0x03CE, "omegatonos"}, {0x03D1, "theta1"}, {0x03D2, "Upsilonhooksymbol"}, {0x03D5, "phi1"},
    {0x03D6, "pisymbolgreek"}, {0x0401, "Iocyrillic"}, {0x0402, "Djecyrillic"},
    {0x0403, "Gjecyrillic"}, {0x0404, "afii10053"}, {0x0405, "Dzecyrillic"}, {0x0406, "afii10055"},
    {0x0407, "Yicyrillic"}, {0x0408, "Jecyrillic"}, {0x0409, "Ljecyrillic"}, {0x040A, "Njecyrillic"},
    {0x040B, "Tshecyrillic"}, {0x040C, "Kjecyrillic"}, {0x040E, "Ushortcyrillic"},
    {0x040F, "Dzhecyrillic"}, {0x0410, "afii10017"}, {0x0411, "Becyrillic"}, {0x0412, "Vecyrillic"},
    {0x0413, "Gecyrillic"}, {0x0414, "Decyrillic"}, {0x0415, "Iecyrillic"}, {0x0416, "Zhecyrillic"},
    {0x0417, "Zecyrillic"}, {0x0418, "Iicyrillic"}, {0x0419, "Iishortcyrillic"},
    {0x041A, "Kacyrillic"}, {0x041B, "Elcyrillic"}, {0x041C, "Emcyrillic"}, {0x041D, "Encyrillic"},
    {0x041E, "afii10032"}, {0x041F, "Pecyrillic"}, {0x0420, "Ercyrillic"}, {0x0421, "Escyrillic"},
    {0x0422, "Tecyrillic"}, {0x0423, "afii10037"}, {0x0424, "Efcyrillic"}, {0x0425, "Khacyrillic"},
    {0x0426, "Tsecyrillic"}, {0x0427, "Checyrillic"}, {0x0428, "Shacyrillic"},
    {0x0429, "Shchacyrillic"}, {0x042A, "Hardsigncyrillic"}, {0x042B, "Yericyrillic"},
    {0x042C, "Softsigncyrillic"}, {0x042D, "Ereversedcyrillic"}, {0x042E, "IUcyrillic"},
    {0x042F, "IAcyrillic"}, {0x0430, "acyrillic"}, {0x0431, "becyrillic"}, {0x0432, "vecyrillic"},
    {0x0433, "gecyrillic"}, {0x0434, "decyrillic"}, {0x0435, "iecyrillic"}, {0x0436, "zhecyrillic"},
    {0x0437, "zecyrillic"}, {0x0438, "iicyrillic"}, {0x0439, "iishortcyrillic"},
    {0x043A, "kacyrillic"}, {0x043B, "elcyrillic"}, {0x043C, "emcyrillic"}, {0x043D, "encyrillic"},
    {0x043E, "ocyrillic"}, {0x043F, "pecyrillic"}, {0x0440, "ercyrillic"}, {0x0441, "escyrillic"},
    {0x0442, "tecyrillic"}, {0x0443, "ucyrillic"}, {0x0444, "efcyrillic"}, {0x0445, "khacyrillic"},
    {0x0446, "tsecyrillic"}, {0x0447, "checyrillic"}, {0x0448, "shacyrillic"},
    {0x0449, "shchacyrillic"}, {0x044A, "hardsigncyrillic"}, {0x044B, "yericyrillic"},
    {0x044C, "softsigncyrillic"}, {0x044D, "ereversedcyrillic"}, {0x044E, "iucyrillic"},
    {0x044F, "iacyrillic"}, {0x0451, "iocyrillic"}, {0x0452, "djecyrillic"}, {0x0453, "gjecyrillic"},
    {0x0454, "ecyrillic"}, {0x0455, "dzecyrillic"}, {0x0456, "afii10103"}, {0x0457, "yicyrillic"},
    {0x0458, "jecyrillic"}, {0x0459, "ljecyrillic"}, {0x045A, "njecyrillic"},
    {0x045B, "tshecyrillic"}, {0x045C, "kjecyrillic"}, {0x045E, "ushortcyrillic"},
    {0x045F, "dzhecyrillic"}, {0x0490, "Gheupturncyrillic"}, {0x0491, "gheupturncyrillic"},
    {0x04D9, "schwacyrillic"}, {0x1E80, "Wgrave"}, {0x1E81, "wgrave"}, {0x1E82, "Wacute"},
    {0x1E83, "wacute"}, {0x1E84, "Wdieresis"}, {0x1E85, "wdieresis"}, {0x1EF2, "Ygrave"},
    {0x1EF3, "ygrave"}, {0x2013, "endash"}, {0x2014, "emdash"}, {0x2015, "horizontalbar"},
    {0x2017, "underscoredbl"}, {0x2018, "quoteleft"}, {0x2019, "quoteright"},
    {0x201A, "quotesinglbase"}, {0x201B, "quoteleftreversed"}, {0x201C, "quotedblleft"},
    {0x201D, "quotedblright"}, {0x201E, "quotedblbase"}, {0x2020, "dagger"}, {0x2021, "daggerdbl"},
    {0x2022, "bullet"}, {0x2026, "ellipsis"}, {0x2030, "perthousand"}, {0x2032, "minute"},
    {0x2033, "second"}, {0x2039, "guilsinglleft"}, {0x203A, "guilsinglright"}, {0x203C, "exclamdbl"},
    {0x2044, "fraction"}, {0x2070, "zerosuperior"}, {0x2074, "foursuperior"},
    {0x2075, "fivesuperior"}, {0x2076, "sixsuperior"}, {0x2077, "sevensuperior"},
    {0x2078, "eightsuperior"}, {0x2079, "ninesuperior"}, {0x207F, "nsuperior"}, {0x20A3, "franc"},
    {0x20A4, "afii08941"}, {0x20A7, "peseta"}, {0x20AC, "euro"}, {0x2105, "afii61248"},
    {0x2111, "Ifraktur"}, {0x2113, "afii61289"}, {0x2116, "afii61352"}, {0x2118, "weierstrass"},
    {0x211C, "Rfraktur"}, {0x2122, "trademark"}, {0x2126, "Omega"}, {0x212E, "estimated"},
    {0x2135, "aleph"}, {0x215B, "oneeighth"}, {0x215C, "threeeighths"}, {0x215D, "fiveeighths"},
    {0x215E, "seveneighths"}, {0x2190, "arrowleft"}, {0x2191, "arrowup"}, {0x2192, "arrowright"},
    {0x2193, "arrowdown"}, {0x2194, "arrowboth"}, {0x2195, "arrowupdn"}, {0x21A8, "arrowupdnbse"},
    {0x21B5, "carriagereturn"}, {0x21D0, "arrowdblleft"}, {0x21D1, "arrowdblup"},
    {0x21D2, "arrowdblright"}, {0x21D3, "arrowdbldown"}, {0x21D4, "arrowdblboth"},
    {0x2200, "universal"}, {0x2202, "partialdiff"}, {0x2203, "existential"}, {0x2205, "emptyset"},
    {0x2206, "Delta"}, {0x2207, "gradient"}, {0x2208, "element"}, {0x2209, "notelementof"},
    {0x220B, "suchthat"}, {0x220F, "product"}, {0x2211, "summation"}, {0x2212, "minus"},
    {0x2217, "asteriskmath"}, {0x221A, "radical"}, {0x221D, "proportional"}, {0x221E, "infinity"},
    {0x221F, "rightangle"}, {0x2220, "angle"}, {0x2227, "logicaland"}, {0x2228, "logicalor"},
    {0x2229, "intersection"}, {0x222A, "union"}, {0x222B, "integral"}, {0x2234, "therefore"},
    {0x223C, "tildeoperator"}, {0x2245, "congruent"}, {0x2248, "approxequal"}, {0x2260, "notequal"},
    {0x2261, "equivalence"}, {0x2264, "lessequal"}, {0x2265, "greaterequal"},
    {0x2282, "propersubset"}, {0x2283, "propersuperset"}, {0x2284, "notsubset"},
    {0x2286, "reflexsubset"}, {0x2287, "reflexsuperset"}, {0x2295, "circleplus"},
    {0x2297, "circlemultiply"}, {0x22A5, "perpendicular"}, {0x22C5, "dotmath"}, {0x2302, "house"},
    {0x2310, "revlogicalnot"}, {0x2320, "integraltp"}, {0x2321, "integralbt"}, {0x2329, "angleleft"},
    {0x232A, "angleright"}, {0x25AA, "blacksmallsquare"}, {0x25AB, "whitesmallsquare"},
    {0x25AC, "filledrect"}, {0x25B2, "triagup"}, {0x25BA, "triagrt"}, {0x25BC, "triagdn"},
    {0x25C4, "triaglf"}, {0x25CA, "lozenge"}, {0x25CB, "circle"}, {0x25CF, "blackcircle"},
    {0x25D8, "bulletinverse"}, {0x25D9, "whitecircleinverse"}, {0x25E6, "whitebullet"},
    {0x263A, "smileface"}, {0x263B, "blacksmilingface"}, {0x263C, "sun"}, {0x2640, "female"},
    {0x2642, "mars"}, {0x2660, "spade"}, {0x2663, "club"}, {0x2665, "heart"}, {0x2666, "diamond"},
    {0x266A, "musicalnote"}, {0x266B, "eighthnotebeamed"}, {0xFB00, "ff"}, {0xFB01, "fi"},
    {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"},
};

// Runs at compile time only to size the output buffer. The longest name is "upsilondieresistonos"
// with 20 characters, so the assertion below computes 8 + 1 + 20 = 29, exactly kGlyphNamePairMax;
// a longer name stops the build until that constant is raised. A pair that repeats its first name
// needs at most 16 and never decides the size.
constexpr std::size_t LongestListedName() {
  std::size_t longest = 0;
  for (const ListedName& n : kListedNames)
    longest = std::max(longest, std::string_view(n.name).size());
  return longest;
}
// "/u10FFFF" or "/uniXXXX", "/" and the listed name.
static_assert(8 + 1 + LongestListedName() <= kGlyphNamePairMax);

// Gives MakeEncodingChanges its array size, which must be known before the array is filled. Both
// loops have to use the same test on addedName, or the size and the number of slots written part
// ways.
constexpr std::size_t CountAddedNames() {
  std::size_t n = 0;
  for (const BaseGlyph& g : kBaseGlyphs)
    if (g.addedName != nullptr) ++n;
  return n;
}

// ASCII's quote and grave print as themselves, not as the typographic
// quotes StandardEncoding puts there; then every added glyph.
constexpr auto MakeEncodingChanges() {
  // The two extra places are for 0x27 and 0x60, which have no rows in kBaseGlyphs. A write past
  // the end would fail to compile, as this is evaluated as a constant; a place too many would stay
  // as code 0 with a null name.
  std::array<EncodingSlot, CountAddedNames() + 2> slots{};
  std::size_t n = 0;
  // StandardEncoding keeps quoteright at 0x27 and quoteleft at 0x60. With those replaced, U+2019
  // and U+2018 need codes elsewhere, 252 and 247, which the loop adds from their rows. U+02CB has
  // code 96 and no added name, so it depends on grave being put at 0x60 here.
  slots[n++] = EncodingSlot{0x27, "quotesingle"};
  slots[n++] = EncodingSlot{0x60, "grave"};
  // These slots follow in order of code point, not of code: U+00A6 brings code 1 and U+00A9 then
  // brings 128. Code that walks the result cannot expect ascending codes.
  for (const BaseGlyph& g : kBaseGlyphs)
    if (g.addedName != nullptr) slots[n++] = EncodingSlot{g.code, g.addedName};
  return slots;
}
// Has static storage, so the span that BaseEncodingChanges returns stays valid for the whole run.
constexpr auto kEncodingChanges = MakeEncodingChanges();

// Direct tables of CommonBaseCode: U+0000 to U+02FF and U+2000 to U+20FF.
constexpr char32_t kPunctuationFirst = 0x2000;
// Turns the sorted rows into an array indexed by c - First, for ranges common enough to deserve a
// lookup without a search. Rows outside First to First + N - 1 are skipped, and FindGlyph still
// reaches those by searching.
template <char32_t First, std::size_t N>
constexpr std::array<uint8_t, N> MakeDirectCodes() {
  // Zero-filled first, so a character without a row reads as 0, meaning no glyph. U+00AD is such a
  // gap between U+00AC and U+00AE.
  std::array<uint8_t, N> codes{};
  for (const BaseGlyph& g : kBaseGlyphs)
    if (g.unicode >= First && g.unicode < First + N) codes[g.unicode - First] = g.code;
  return codes;
}
// Entries below 0xA0 stay 0 because the first row is U+00A0. CommonBaseCode therefore returns 0
// for ASCII too, and a caller has to deal with ASCII before it asks. For U+00E9 the entry is 212.
constexpr auto kLatinCodes = MakeDirectCodes<0, 0x300>();
// The euro sign, U+20AC, lands at index 0xAC with code 253. Five rows lie outside both arrays,
// U+2122, U+2212, U+2219, U+FB01 and U+FB02; only the search in FindGlyph finds them.
constexpr auto kPunctuationCodes = MakeDirectCodes<kPunctuationFirst, 0x100>();

}  // namespace

// The inline CommonBaseCode in the header indexes this from other translation units, so it needs
// the external linkage that a const at namespace scope gets only through extern. constinit
// guarantees that it is filled before any dynamic initialisation, so even a static initialiser
// elsewhere can look codes up.
extern constinit const std::array<uint8_t, 0x300> kLatinBaseCodes = kLatinCodes;

// A result of 0 means only that the direct array has no code, not that the base font lacks the
// glyph: U+2212 gives 0 here, yet FindGlyph returns code 255 for it.
uint8_t CommonBaseCodeBeyondLatin(char32_t c) {
  // One comparison checks both ends of the range, because the subtraction is unsigned. For U+1E80
  // it wraps round to 0xFFFFFE80, far above the array's 256 entries, and the lookup is refused.
  if (c - kPunctuationFirst < kPunctuationCodes.size())
    return kPunctuationCodes[c - kPunctuationFirst];
  return 0;
}

// Tries the cheap lookups first and the binary search last. On false, glyph is left as it was, so
// a caller must not read it then without having set it before.
bool FindGlyph(char32_t c, Glyph& glyph) {
  if (const uint8_t code = CommonBaseCode(c); code != 0) {
    glyph = Glyph{Face::Base, code};
    return true;
  }
  // The 160 characters keep their order in velm's own font, so an offset is enough: U+2502 becomes
  // 0x20 + 2 = 0x22, and the last, U+259F, becomes 0xBF, just below kSubstituteCode. OwnGlyphName
  // undoes this sum and has to change with it.
  if (c >= 0x2500 && c <= 0x259F) {
    glyph = Glyph{Face::Own, static_cast<uint8_t>(kBoxDrawingFirst + (c - 0x2500))};
    return true;
  }
  // U+25A0 directly follows the block above, but its sum would be 0xC0, the code of the
  // substitute, so it has a code of its own.
  if (c == 0x25A0) {
    glyph = Glyph{Face::Own, kBlackSquareCode};
    return true;
  }
  // No row can match a character above U+FFFF, as the key has 16 bits, so the search is spared.
  if (c > 0xFFFF) return false;
  const BaseGlyph* it =
      std::lower_bound(std::begin(kBaseGlyphs), std::end(kBaseGlyphs), c,
                       [](const BaseGlyph& g, char32_t v) { return g.unicode < v; });
  // lower_bound yields the first row not below c, which may be the next character or the end; only
  // an exact match counts.
  if (it == std::end(kBaseGlyphs) || it->unicode != c) return false;
  glyph = Glyph{Face::Base, it->code};
  return true;
}

// Joins one base and one mark per call. For 0x65 and 0x301 it returns 0xE9. For 0x65 and 0x303 the
// search stops at the row with mark 0x308, the comparison of marks fails and the result is 0,
// which leaves both characters to the caller.
char32_t ComposeWithMark(char32_t base, char32_t mark) {
  const Composition* it = std::lower_bound(
      std::begin(kCompositions), std::end(kCompositions), std::make_pair(base, mark),
      [](const Composition& c, const std::pair<char32_t, char32_t>& v) {
        // Compares marks only when the bases are equal, the same order as the table's; any other
        // order would make the binary search miss rows.
        return c.base != v.first ? c.base < v.first : c.mark < v.second;
      });
  if (it == std::end(kCompositions) || it->base != base || it->mark != mark) return 0;
  return it->composed;
}

// Holds only the differences, so the receiver has to start from StandardEncoding and apply these
// slots to it; codes not named here keep their glyphs.
std::span<const EncodingSlot> BaseEncodingChanges() { return kEncodingChanges; }

// The pointer is to a string literal and stays valid for the whole run. Null tells GlyphNamePair
// to repeat the first name instead.
const char* ListedGlyphName(char32_t c) {
  if (c > 0xFFFF) return nullptr;
  const ListedName* it =
      std::lower_bound(std::begin(kListedNames), std::end(kListedNames), c,
                       [](const ListedName& g, char32_t v) { return g.unicode < v; });
  return it == std::end(kListedNames) || it->unicode != c ? nullptr : it->name;
}

// No terminating zero is written, so the returned length is the only way to know where the pair
// ends. U+0416 gives "/uni0416/Zhecyrillic", 20 characters; U+1F600 has no listed name and gives
// "/u1F600/u1F600", 14 characters.
std::size_t GlyphNamePair(char32_t c, char* out) {
  // "/uniXXXX" or "/uXXXXX"; then the listed name, or the first again.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t n = 0;
  out[n++] = '/';
  out[n++] = 'u';
  int digits = 4;
  // The "uni" form takes exactly four hex digits, so characters above U+FFFF use the "u" form,
  // with five digits up to U+FFFFF and six beyond.
  if (c > 0xFFFF) {
    digits = c > 0xFFFFF ? 6 : 5;
  } else {
    out[n++] = 'n';
    out[n++] = 'i';
  }
  // Writes the highest digit first. With four digits the shifts are 12, 8, 4 and 0, which keeps
  // leading zeros: 0x0416 becomes "0416".
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out[n++] = kHex[(c >> shift) & 15];
  // Length of the first name with its slash, kept so that the fallback can copy just that part.
  const std::size_t first = n;
  if (const char* listed = ListedGlyphName(c); listed != nullptr) {
    out[n++] = '/';
    for (const char* p = listed; *p != '\0'; ++p) out[n++] = *p;
  } else {
    // Source and target cannot overlap: n still equals first, so the copy begins right where the
    // first name ends. Either way the output holds exactly two names, and a reader can count on
    // pairs.
    std::memcpy(out + n, out, first);
    n += first;
  }
  return n;
}

namespace {

// The codes of a set in the order they are given: first those that stand
// for themselves in a string (one byte of output each), those that need
// an escape last.
constexpr bool EscapedInString(int code) {
  // Parentheses and the backslash have a meaning of their own inside a PostScript string; control
  // codes and 127 are treated like them. Codes from 128 up count as plain bytes.
  return code < 32 || code == 127 || code == '(' || code == ')' || code == '\\';
}
// Maps a running number from 0 to 254 to the code given out at that point, so that the earliest
// characters of a set get the cheapest codes. Code 0 is left out, because a slot of 0 means that
// none was given.
struct NamedCodeOrder {
  uint8_t codes[255] = {};
  constexpr NamedCodeOrder() {
    int n = 0;
    // The four loops together must yield each code from 1 to 255 once: 96 here, 32 from 0x80, 91
    // printable ASCII codes and 36 in the last loop make 255.
    for (int code = 0xA0; code <= 0xFF; ++code) codes[n++] = static_cast<uint8_t>(code);
    for (int code = 0x80; code < 0xA0; ++code) codes[n++] = static_cast<uint8_t>(code);
    for (int code = 33; code < 0x80; ++code)
      if (!EscapedInString(code)) codes[n++] = static_cast<uint8_t>(code);
    // Space needs no escape, but the loop before starts at 33, so it is taken up here, between 31
    // and the left parenthesis.
    for (int code = 1; code < 0x80; ++code)
      if (EscapedInString(code) || code == ' ') codes[n++] = static_cast<uint8_t>(code);
  }
};
constexpr NamedCodeOrder kNamedCodeOrder;
// The array starts out zeroed, so a last element other than 0 shows that all 255 places were
// filled. One code too many would already fail as a write out of bounds in a constant expression.
static_assert(kNamedCodeOrder.codes[254] != 0);

}  // namespace

// Looks for an earlier slot before it tests for room, so a character keeps its slot even after the
// sets are full. A slot holds the set in its high byte and the code in its low byte. The first
// character gets 0xA0, the 255th gets 127, and the 256th opens set 1 with 256 + 0xA0 = 416.
uint16_t NamedGlyphSlot(NamedGlyphSlots& slots, char32_t c) {
  uint16_t* bmp = nullptr;
  if (c <= 0xFFFF) {
    // The table of 65536 entries, 128 KiB, is made only when a first character up to U+FFFF
    // arrives. Zero marks a character without a slot.
    if (slots.ofBmp.empty()) slots.ofBmp.assign(0x10000, 0);
    // Kept so that the new slot can be stored below without a second lookup. It stays valid
    // because nothing in between resizes ofBmp.
    bmp = &slots.ofBmp[c];
    if (*bmp != 0) return *bmp;
  } else {
    // Characters above U+FFFF are kept in a plain list and searched from the front, so each lookup
    // takes longer as more different ones are used.
    for (const auto& [other, slot] : slots.ofOther)
      if (other == c) return slot;
  }
  // Each set offers 255 codes, not 256, since code 0 is never given out. On a full house nothing
  // is recorded, and the same character gets 0 again on the next call.
  if (slots.assigned >= NamedGlyphSlots::kSets * 255) return 0;
  const int set = slots.assigned / 255;
  // The code is never 0, so the slot is not 0 even in set 0. The cast to 16 bits holds as long as
  // kSets is at most 256.
  const uint16_t slot =
      static_cast<uint16_t>(set * 256 + kNamedCodeOrder.codes[slots.assigned % 255]);
  ++slots.assigned;
  // Grows by whole sets, because codes within a set do not come in ascending order: the first is
  // 0xA0 and lower ones follow later. The entry at code 0 of each set stays unused.
  if (slots.names.size() <= slot) slots.names.resize(static_cast<std::size_t>(set + 1) * 256);
  char names[kGlyphNamePairMax];
  // The length is passed along because the buffer has no terminating zero.
  slots.names[slot].assign(names, GlyphNamePair(c, names));
  if (bmp != nullptr)
    *bmp = slot;
  else
    slots.ofOther.emplace_back(c, slot);
  return slot;
}

// Reverses the mapping of FindGlyph for velm's own font: code 0x22 gives 0x2500 + 2 and so
// "uni2502". The name comes without a slash, unlike those of GlyphNamePair.
std::string OwnGlyphName(uint8_t code) {
  char32_t c = 0;
  if (code >= kBoxDrawingFirst && code < kBoxDrawingFirst + 0xA0) {
    c = 0x2500 + (code - kBoxDrawingFirst);
  } else if (code == kBlackSquareCode) {
    c = 0x25A0;
  } else if (code == kSubstituteCode) {
    c = 0xFFFD;
  } else if (code == kWideSubstituteCode) {
    // Both widths of the substitute share the name "uniFFFD", so extracted text shows the same
    // character for either and the width is lost.
    c = 0xFFFD;
  } else {
    // An empty name marks the codes below 0x20 and above 0xC2, so a caller has to check for it
    // before writing a glyph name.
    return {};
  }
  char name[16];
  std::snprintf(name, sizeof name, "uni%04X", static_cast<unsigned>(c));
  return name;
}

}  // namespace velm
