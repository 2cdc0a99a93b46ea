// Text in the encodings people have, printed by the built binary and read
// back through Ghostscript's text extraction; and the clock's dates before
// 1980.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

class TextEncodingHost : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  TempDir dir;
};

TEST_F(TextEncodingHost, TheEpochIsAThursday) {
  dir.Write("a.txt", "x\n");
  auto r = RunVelmBinary({"/O:out.ps", "/PH:@Now:Doweek yyyy-mm-dd@", "a.txt"}, dir.path(), "",
                         {"SOURCE_DATE_EPOCH=0"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string ps = dir.Read("out.ps");
  EXPECT_NE(ps.find("%%CreationDate: Thursday, January 01, 1970  00:00:00\r\n"), std::string::npos);
  EXPECT_NE(ps.find("(Thursday 1970-01-01"), std::string::npos);
}

}  // namespace
}  // namespace velm::test
