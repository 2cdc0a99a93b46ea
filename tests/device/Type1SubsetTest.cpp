// Type 1 font programs taken apart and cut down: the three forms a font
// file comes in read alike, a subset keeps the glyphs asked for (the parts
// of an accented glyph with them) and its name, and reads back as a font.
#include "device/Type1Subset.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velm {
namespace {

std::string Encrypt(const std::string& plain, uint16_t r) {
  std::string out;
  for (char ch : plain) {
    const auto c = static_cast<uint8_t>(static_cast<uint8_t>(ch) ^ (r >> 8));
    out += static_cast<char>(c);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// A Type 1 number: one byte for -107..107, two up to 1131.
std::string Number(int v) {
  if (v >= -107 && v <= 107) return std::string(1, static_cast<char>(v + 139));
  if (v >= 108 && v <= 1131) {
    const int w = v - 108;
    return {static_cast<char>(247 + w / 256), static_cast<char>(w % 256)};
  }
  const int w = -v - 108;
  return {static_cast<char>(251 + w / 256), static_cast<char>(w % 256)};
}

// A glyph program: hsbw, the body, then endchar; encrypted with four
// leading bytes.
std::string CharString(int width, const std::string& body = "") {
  const std::string plain = std::string("\0\0\0\0", 4) + Number(0) + Number(width) + "\x0d" +
                            body + "\x0e";
  return Encrypt(plain, 4330);
}

struct Font {
  std::string clear, encrypted;
};

// A small font: .notdef, A, acute, Aacute built of the two (seac), B with
// a width of its own; one Subr.
Font SmallFont(const std::string& lead = "abcd") {
  Font f;
  f.clear =
      "%!PS-AdobeFont-1.0: Small-Test 1.0\n10 dict begin\n/FontInfo 2 dict dup begin\n"
      "/Notice (A (nested) string) readonly def\n/isFixedPitch false def\n"
      "/ItalicAngle -12.5 def\nend readonly def\n/FontName /Small-Test def\n"
      "/FontBBox {-20 -200 800 900} readonly def\n/Encoding StandardEncoding def\n"
      "currentdict end\ncurrentfile eexec";
  auto entry = [](const std::string& name, const std::string& program) {
    return "/" + name + " " + std::to_string(program.size()) + " RD " + program + " ND\n";
  };
  const std::string subr = Encrypt(std::string("\0\0\0\0\x0b", 5), 4330);
  // A Subr whose bytes hold "/CharStrings": it must be skipped as data.
  const std::string tricky = Encrypt(std::string("\0\0\0\0", 4), 4330) + "/CharStrings";
  std::string plain = lead +
                      "dup /Private 8 dict dup begin\n/RD {string currentfile exch readstring "
                      "pop} executeonly def\n/ND {noaccess def} executeonly def\n/NP {noaccess "
                      "put} executeonly def\n/StdVW [77] def\n/lenIV 4 def\n/Subrs 2 array\n"
                      "dup 0 " +
                      std::to_string(subr.size()) + " RD " + subr + " NP\ndup 1 " +
                      std::to_string(tricky.size()) + " RD " + tricky +
                      " NP\nND\n2 index /CharStrings 5 dict dup begin\n";
  plain += entry(".notdef", CharString(250));
  plain += entry("A", CharString(600));
  plain += entry("acute", CharString(333));
  // seac: asb adx ady bchar achar (65 A, 194 acute in StandardEncoding).
  plain += entry("Aacute", CharString(600, Number(0) + Number(0) + Number(0) + Number(65) +
                                               Number(194) + "\x0c\x06"));
  plain += entry("B", CharString(720));
  plain += "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
           "mark currentfile closefile\n";
  f.encrypted = Encrypt(plain, 55665);
  return f;
}

std::string Trailer() {
  std::string t;
  for (int i = 0; i < 8; ++i) t += std::string(64, '0') + "\n";
  return t + "cleartomark\n";
}

std::string Binary(const Font& f) { return f.clear + "\r" + f.encrypted + "\n" + Trailer(); }

std::string Hexadecimal(const Font& f) {
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < f.encrypted.size(); ++i) {
    const auto c = static_cast<uint8_t>(f.encrypted[i]);
    hex += digits[c >> 4];
    hex += digits[c & 15];
    if (i % 32 == 31) hex += '\n';
  }
  return f.clear + "\n" + hex + "\n" + Trailer();
}

std::string Segments(const Font& f) {
  auto segment = [](int type, const std::string& data) {
    std::string s = {'\x80', static_cast<char>(type)};
    for (int k = 0; k < 4; ++k) s += static_cast<char>((data.size() >> (8 * k)) & 0xFF);
    return s + data;
  };
  return segment(1, f.clear + "\r") + segment(2, f.encrypted) + segment(1, Trailer()) +
         std::string("\x80\x03", 2);
}

TEST(Type1Subset, EveryFormReadsAlike) {
  const Font small = SmallFont();
  struct Form {
    const char* what;
    std::string bytes;
  };
  for (const Form& form : {Form{"binary", Binary(small)}, Form{"hexadecimal", Hexadecimal(small)},
                           Form{"PFB segments", Segments(small)}}) {
    SCOPED_TRACE(form.what);
    Type1Font font;
    ASSERT_TRUE(font.Parse(form.bytes));
    EXPECT_EQ(font.FontName(), "Small-Test");
    for (const char* g : {".notdef", "A", "acute", "Aacute", "B"}) EXPECT_TRUE(font.Has(g)) << g;
    EXPECT_FALSE(font.Has("C"));
    EXPECT_EQ(font.Width("A"), 600);
    EXPECT_EQ(font.Width("acute"), 333);
    EXPECT_EQ(font.Width("B"), 720);
    EXPECT_EQ(font.Width("C"), -1);
    EXPECT_EQ(font.italicAngle, -12.5);
    EXPECT_FALSE(font.fixedPitch);
    EXPECT_EQ(font.stemV, 77);
    EXPECT_TRUE(font.standardEncoding);
    EXPECT_EQ(font.bbox[0], -20);
    EXPECT_EQ(font.bbox[3], 900);
  }
}

// The subset holds .notdef, the glyphs asked for and the parts of an
// accented one; under its new name it reads back as a font, its lengths
// those of its parts.
TEST(Type1Subset, SubsetKeepsWhatIsShown) {
  Type1Font font;
  ASSERT_TRUE(font.Parse(Binary(SmallFont())));
  const Type1Font::Program p = font.Subset({"Aacute"}, "ABCDEF+Small-Test");
  EXPECT_EQ(p.length1 + p.length2 + p.length3, p.data.size());
  EXPECT_NE(p.data.substr(0, p.length1).find("/FontName /ABCDEF+Small-Test def"),
            std::string::npos);
  EXPECT_EQ(p.data.substr(p.length1 + p.length2), Trailer());
  Type1Font subset;
  ASSERT_TRUE(subset.Parse(p.data));
  EXPECT_EQ(subset.FontName(), "ABCDEF+Small-Test");
  for (const char* g : {".notdef", "A", "acute", "Aacute"}) EXPECT_TRUE(subset.Has(g)) << g;
  EXPECT_FALSE(subset.Has("B"));
  EXPECT_EQ(subset.Width("Aacute"), 600);
  EXPECT_EQ(subset.stemV, 77);

  // Asked for nothing the font has: .notdef alone.
  const Type1Font::Program none = font.Subset({"C"}, "ABCDEF+Small-Test");
  Type1Font empty;
  ASSERT_TRUE(empty.Parse(none.data));
  EXPECT_TRUE(empty.Has(".notdef"));
  EXPECT_FALSE(empty.Has("A"));
}

std::string Decrypt(std::string_view in, uint16_t r) {
  std::string out;
  for (char ch : in) {
    const auto c = static_cast<uint8_t>(ch);
    out += static_cast<char>(c ^ (r >> 8));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// The private part of a subset, decrypted.
std::string PrivatePart(const Type1Font::Program& p) {
  return Decrypt(std::string_view(p.data).substr(p.length1, p.length2), 55665);
}

// A binary encrypted part whose last byte is a '0' (as URW's
// NimbusMonoPS-Italic's is) cannot be told from the zeros after it: the
// subset still ends its private part with "closefile" and a line end, which
// FreeType needs to find its end.
TEST(Type1Subset, PrivatePartEndsWithClosefileWhenItsLastByteLooksLikeTheZeros) {
  std::string lead = "abcd";
  Font font;
  for (int k = 0; k < 65536; ++k) {
    lead[0] = static_cast<char>(k & 0xFF);
    lead[1] = static_cast<char>(k >> 8);
    font = SmallFont(lead);
    if (font.encrypted.back() == '0') break;
  }
  ASSERT_EQ(font.encrypted.back(), '0');
  for (const std::string& bytes :
       {Binary(font), font.clear + "\r" + font.encrypted + Trailer()}) {
    Type1Font parsed;
    ASSERT_TRUE(parsed.Parse(bytes));
    const Type1Font::Program p = parsed.Subset({"A"}, "ABCDEF+Small-Test");
    const std::string plain = PrivatePart(p);
    EXPECT_TRUE(plain.ends_with("mark currentfile closefile\n")) << plain.substr(plain.size() - 30);
    Type1Font again;
    EXPECT_TRUE(again.Parse(p.data));
  }
}

TEST(Type1Subset, NotAFontIsRefused) {
  Type1Font font;
  for (std::string bytes : {std::string(), std::string("%!PS\nshowpage\n"),
                            std::string("currentfile eexec"), std::string("\x80\x01\xff\xff\xff\x7f", 6),
                            SmallFont().clear + "\r" + SmallFont().encrypted.substr(0, 40)})
    EXPECT_FALSE(font.Parse(bytes)) << bytes.size();
}

// The system's free Courier, as Debian installs it in two forms, where it
// is there: the same font, Cyrillic under its "afii" names.
TEST(Type1Subset, SystemCourierInBothForms) {
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string t1 = read("/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Regular.t1");
  const std::string pfb = read("/usr/share/fonts/X11/Type1/NimbusMonoPS-Regular.pfb");
  if (t1.empty() || pfb.empty()) GTEST_SKIP() << "fonts-urw-base35 missing";
  Type1Font a, b;
  ASSERT_TRUE(a.Parse(t1));
  ASSERT_TRUE(b.Parse(pfb));
  EXPECT_EQ(a.FontName(), "NimbusMonoPS-Regular");
  EXPECT_EQ(b.FontName(), a.FontName());
  EXPECT_TRUE(a.fixedPitch);
  for (const char* g : {"A", "afii10035", "alpha", "uni03A9"}) {
    EXPECT_TRUE(a.Has(g) && b.Has(g)) << g;
    EXPECT_EQ(a.Width(g), 600) << g;
  }
  EXPECT_FALSE(a.Has("Escyrillic"));
  const Type1Font::Program p = a.Subset({"A", "afii10035"}, "ABCDEF+NimbusMonoPS-Regular");
  Type1Font subset;
  ASSERT_TRUE(subset.Parse(p.data));
  EXPECT_TRUE(subset.Has("afii10035"));
  EXPECT_FALSE(subset.Has("B"));
  EXPECT_LT(p.data.size(), t1.size() / 4);
  EXPECT_TRUE(PrivatePart(p).ends_with("closefile\n"));

  // The italic face's encrypted part ends in a byte that reads as a '0'.
  const std::string italic = read("/usr/share/fonts/type1/urw-base35/NimbusMonoPS-Italic.t1");
  Type1Font i;
  ASSERT_TRUE(i.Parse(italic));
  EXPECT_TRUE(PrivatePart(i.Subset({"A"}, "ABCDEF+NimbusMonoPS-Italic")).ends_with(
      "mark currentfile closefile\n"));
}

}  // namespace
}  // namespace velm
