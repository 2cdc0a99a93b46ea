// An input that is the output file is never read nor emptied, however it is
// spelled: named explicitly the run is refused before the output is touched;
// matched by a wildcard it is passed over. The built binary on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// Checks how velm treats a run whose output file is also among its inputs. SetUp gives one text
// file three names in a temporary folder, and the tests then name it directly, catch it with a
// wildcard, or use a device on both sides. The contents below are the yardstick: after a refused
// run the file must still hold exactly this text.
const std::string kText = "a line of the user's own text\nand another\n";

class InputIsOutput : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    dir.Write("a.txt", kText);
    dir.Write("other.txt", "other\n");
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a.txt", dir.File("link.txt").c_str()), 0);
    // A hard link is a second name for the same inode, so comparing resolved paths cannot reveal
    // it; the file's identity has to be compared.
    ASSERT_EQ(link(dir.File("a.txt").c_str(), dir.File("hard.txt").c_str()), 0);
  }
  TempDir dir;
};

TEST_F(InputIsOutput, ExplicitSpellingsAreRefusedAndTheFileKept) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool stdinFromTheFile;
  };
  const Case cases[] = {
      {"the same name", {"/O:a.txt", "a.txt"}, false},
      {"an absolute path", {"/O:a.txt", dir.File("a.txt")}, false},
      {"a path through ..", {"/O:a.txt", "sub/../a.txt"}, false},
      {"a symbolic link", {"/O:a.txt", "link.txt"}, false},
      {"a hard link", {"/O:a.txt", "hard.txt"}, false},
      {"the output named through a link", {"/O:link.txt", "other.txt", "a.txt"}, false},
      {"standard input redirected from it", {"/O:a.txt", "STDIN"}, true},
      {"the prologue file", {"/O:a.txt", "/PRologue:a.txt", "other.txt"}, false},
  };
  // One listing serves all the cases, because each must leave the folder as it found it; a
  // leftover file from one case would also fail the ones after it.
  const std::vector<std::string> before = Listing(dir.path());
  for (const Case& c : cases) {
    // Here the file reaches velm as an open descriptor, so the command line holds no name that
    // could be compared with the output.
    int in = c.stdinFromTheFile ? open(dir.File("a.txt").c_str(), O_RDONLY) : -1;
    std::vector<std::string> argv{VelmBinary()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProgramWith(argv, dir.path(), in, false);
    if (in >= 0) close(in);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("is the output file: "), std::string::npos) << c.what << "\n" << r.err;
    // The closing count must be missing too, which shows that the run stopped instead of skipping
    // the file and carrying on.
    EXPECT_EQ(r.err.find("processed."), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(dir.Read("a.txt"), kText) << c.what;
    EXPECT_EQ(Listing(dir.path()), before) << c.what;
  }
}

TEST_F(InputIsOutput, WildcardMatchIsPassedOver) {
  dir.Write("one.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%Trailer\n");
  dir.Write("two.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n");
  const std::vector<std::string> env{"SOURCE_DATE_EPOCH=762512707"};
  auto first = RunVelmBinary({"/O:all.ps", "*.ps"}, dir.path(), "", env);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("2 files processed."), std::string::npos) << first.err;
  const std::string document = dir.Read("all.ps");
  // Run again, the document of the first run now matches the wildcard.
  auto second = RunVelmBinary({"/O:all.ps", "*.ps"}, dir.path(), "", env);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.err.find("2 files processed."), std::string::npos) << second.err;
  // The bytes can only be equal because both runs take their creation date from the same
  // SOURCE_DATE_EPOCH. Had the old all.ps been taken in, the count above would be 3 files.
  EXPECT_EQ(dir.Read("all.ps"), document);
  if (HaveProgram("gs")) {
    auto g = RenderWithGhostscript(dir.File("all.ps"));
    EXPECT_TRUE(g.ok) << g.messages;
  }
  // Every name of the text file is passed over; the output replaces it.
  auto text = RunVelmBinary({"/O:a.txt", "*.txt"}, dir.path());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  // The wildcard matches four names: a.txt, hard.txt, link.txt and other.txt. The first three are
  // the output file, which leaves 1.
  EXPECT_NE(text.err.find("1 file processed."), std::string::npos) << text.err;
  EXPECT_NE(dir.Read("a.txt").find("(other) show"), std::string::npos);
}

TEST_F(InputIsOutput, DevicesAreNotOneFile) {
  auto r = RunVelmBinary({"/O:/dev/null", "/dev/null"}, dir.path());
  // Read, not refused as the output; being empty it prints nothing.
  EXPECT_EQ(r.err.find("is the output file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("velm: nothing to print: /dev/null."), std::string::npos) << r.err;
  EXPECT_EQ(r.exitCode, 1) << r.err;
}

}  // namespace
}  // namespace velm::test
