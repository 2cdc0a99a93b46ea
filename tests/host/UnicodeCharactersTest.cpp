// Characters beyond the page's font, printed by the built binary: text
// saved as UTF-16 or UTF-32 is read as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class UnicodeCharacters : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  }
  std::string ExtractPostScript(const std::string& ps) {
    HostRunResult gs = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                   "-sDEVICE=txtwrite", "-sOutputFile=-", dir.File(ps)},
                                  "");
    EXPECT_EQ(gs.exitCode, 0) << gs.err;
    EXPECT_FALSE(Contains(gs.err, "Error")) << gs.err;
    return gs.out;
  }
  TempDir dir;
};

std::string Utf16(const std::u16string& s, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string Utf32(const std::u32string& s, bool bigEndian) {
  std::string out = bigEndian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
  for (char32_t u : s)
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      out.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
  return out;
}

// What Notepad saves as "Unicode" (and its kin) prints as its characters,
// line ends and all, from a file and from standard input, with no
// substitute where the page's font has every character.
TEST_F(UnicodeCharacters, Utf16AndUtf32TextIsPrinted) {
  const std::u16string text16 = u"Caf\u00e9 \u201cquoted\u201d \u20ac 12\r\nsecond line\r\n";
  const std::u32string text32 = U"Caf\u00e9 \u201cquoted\u201d \u20ac 12\r\nsecond line\r\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"le16.txt", Utf16(text16, false)},
      {"be16.txt", Utf16(text16, true)},
      {"le32.txt", Utf32(text32, false)},
      {"be32.txt", Utf32(text32, true)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    dir.Write(name, bytes);
    HostRunResult r = RunVelmBinary({"/N:1", "/O:out.ps", name}, dir.path(), "", kPlainEnvironment);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(Contains(r.err, "binary")) << r.err;
    EXPECT_FALSE(Contains(r.err, "substituted")) << r.err;
    EXPECT_TRUE(Contains(r.err, "UTF-8")) << r.err;
    const std::string extracted = ExtractPostScript("out.ps");
    EXPECT_TRUE(Contains(extracted, "Caf\u00e9 \u201cquoted\u201d \u20ac 12")) << extracted;
    EXPECT_TRUE(Contains(extracted, "second line")) << extracted;
  }
  HostRunResult piped =
      RunVelmBinary({"/N:1", "/O:piped.ps"}, dir.path(), Utf16(text16, false), kPlainEnvironment);
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_TRUE(Contains(ExtractPostScript("piped.ps"), "second line"));
}

}  // namespace
}  // namespace velm::test
