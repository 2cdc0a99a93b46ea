// The built velm binary on real files, its output rendered by Ghostscript.
#include <gtest/gtest.h>

#include "support/HostRun.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

// Googletest builds a fresh fixture for each test, so file names such as out.ps and a.txt can
// recur without one test seeing another's output.
class HostBinary : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies start the binary without
    // checking for it again.
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
  }
  TempDir dir;
};

TEST_F(HostBinary, SampleTextRendersInGhostscript) {
  // Checked here and not in SetUp, because the other tests read velm's output as text and can run
  // without Ghostscript.
  if (!HaveProgram("gs")) GTEST_SKIP() << "Ghostscript missing";
  std::string sample = std::string(VELM_SOURCE_DIR) + "/samples/sample.txt";
  auto r = RunVelmBinary({"/O:out.ps", sample}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("1 file processed."), std::string::npos) << r.err;
  auto g = RenderWithGhostscript(dir.File("out.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
  EXPECT_EQ(g.pages, 1);  // the sample's four pages fit one sheet 4 up
}

TEST_F(HostBinary, LastCharacterWithoutLineEndIsKept) {
  dir.Write("a.txt", "first line\nlast line");
  auto r = RunVelmBinary({"/O:out.ps", "a.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(dir.Read("out.ps").find("(last line) show"), std::string::npos);
}

TEST_F(HostBinary, PipedStandardInputIsOneFile) {
  auto r = RunVelmBinary({"/O:out.ps", "STDIN"}, dir.path(), "hi\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("1 file processed."), std::string::npos) << r.err;
  EXPECT_NE(dir.Read("out.ps").find("(hi) show"), std::string::npos);
}

// Without arguments at a terminal nothing is waited for: the banner and
// the usage line. (Piped, standard input would be printed.)
TEST_F(HostBinary, NoArgumentsAtATerminalShowBannerAndUsage) {
  TerminalRun t({VelmBinary()}, dir.path());
  ASSERT_TRUE(t.started());
  EXPECT_EQ(t.Wait(), 1);
  // Position 0 means the banner must be the very first thing on the terminal.
  EXPECT_EQ(t.console().find("VELM v2.10. "), 0u) << t.console();
  EXPECT_NE(t.console().find("\nUsage: velm [switches] FILE...; velm --help"), std::string::npos)
      << t.console();
}

TEST_F(HostBinary, SourceDateEpochMakesTheOutputReproducible) {
  dir.Write("a.txt", "same\n");
  std::vector<std::string> env{"SOURCE_DATE_EPOCH=762512707"};
  auto r1 = RunVelmBinary({"/O:one.ps", "a.txt"}, dir.path(), "", env);
  // The two runs differ only in the output name, so equal bytes also show that this name does not
  // get into the document.
  auto r2 = RunVelmBinary({"/O:two.ps", "a.txt"}, dir.path(), "", env);
  ASSERT_EQ(r1.exitCode, 0) << r1.err;
  ASSERT_EQ(r2.exitCode, 0) << r2.err;
  std::string one = dir.Read("one.ps");
  EXPECT_EQ(one, dir.Read("two.ps"));
  // 762512707 seconds since 1970 is Tuesday 1 March 1994, 09:05:07 UTC.
  EXPECT_NE(one.find("%%CreationDate: Tuesday, March 01, 1994  09:05:07\r\n"), std::string::npos);
}

TEST_F(HostBinary, OutputOnAFullDevice) {
  dir.Write("a.txt", "x\n");
  // On Linux every write to /dev/full fails with ENOSPC, which gives a full disk without filling
  // one.
  auto r = RunVelmBinary({"/O:/dev/full", "a.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  // The destination and the system's reason, without the usage lines.
  EXPECT_NE(r.err.find("velm: Disk full: /dev/full (No space left on device).\a\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
}

TEST_F(HostBinary, EachFileLeavesOneProgressLineOnStandardError) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\n";
  dir.Write("a.txt", many);
  dir.Write("b.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Trailer\n");
  // PAPERSIZE is set so that the A4 expected in the last message does not depend on the machine's
  // own paper setting.
  auto r = RunVelmBinary({"/O:out.ps", "a.txt", "b.ps"}, dir.path(), "", {"PAPERSIZE=a4"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Written to a log, the rewritten progress line stands once, in its last
  // state.
  const std::string a = dir.File("a.txt"), b = dir.File("b.ps");
  // The first line is copied from the actual output, so its wording is not checked here;
  // everything after it must match exactly. The 13 sides come from 46 text pages 4 up, which take
  // 12 sides with two places left free, and the two PostScript pages, which start a side of their
  // own.
  std::string expected = r.err.substr(0, r.err.find('\n') + 1) + "\n" + a +
                         " (ASCII) ... VPage: 46; Line: 3000\n" + b +
                         " (PS) ... VPage: 2 of 2\n2 files processed.\n"
                         "PostScript written to out.ps (13 sheet sides, A4)\n";
  EXPECT_EQ(r.err, expected);
}

TEST_F(HostBinary, OutputToStandardOutput) {
  dir.Write("a.txt", "to stdout\n");
  auto r = RunVelmBinary({"/O:CON", "a.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Progress messages go to standard error, so the document's header must be the first bytes on
  // standard output.
  EXPECT_TRUE(r.out.starts_with("%!PS-Adobe-2.0\r\n")) << r.out.substr(0, 20);
  EXPECT_NE(r.out.find("(to stdout) show"), std::string::npos);
}

}  // namespace
}  // namespace velm::test
