// The host's Type 1 fonts for PDF output: fontconfig asked by family and
// style or by PostScript name, and the host reading a font's program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/FontConfigLibrary.h"
#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"

namespace velm {
namespace {

bool EndsWithOneOf(const std::vector<std::string>& files, const std::vector<std::string>& ends) {
  for (const std::string& f : files)
    for (const std::string& e : ends)
      if (f.ends_with(e)) return true;
  return false;
}

TEST(HostFonts, FontConfigFindsTheFreeCourier) {
  const FontConfigLibrary* fc = FontConfigLibrary::Get();
  if (fc == nullptr) GTEST_SKIP() << "libfontconfig1 missing";
  const std::vector<std::string> bold = fc->Type1Files("Nimbus Mono PS", "Bold");
  if (bold.empty()) GTEST_SKIP() << "fonts-urw-base35 missing";
  EXPECT_TRUE(EndsWithOneOf(bold, {"/NimbusMonoPS-Bold.t1", "/NimbusMonoPS-Bold.pfb"}));
  // Only Type 1 files, of that style alone.
  for (const std::string& f : bold) {
    EXPECT_EQ(f.find(".otf"), std::string::npos) << f;
    EXPECT_EQ(f.find("BoldItalic"), std::string::npos) << f;
  }
  EXPECT_TRUE(EndsWithOneOf(fc->Type1Files("", "NimbusMonoPS-Italic"),
                            {"/NimbusMonoPS-Italic.t1", "/NimbusMonoPS-Italic.pfb"}));
  EXPECT_TRUE(fc->Type1Files("No Such Family Anywhere", "Regular").empty());
  EXPECT_TRUE(fc->Type1Files("", "NoSuchFont-Anywhere").empty());
}

TEST(HostFonts, ProgramsReadByFaceOrName) {
  char name[] = "velm";
  char* argv[] = {name, nullptr};
  HostPlatformUnderTest host(1, argv, BuiltInConfigBlock(), DescribeSwitch);
  std::string program;
  if (!host.ReadSystemFont("Nimbus Mono PS", "Regular", "NimbusMonoPS-Regular", program))
    GTEST_SKIP() << "fonts-urw-base35 missing";
  EXPECT_NE(program.find("/FontName /NimbusMonoPS-Regular"), std::string::npos);
  EXPECT_TRUE(host.ReadSystemFont("", "", "NimbusMonoPS-BoldItalic", program));
  EXPECT_NE(program.find("/FontName /NimbusMonoPS-BoldItalic"), std::string::npos);
  // Nothing of a name no font has, nor of a name that is a path.
  EXPECT_FALSE(host.ReadSystemFont("", "", "NoSuchFont-Anywhere", program));
  EXPECT_TRUE(program.empty());
  EXPECT_FALSE(host.ReadSystemFont("", "", "../../../etc/passwd", program));
}

}  // namespace
}  // namespace velm
