// /CLone on the host: the built binary patches a copy of itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

constexpr const char* kCloned = "VELM successfully cloned; no files processed.";
constexpr const char* kCannotClone =
    "VELM: Could not clone VELM.EXE; must be in current directory.";

struct stat Stat(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// Sixteen text pages, one per form feed.
std::string SixteenPages() {
  std::string text;
  for (int i = 1; i <= 16; ++i) text += "page " + std::to_string(i) + "\n\f";
  return text;
}

class CloneHost : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    binary = dir.File("velm");
    std::filesystem::copy_file(VelmBinary(), binary);
    chmod(binary.c_str(), 0750);
    // A time stamp well in the past, to see that it is kept.
    timespec times[2] = {{981'190'800, 0}, {981'190'800, 0}};
    utimensat(AT_FDCWD, binary.c_str(), times, 0);
    original = dir.Read("velm");
    dir.Write("pages.txt", SixteenPages());
  }

  HostRunResult RunCopy(const std::vector<std::string>& args) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, dir.path());
  }

  TempDir dir;
  std::string binary;
  std::string original;
};

TEST_F(CloneHost, ClonedSettingsBecomeTheDefaultsOfTheCopy) {
  // The unpatched binary prints 4 up with drop shadow and box.
  auto before = RunCopy({"/O:before.ps", "pages.txt"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  std::string ps = dir.Read("before.ps");
  EXPECT_EQ(Count(ps, "%%Page: "), 4u);
  EXPECT_EQ(Count(ps, "closepath 0 setgray fill grestore"), 16u);
  EXPECT_EQ(Count(ps, "1 setlinewidth stroke grestore"), 16u);

  const struct stat was = Stat(binary);
  auto clone = RunCopy({"/N:8", "/BORder:NONE", "/CLone", "pages.txt"});
  ASSERT_EQ(clone.exitCode, 0) << clone.err;
  EXPECT_NE(clone.err.find(std::string(kCloned) + "\n"), std::string::npos) << clone.err;
  EXPECT_EQ(clone.err.find("1 file processed."), std::string::npos);

  const struct stat now = Stat(binary);
  EXPECT_EQ(now.st_size, was.st_size);
  EXPECT_EQ(now.st_mode, was.st_mode);
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  std::string patched = dir.Read("velm");
  EXPECT_NE(patched, original);
  // Nothing else of the folder changed: no copy was left behind.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // velm, pages.txt, before.ps

  // The next run without layout switches prints 8 up without borders, and
  // does not clone again.
  auto after = RunCopy({"/O:after.ps", "pages.txt"});
  ASSERT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.err.find(kCloned), std::string::npos);
  EXPECT_NE(after.err.find("1 file processed."), std::string::npos) << after.err;
  ps = dir.Read("after.ps");
  EXPECT_EQ(Count(ps, "%%Page: "), 2u);
  EXPECT_EQ(Count(ps, "setgray fill grestore"), 0u);
  EXPECT_EQ(Count(ps, "1 setlinewidth stroke grestore"), 0u);
  EXPECT_EQ(dir.Read("velm"), patched);
  if (HaveProgram("gs")) {
    auto g = RenderWithGhostscript(dir.File("after.ps"));
    EXPECT_TRUE(g.ok) << g.messages;
    EXPECT_EQ(g.pages, 2);
  }

  // Cloning again finds the rewritten block: back to 4 up.
  auto again = RunCopy({"/N:4", "/CLone"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  auto four = RunCopy({"/O:four.ps", "pages.txt"});
  ASSERT_EQ(four.exitCode, 0) << four.err;
  EXPECT_EQ(Count(dir.Read("four.ps"), "%%Page: "), 4u);
  EXPECT_EQ(Stat(binary).st_size, was.st_size);
}

TEST_F(CloneHost, ReadOnlyBinaryStaysReadOnly) {
  chmod(binary.c_str(), 0550);
  auto clone = RunCopy({"/N:2", "/CLone"});
  ASSERT_EQ(clone.exitCode, 0) << clone.err;
  EXPECT_EQ(Stat(binary).st_mode & 07777, 0550u);
  EXPECT_NE(dir.Read("velm"), original);
}

// Runs the binary as the unprivileged user 65534 (root ignores folder
// permissions), a member of the groups given. Returns false when the switch
// of user is not allowed here.
bool RunAsNobody(const std::string& binary, const std::vector<std::string>& args,
                 const std::string& directory, HostRunResult& result,
                 const std::vector<gid_t>& groups = {}) {
  int err[2];
  if (pipe(err) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    if (setgroups(groups.size(), groups.data()) != 0 && errno != EPERM) _exit(125);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    if (chdir(directory.c_str()) != 0) _exit(124);
    unsetenv("VELM");
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) return false;
  result.exitCode = WEXITSTATUS(status);
  result.err = text;
  return true;
}

TEST_F(CloneHost, FolderWithoutWriteAccessLeavesTheBinaryUnchanged) {
  const struct stat was = Stat(binary);
  HostRunResult r;
  chmod(dir.path().c_str(), 0555);
  if (geteuid() == 0) {
    // The user owns the binary but not the folder.
    if (chown(binary.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot hand the file over";
    chmod(binary.c_str(), 0750 | 0005);
    if (!RunAsNobody(binary, {"/N:8", "/CLone"}, dir.path(), r)) {
      GTEST_SKIP() << "running as root and cannot drop privileges";
    }
  } else {
    r = RunCopy({"/N:8", "/CLone"});
  }
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(std::string(kCannotClone) + "\a\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kCloned), std::string::npos);
  EXPECT_EQ(dir.Read("velm"), original);
  const struct stat now = Stat(binary);
  EXPECT_EQ(now.st_size, was.st_size);
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // velm and pages.txt: no copy left behind
}

TEST_F(CloneHost, GroupMemberCannotMakeASharedBinaryTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the binary to another owner";
  // Owned by root, writable by its group, in a folder the group may write.
  constexpr gid_t kGroup = 54321;
  if (chown(binary.c_str(), 0, kGroup) != 0 || chown(dir.path().c_str(), 0, kGroup) != 0)
    GTEST_SKIP() << "cannot hand the files to the group";
  chmod(binary.c_str(), 0775);
  chmod(dir.path().c_str(), 0775);
  HostRunResult r;
  if (!RunAsNobody(binary, {"/N:8", "/CLone"}, dir.path(), r, {kGroup}))
    GTEST_SKIP() << "running as root and cannot drop privileges";
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(std::string(kCannotClone) + "\a\n"), std::string::npos) << r.err;
  const struct stat now = Stat(binary);
  EXPECT_EQ(now.st_uid, 0u);
  EXPECT_EQ(now.st_gid, kGroup);
  EXPECT_EQ(now.st_mode & 07777, 0775u);
  EXPECT_EQ(dir.Read("velm"), original);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"pages.txt", "velm"}));
}

}  // namespace
}  // namespace velm::test
