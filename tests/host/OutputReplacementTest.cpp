// A disk file named by /Output is replaced only by a run that succeeds: a
// failed or interrupted run keeps the old destination byte for byte and
// leaves nothing beside it. The built binary on real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

const std::string kOld = "%!PS-Adobe-3.0\n% the document of an earlier run, to be kept\n";

std::string SomePages(int lines) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + " of the input\n";
  return text;
}

class OutputReplacement : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    dir.Write("out.ps", kOld);
    dir.Write("plain.txt", SomePages(200));
    dir.Write("good.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%Trailer\n");
  }
  TempDir dir;
};

TEST_F(OutputReplacement, FailedRunKeepsTheOldDestination) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"a later file is not PostScript under /Mode:PS",
       {"/Mode:PS", "/O:out.ps", "good.ps", "plain.txt"},
       "velm: PostScript page boundaries not recognized."},
      {"the prologue file is missing",
       {"/PRologue:missing.ps", "/O:out.ps", "plain.txt"},
       "velm: Could not open: "},
      // One argument: the shell passed the blank on.
      {"a font name that is no PostScript name",
       {"/FOnt:Courier Bold", "/O:out.ps", "plain.txt"},
       "velm: Invalid value on /FONT."},
  };
  for (const Case& c : cases) {
    auto r = RunVelmBinary(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(dir.Read("out.ps"), kOld) << c.what;
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"good.ps", "out.ps", "plain.txt"}))
        << c.what;
  }
}

TEST_F(OutputReplacement, SuccessfulRunReplacesTheDestinationKeepingItsMode) {
  chmod(dir.File("out.ps").c_str(), 0640);
  ASSERT_EQ(symlink("out.ps", dir.File("link.ps").c_str()), 0);
  auto r = RunVelmBinary({"/O:link.ps", "plain.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The link is kept; the file it names holds the new document.
  struct stat st {};
  ASSERT_EQ(lstat(dir.File("link.ps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::string ps = dir.Read("out.ps");
  EXPECT_EQ(ps.substr(0, 16), "%!PS-Adobe-2.0\r\n");
  EXPECT_TRUE(ps.ends_with("%%Pages: 1\r\n"));
  ASSERT_EQ(stat(dir.File("out.ps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(dir.path()),
            (std::vector<std::string>{"good.ps", "link.ps", "out.ps", "plain.txt"}));
  if (HaveProgram("gs")) {
    auto g = RenderWithGhostscript(dir.File("out.ps"));
    EXPECT_TRUE(g.ok) << g.messages;
  }

  // A new destination gets the mode of any new file there.
  r = RunVelmBinary({"/O:new.ps", "plain.txt"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(dir.File("new.ps").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
}

TEST_F(OutputReplacement, FullFileSystemKeepsTheOldDestination) {
  SmallFileSystem full(dir.File("full"), "256k");
  if (!full.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  dir.Write("full/out.ps", kOld);
  dir.Write("big.txt", SomePages(40000));
  auto r = RunVelmBinary({"/O:full/out.ps", "big.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("velm: Disk full: full/out.ps (No space left on device).\a"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.Read("full/out.ps"), kOld);
  EXPECT_EQ(Listing(dir.File("full")), std::vector<std::string>{"out.ps"});
}

TEST_F(OutputReplacement, TerminationSignalRemovesTheUnfinishedDocument) {
  struct Case {
    int sig;
    int exitCode;  // -1: ended by the signal itself
  };
  for (Case c : {Case{SIGTERM, 128 + SIGTERM}, Case{SIGHUP, 128 + SIGHUP}, Case{SIGINT, -1}}) {
    // Standard input held open: the run waits for it with the document begun.
    BackgroundRun run({VelmBinary(), "/O:out.ps", "plain.txt", "STDIN"}, dir.path());
    ASSERT_TRUE(run.started());
    // The document has begun beside the destination, as a file without a name.
    ASSERT_TRUE(WaitForUnnamedFiles(run.pid(), dir.path(), 1)) << strsignal(c.sig);
    run.Signal(c.sig);
    int status = run.Wait();
    if (c.exitCode < 0) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << strsignal(c.sig);
    } else {
      EXPECT_TRUE(WIFEXITED(status)) << strsignal(c.sig);
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << strsignal(c.sig);
    }
    EXPECT_EQ(dir.Read("out.ps"), kOld) << strsignal(c.sig);
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"good.ps", "out.ps", "plain.txt"}))
        << strsignal(c.sig);
  }
}

// The runs of a user who may write the destination but not replace it:
// the folder takes no new file, or the file is another user's. Root passes
// every permission test, so the run is made by user 65534.
class OutputNotReplaceable : public OutputReplacement {
 protected:
  static constexpr uid_t kUser = 65534;
  void SetUp() override {
    OutputReplacement::SetUp();
    if (IsSkipped()) return;
    if (geteuid() != 0 || !HaveProgram("setpriv")) GTEST_SKIP() << "needs root and setpriv";
    chmod(dir.path().c_str(), 0755);
    chmod(temporary.path().c_str(), 0700);
    ASSERT_EQ(chown(temporary.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
  }
  struct Owners {
    const char* what;
    uid_t folderOwner;
    uid_t fileOwner;
    mode_t fileMode;
  };
  // Makes out/out.ps hold kOld, owned as the case says.
  void Prepare(const Owners& c) {
    dir.Write("out/out.ps", kOld);
    ASSERT_EQ(chown(dir.File("out").c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chown(dir.File("out/out.ps").c_str(), c.fileOwner, c.fileOwner), 0);
    ASSERT_EQ(chmod(dir.File("out/out.ps").c_str(), c.fileMode), 0);
    struct stat st {};
    ASSERT_EQ(stat(dir.File("out/out.ps").c_str(), &st), 0);
    inode = st.st_ino;
  }
  std::vector<std::string> AsUser(std::vector<std::string> args) const {
    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  VelmBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  std::vector<std::string> Env() const {
    return {"TMPDIR=" + temporary.path(), "SOURCE_DATE_EPOCH=1700000000"};
  }
  // The destination is the same file as before, with its owner and mode,
  // and nothing is left beside it or in the temporary folder.
  void ExpectSameFileAndNothingLeft(const Owners& c) {
    struct stat st {};
    ASSERT_EQ(stat(dir.File("out/out.ps").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_uid, c.fileOwner);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    EXPECT_EQ(Listing(dir.File("out")), std::vector<std::string>{"out.ps"});
    EXPECT_TRUE(Listing(temporary.path()).empty());
  }
  static constexpr Owners kCases[] = {
      {"the folder takes no new file", 0, kUser, 0644},
      {"the file is another user's", kUser, 0, 0666},
  };
  TempDir temporary;
  ino_t inode = 0;
};

TEST_F(OutputNotReplaceable, FailedRunKeepsTheOldDestination) {
  for (const Owners& c : kCases) {
    SCOPED_TRACE(c.what);
    Prepare(c);
    // The PostScript file is printed, then the text ends the run.
    auto r = RunProgram(AsUser({"/Mode:PS", "/O:out/out.ps", "good.ps", "plain.txt"}), dir.path(),
                        "", Env());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("velm: PostScript page boundaries not recognized."), std::string::npos)
        << r.err;
    EXPECT_EQ(dir.Read("out/out.ps"), kOld);
    ExpectSameFileAndNothingLeft(c);
  }
}

TEST_F(OutputNotReplaceable, TerminationSignalKeepsTheOldDestination) {
  for (const Owners& c : kCases) {
    SCOPED_TRACE(c.what);
    Prepare(c);
    BackgroundRun run(AsUser({"/O:out/out.ps", "plain.txt", "STDIN"}), dir.path(), Env());
    ASSERT_TRUE(run.started());
    // The document is begun in the temporary folder, as a file without a
    // name (standard input, held open, gets its copy only when its first
    // block has come).
    ASSERT_TRUE(WaitForUnnamedFiles(run.pid(), temporary.path(), 1));
    run.Signal(SIGTERM);
    int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << run.Errors();
    EXPECT_EQ(dir.Read("out/out.ps"), kOld);
    ExpectSameFileAndNothingLeft(c);
  }
}

// Copies over one file are taken one at a time (an exclusive lock for the
// copy): 20 runs at once, each of its own document, leave exactly one of
// the documents whole.
TEST_F(OutputNotReplaceable, ParallelCopiesLeaveOneWholeDocument) {
  constexpr int kRuns = 20;
  std::vector<std::string> documents;
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = "in" + std::to_string(i) + ".txt";
    // Large enough that a copy takes a while.
    std::string text;
    for (int line = 1; line <= 30000 + i; ++line)
      text += "run " + std::to_string(i) + ", line " + std::to_string(line) + " of its input\n";
    dir.Write(name, text);
    ASSERT_EQ(chmod(dir.File(name).c_str(), 0644), 0);
    const std::string fresh = "fresh" + std::to_string(i) + ".ps";
    auto r = RunVelmBinary({"/O:" + fresh, name}, dir.path(), "", Env());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    documents.push_back(dir.Read(fresh));
    unlink(dir.File(fresh).c_str());
  }
  for (const Owners& c : kCases) {
    // A few rounds: without the lock, runs that reach their copies together
    // mix them in most rounds, not in every one.
    for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(c.what + std::string(", round ") + std::to_string(round));
    Prepare(c);
    std::vector<std::unique_ptr<BackgroundRun>> runs;
    for (int i = 0; i < kRuns; ++i)
      runs.push_back(std::make_unique<BackgroundRun>(
          AsUser({"/O:out/out.ps", "in" + std::to_string(i) + ".txt"}), dir.path(), Env()));
    for (auto& run : runs) ASSERT_TRUE(run->started());
    for (auto& run : runs) run->CloseInput();
    for (auto& run : runs) {
      const int status = run->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run->Errors();
    }
    const std::string result = dir.Read("out/out.ps");
    int same = 0;
    for (const std::string& d : documents) same += d == result;
    EXPECT_EQ(same, 1) << "not one whole document (" << result.size() << " bytes)";
    ExpectSameFileAndNothingLeft(c);
    }
  }
}

TEST_F(OutputNotReplaceable, SuccessfulRunWritesTheWholeDocumentOverTheOldFile) {
  // Longer than the old file and then shorter: nothing of it may remain.
  for (int lines : {400, 2}) {
    for (const Owners& c : kCases) {
      SCOPED_TRACE(c.what + std::string(", lines ") + std::to_string(lines));
      Prepare(c);
      dir.Write("in.txt", SomePages(lines));
      auto r = RunProgram(AsUser({"/O:out/out.ps", "in.txt"}), dir.path(), "", Env());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      auto fresh = RunVelmBinary({"/O:fresh.ps", "in.txt"}, dir.path(), "", Env());
      ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
      EXPECT_TRUE(dir.Read("out/out.ps") == dir.Read("fresh.ps")) << "not the new document";
      ExpectSameFileAndNothingLeft(c);
      if (HaveProgram("gs")) {
        auto g = RenderWithGhostscript(dir.File("out/out.ps"));
        EXPECT_TRUE(g.ok) << g.messages;
      }
      unlink(dir.File("fresh.ps").c_str());
    }
  }
}

}  // namespace
}  // namespace velm::test
