// /CLone on the host: the built binary patches a copy of itself.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/SwitchTable.h"
#include "support/HostRun.h"

namespace velm::test {
namespace {

constexpr const char* kCloned = "VELM successfully cloned; no files processed.";
constexpr const char* kCannotClone =
    "velm: Could not clone VELM.EXE; must be in current directory.";

struct stat Stat(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sixteen text pages, one per form feed.
std::string SixteenPages() {
  std::string text;
  for (int i = 1; i <= 16; ++i) text += "page " + std::to_string(i) + "\n\f";
  return text;
}

class CloneHost : public testing::Test {
 public:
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

  HostRunResult RunCopy(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, dir.path(), "", env);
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

// Runs the binary as another user, a member of the groups given, with the
// extra environment entries. Returns false when the switch of user is not
// allowed here.
bool RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::string& binary,
               const std::vector<std::string>& args, const std::string& directory,
               const std::vector<std::string>& env, HostRunResult& result) {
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
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(125);
    if (chdir(directory.c_str()) != 0) _exit(124);
    IsolateFromTheUsersSettings();
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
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

constexpr uid_t kNobody = 65534;

// Runs the binary as the unprivileged user 65534 (root ignores folder
// permissions) when root, else as the user running the tests.
bool RunAsOrdinaryUser(CloneHost& test, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, HostRunResult& result,
                       const std::vector<gid_t>& groups = {}) {
  if (geteuid() != 0) {
    result = test.RunCopy(args, env);
    return true;
  }
  return RunAsUser(kNobody, kNobody, groups, test.binary, args, test.dir.path(), env, result);
}

// A folder for a user's configuration, theirs to write.
std::string ConfigFolderFor(const TempDir& dir, const std::string& name, uid_t uid, gid_t gid) {
  std::string folder = dir.File(name);
  std::filesystem::create_directory(folder);
  if (geteuid() == 0 && chown(folder.c_str(), uid, gid) != 0) return {};
  return folder;
}

TEST_F(CloneHost, UserWhoCannotReplaceTheBinaryClonesIntoTheirOwnSettings) {
  const struct stat was = Stat(binary);
  TempDir config;
  chmod(config.path().c_str(), 0755);
  const std::string folder = ConfigFolderFor(config, "user", kNobody, kNobody);
  ASSERT_FALSE(folder.empty());
  if (geteuid() == 0) {
    // The user owns the binary but not the folder: the binary cannot be
    // replaced.
    if (chown(binary.c_str(), kNobody, kNobody) != 0) GTEST_SKIP() << "cannot hand the file over";
    chmod(binary.c_str(), 0750 | 0005);
  }
  chmod(dir.path().c_str(), 0555);
  HostRunResult r, nowhere;
  bool ran = RunAsOrdinaryUser(*this, {"/N:8", "/CLone"}, {"XDG_CONFIG_HOME=" + folder}, r) &&
             RunAsOrdinaryUser(*this, {"/N:4", "/CLone"}, {"XDG_CONFIG_HOME=/dev/null"}, nowhere);
  chmod(dir.path().c_str(), 0755);
  if (!ran) GTEST_SKIP() << "running as root and cannot drop privileges";

  const std::string stored = folder + "/velm/defaults";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("VELM successfully cloned into " + stored + "; no files processed.\n"),
            std::string::npos)
      << r.err;
  // The stored block and the block of the host's own switches.
  EXPECT_EQ(std::filesystem::file_size(stored), kConfigBlockSize + kHostBlockSize);
  // With nowhere to keep the block, the run fails and says where it tried.
  EXPECT_EQ(nowhere.exitCode, 1) << nowhere.err;
  EXPECT_NE(nowhere.err.find("velm: Could not clone into /dev/null/velm/defaults.\a\n"),
            std::string::npos)
      << nowhere.err;
  // The binary and its folder are as they were: no copy left behind.
  EXPECT_EQ(dir.Read("velm"), original);
  const struct stat now = Stat(binary);
  EXPECT_EQ(now.st_size, was.st_size);
  EXPECT_EQ(now.st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"pages.txt", "velm"}));

  // A user without a home folder (no account, HOME not set) has no
  // settings of their own: the message DOS gives.
  if (geteuid() == 0) {
    HostRunResult homeless;
    ASSERT_TRUE(RunAsUser(54399, 54399, {}, binary, {"/N:4", "/CLone"}, dir.path(),
                          {"XDG_CONFIG_HOME=", "HOME="}, homeless));
    EXPECT_EQ(homeless.exitCode, 1) << homeless.err;
    EXPECT_NE(homeless.err.find(std::string(kCannotClone) + "\a\n"), std::string::npos)
        << homeless.err;
    EXPECT_EQ(dir.Read("velm"), original);
  }
}

TEST_F(CloneHost, GroupMemberCannotMakeASharedBinaryTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the binary to another owner";
  // Owned by root, writable by its group, in a folder the group may write.
  constexpr gid_t kGroup = 54321;
  if (chown(binary.c_str(), 0, kGroup) != 0 || chown(dir.path().c_str(), 0, kGroup) != 0)
    GTEST_SKIP() << "cannot hand the files to the group";
  chmod(binary.c_str(), 0775);
  chmod(dir.path().c_str(), 0775);
  TempDir config;
  chmod(config.path().c_str(), 0755);
  const std::string folder = ConfigFolderFor(config, "user", kNobody, kNobody);
  HostRunResult r;
  if (!RunAsOrdinaryUser(*this, {"/N:8", "/CLone"}, {"XDG_CONFIG_HOME=" + folder}, r, {kGroup}))
    GTEST_SKIP() << "running as root and cannot drop privileges";
  chmod(dir.path().c_str(), 0755);
  // The member's defaults go to their own settings instead.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("VELM successfully cloned into " + folder + "/velm/defaults;"),
            std::string::npos)
      << r.err;
  const struct stat now = Stat(binary);
  EXPECT_EQ(now.st_uid, 0u);
  EXPECT_EQ(now.st_gid, kGroup);
  EXPECT_EQ(now.st_mode & 07777, 0775u);
  EXPECT_EQ(dir.Read("velm"), original);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"pages.txt", "velm"}));
}

// --- An installed binary, per-user defaults ---------------------------------

// Two throwaway accounts made with useradd for the test (root only), and a
// binary installed as a package installs it: owned by root, in a folder of
// root's.
class InstalledBinary : public testing::Test {
 protected:
  struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    std::string work;  // a folder of theirs to run in
  };

  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make accounts";
    if (!HaveProgram("useradd") || !HaveProgram("userdel")) GTEST_SKIP() << "useradd missing";
    chmod(root.path().c_str(), 0755);
    std::filesystem::create_directory(root.File("bin"));
    binary = root.File("bin/velm");
    std::filesystem::copy_file(VelmBinary(), binary);
    chmod(binary.c_str(), 0755);
    original = root.Read("bin/velm");
    for (const char* suffix : {"a", "b"}) {
      Account a;
      a.name = "velm-t" + std::to_string(getpid()) + suffix;
      a.home = root.File(std::string("home-") + suffix);
      a.work = a.home + "/work";
      HostRunResult made = RunProgram({"useradd", "--no-create-home", "--home-dir", a.home,
                                       "--shell", "/usr/sbin/nologin", "--user-group", a.name},
                                      "");
      if (made.exitCode != 0) GTEST_SKIP() << "useradd failed: " << made.err;
      accounts.push_back(a);  // removed again in TearDown, whatever happens next
      const passwd* pw = getpwnam(a.name.c_str());
      ASSERT_NE(pw, nullptr);
      a.uid = pw->pw_uid;
      a.gid = pw->pw_gid;
      accounts.back() = a;
      std::filesystem::create_directories(a.work);
      for (const std::string& f : {a.home, a.work}) ASSERT_EQ(chown(f.c_str(), a.uid, a.gid), 0);
      chmod(a.home.c_str(), 0700);
      std::ofstream(a.work + "/pages.txt") << SixteenPages();
    }
  }
  void TearDown() override {
    for (const Account& a : accounts) RunProgram({"userdel", a.name}, "");
  }

  // A run as the account, with its own HOME and no XDG_CONFIG_HOME, as a
  // login gives it.
  HostRunResult Run(const Account& a, const std::vector<std::string>& args) {
    HostRunResult r;
    EXPECT_TRUE(RunAsUser(a.uid, a.gid, {}, binary, args, a.work,
                          {"HOME=" + a.home, "XDG_CONFIG_HOME="}, r));
    return r;
  }
  // The sheet sides and drop shadows of the document the account printed.
  std::pair<std::size_t, std::size_t> Printed(const Account& a, const std::string& name) {
    std::ifstream in(a.work + "/" + name, std::ios::binary);
    std::string ps((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (HaveProgram("gs")) {
      GhostscriptResult g = RenderWithGhostscript(a.work + "/" + name);
      EXPECT_TRUE(g.ok) << g.messages;
    }
    return {Count(ps, "%%Page: "), Count(ps, "closepath 0 setgray fill grestore")};
  }

  TempDir root;
  std::string binary;
  std::string original;
  std::vector<Account> accounts;
};

TEST_F(InstalledBinary, CloneByAUserKeepsTheirDefaultsAndNoOneElses) {
  const Account& a = accounts[0];
  const Account& b = accounts[1];
  const struct stat was = Stat(binary);
  const std::string stored = a.home + "/.config/velm/defaults";

  HostRunResult clone = Run(a, {"/N:8", "/BORder:NONE", "/CLone"});
  EXPECT_EQ(clone.exitCode, 0) << clone.err;
  EXPECT_NE(clone.err.find("VELM successfully cloned into " + stored + "; no files processed.\n"),
            std::string::npos)
      << clone.err;
  // The binary is as it was; the block is the user's, in folders of theirs.
  EXPECT_EQ(root.Read("bin/velm"), original);
  EXPECT_EQ(Stat(binary).st_mtim.tv_sec, was.st_mtim.tv_sec);
  EXPECT_EQ(Listing(root.File("bin")), std::vector<std::string>{"velm"});
  EXPECT_EQ(Stat(stored).st_uid, a.uid);
  EXPECT_EQ(Stat(stored).st_size, static_cast<off_t>(kConfigBlockSize + kHostBlockSize));
  EXPECT_EQ(Stat(a.home + "/.config/velm").st_mode & 0777, 0700u);

  // Their next run uses the new defaults; the other user's does not.
  ASSERT_EQ(Run(a, {"/O:a.ps", "pages.txt"}).exitCode, 0);
  EXPECT_EQ(Printed(a, "a.ps"), (std::pair<std::size_t, std::size_t>{2, 0}));
  ASSERT_EQ(Run(b, {"/O:b.ps", "pages.txt"}).exitCode, 0);
  EXPECT_EQ(Printed(b, "b.ps"), (std::pair<std::size_t, std::size_t>{4, 16}));

  // Once the user has a block, /CLone writes it again.
  ASSERT_EQ(Run(a, {"/N:2", "/CLone"}).exitCode, 0);
  ASSERT_EQ(Run(a, {"/O:a2.ps", "pages.txt"}).exitCode, 0);
  EXPECT_EQ(Printed(a, "a2.ps").first, 8u);
  EXPECT_EQ(root.Read("bin/velm"), original);
}

TEST_F(InstalledBinary, DamagedUserBlockIsIgnoredWithAWarning) {
  const Account& a = accounts[0];
  ASSERT_EQ(Run(a, {"/N:8", "/CLone"}).exitCode, 0);
  const std::string stored = a.home + "/.config/velm/defaults";
  std::ifstream in(stored, std::ios::binary);
  std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(block.size(), kConfigBlockSize + kHostBlockSize);
  std::string noMarker = block;
  noMarker[5] = 'x';
  std::string noHostMarker = block;
  noHostMarker[kConfigBlockSize + 5] = 'x';
  struct Case {
    std::string content;
    std::string why;
  } cases[] = {{block.substr(0, 3000), "wrong size"},
               {block + "x", "wrong size"},
               {block.substr(0, kConfigBlockSize + 1), "wrong size"},
               {noMarker, "no settings marker"},
               {noHostMarker, "no settings marker"}};
  for (const Case& c : cases) {
    std::ofstream(stored, std::ios::binary | std::ios::trunc) << c.content;
    HostRunResult r = Run(a, {"/O:a.ps", "pages.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.err.find("\n\nvelm: Ignored the damaged settings in " + stored + " (" + c.why + ").\n"),
        std::string::npos)
        << r.err;
    // The executable's defaults: 4 up.
    EXPECT_EQ(Printed(a, "a.ps").first, 4u) << c.why;
  }
  // A block stored before the host had switches of its own is whole.
  std::ofstream(stored, std::ios::binary | std::ios::trunc) << block.substr(0, kConfigBlockSize);
  HostRunResult r = Run(a, {"/O:a.ps", "pages.txt"});
  EXPECT_EQ(r.err.find("Ignored"), std::string::npos) << r.err;
  EXPECT_EQ(Printed(a, "a.ps").first, 2u);
}

// The binary as the Debian package installs it: root's /CLone leaves it as
// dpkg installed it and changes the defaults of every user instead.
TEST_F(InstalledBinary, RootsCloneOfThePackagedBinaryChangesEveryUsersDefaults) {
  for (const char* tool : {"cpack", "dpkg", "dpkg-query"})
    if (!HaveProgram(tool)) GTEST_SKIP() << tool << " missing";
  // Someone's own installation is not the test's to replace.
  // The package is the machine's, not the test's: two suites run at once
  // (several checkouts) take turns, and a dpkg run by someone else is
  // waited for rather than taken as a failed install.
  struct MachineTurn {
    int fd = open("/tmp/velm-package-test.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    MachineTurn() {
      if (fd >= 0) flock(fd, LOCK_EX);
    }
    ~MachineTurn() {
      if (fd >= 0) close(fd);
    }
  } turn;
  if (RunProgram({"dpkg-query", "-W", "velm"}, "").exitCode == 0)
    GTEST_SKIP() << "a velm package is installed here";
  TempDir packages;
  HostRunResult made = MakeDebianPackage(VELM_BUILD_DIR, packages.path());
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  std::string deb;
  for (const std::string& name : Listing(packages.path()))
    if (name.ends_with(".deb")) deb = packages.File(name);
  ASSERT_FALSE(deb.empty()) << made.out;
  HostRunResult installed = RunProgram({"dpkg", "-i", deb}, "");
  for (int wait = 0; wait < 60 && installed.exitCode != 0 &&
                     installed.err.find("lock") != std::string::npos;
       ++wait) {
    sleep(1);
    installed = RunProgram({"dpkg", "-i", deb}, "");
  }
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  struct Purge {
    ~Purge() { RunProgram({"dpkg", "--purge", "velm"}, ""); }
  } purge;

  const std::string packaged = "/usr/bin/velm";
  const std::string stored = root.File("etc/velm/defaults");
  const std::string system = "VELM_SYSTEM_DEFAULTS=" + stored;
  const std::string before = ReadFile(packaged);
  HostRunResult clone =
      RunProgram({packaged, "/N:8", "/BORder:NONE", "/CLone"}, root.path(), "", {system});
  EXPECT_EQ(clone.exitCode, 0) << clone.err;
  EXPECT_NE(clone.err.find("VELM successfully cloned into " + stored +
                           " (every user's defaults); no files processed.\n"),
            std::string::npos)
      << clone.err;
  EXPECT_EQ(ReadFile(packaged), before);
  HostRunResult verify = RunProgram({"dpkg", "--verify", "velm"}, "");
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
  EXPECT_EQ(verify.out, "");
  EXPECT_EQ(Stat(stored).st_mode & 0777, 0644u);
  EXPECT_EQ(Stat(root.File("etc/velm")).st_mode & 0777, 0755u);

  // Every user prints with the new defaults; a user's own block goes over
  // them for that user alone.
  auto run = [&](const Account& a, const std::vector<std::string>& args) {
    HostRunResult r;
    EXPECT_TRUE(RunAsUser(a.uid, a.gid, {}, packaged, args, a.work,
                          {"HOME=" + a.home, "XDG_CONFIG_HOME=", system}, r));
    return r;
  };
  for (const Account& a : accounts) {
    ASSERT_EQ(run(a, {"/O:a.ps", "pages.txt"}).exitCode, 0);
    EXPECT_EQ(Printed(a, "a.ps"), (std::pair<std::size_t, std::size_t>{2, 0})) << a.name;
  }
  HostRunResult own = run(accounts[0], {"/N:2", "/CLone"});
  EXPECT_EQ(own.exitCode, 0) << own.err;
  EXPECT_NE(own.err.find(accounts[0].home + "/.config/velm/defaults"), std::string::npos)
      << own.err;
  ASSERT_EQ(run(accounts[0], {"/O:a.ps", "pages.txt"}).exitCode, 0);
  EXPECT_EQ(Printed(accounts[0], "a.ps"), (std::pair<std::size_t, std::size_t>{8, 0}));
  ASSERT_EQ(run(accounts[1], {"/O:b.ps", "pages.txt"}).exitCode, 0);
  EXPECT_EQ(Printed(accounts[1], "b.ps"), (std::pair<std::size_t, std::size_t>{2, 0}));
  EXPECT_EQ(ReadFile(packaged), before);
}

}  // namespace
}  // namespace velm::test
