// The host platform on real files, pipes, FIFOs and pseudo-terminals.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/HostSignals.h"
#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"
#include "support/PseudoTerminal.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

// argv as main receives it, program name first.
class Args {
 public:
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    // The program name goes in before the addresses are taken: an insert moves the strings, and
    // pointers to their characters would be left dangling. For the same reason words_ must not
    // change afterwards.
    words_.insert(words_.begin(), "velm");
    for (std::string& w : words_) pointers_.push_back(w.data());
    // argv ends with a null pointer that argc does not count.
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

struct HostWithArgs {
  explicit HostWithArgs(std::vector<std::string> words = {})
      : args(std::move(words)),
        platform(args.argc(), args.argv(), BuiltInConfigBlock(), DescribeSwitch) {}
  // Declared before the platform, which is built from pointers into it and so must be built later
  // and destroyed earlier.
  Args args;
  HostPlatformUnderTest platform;
};

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of crashing.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Reads the whole open file through the platform.
std::string ReadAll(Platform& p, FileHandle h) {
  // Reading starts at the handle's present position, so a Seek before it picks the part returned.
  // An error ends the loop just as the end of the file does; callers notice it by the missing
  // bytes.
  std::string out;
  uint8_t block[1000];
  std::size_t got = 0;
  while (p.Read(h, block, sizeof block, got) == 0 && got > 0)
    out.append(reinterpret_cast<char*>(block), got);
  return out;
}

// Runs `check` with the rights of an ordinary user and returns its result.
// Root passes every permission test, so a refused write can only be seen
// from an unprivileged process. -1: the rights could not be dropped.
int AsOrdinaryUser(const std::function<int()>& check) {
  if (geteuid() != 0) return check();
  // The child inherits unwritten stdio buffers; emptied here, they cannot be written twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because without root's user id the process could no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    // The result travels as an exit status, so `check` must return 0 to 254; 255 is kept for
    // rights that could not be dropped. _exit leaves out the exit handlers that belong to the
    // parent.
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

class HostPlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velm-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // mkdtemp makes the folder for its owner alone, and a child that has given up root could not
    // even enter it.
    chmod(dir_.c_str(), 0755);  // reachable by the unprivileged checks
  }
  void TearDown() override {
    // Some tests take write permission from folders; without it an ordinary user could not remove
    // what is in them.
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_directory()) chmod(e.path().c_str(), 0755);
    fs::remove_all(dir_);
  }
  std::string Path(std::string_view name) const { return dir_ + "/" + std::string(name); }
  // Sorted, since a folder is read in no fixed order. Dot files are listed too, so a temporary
  // file left behind shows up in the comparison.
  std::vector<std::string> Listing(const std::string& directory) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(directory)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
  HostWithArgs host_;
  HostPlatformUnderTest& p_ = host_.platform;
};

// --- Command tail ---------------------------------------------------------

TEST(HostPlatformCommandTail, RebuildsOneWordPerArgument) {
  struct Case {
    std::vector<std::string> args;
    std::string tail;
    std::string error;
    CommandRequest request = CommandRequest::kNone;
  };
  using R = CommandRequest;
  // Each word of the tail follows a blank. File names and text values stand in double quotes with
  // inner quotes doubled, so say"hi".txt becomes "say""hi"".txt", and a text switch given with ':'
  // comes out with '='. A refused word adds nothing itself, but the words around it still appear.
  const Case cases[] = {
      {{"/N:4"}, " /N:4", ""},
      {{"/"}, " /", ""},
      {{"//"}, " //", ""},
      {{"//N:8"}, " //N:8", ""},
      {{"/N:4/B"}, " /N:4/B", ""},
      {{"/N:4/Pages:2-3/BOR-"}, " /N:4/Pages:2-3/BOR-", ""},
      {{"/N:4//N:8"}, " /N:4//N:8", ""},
      {{"/N 4"}, " /\"N 4\"", ""},
      // A switch that takes a file name or a text takes the rest of its
      // argument, slashes, blanks, quotes and '=' included.
      {{"/O:out/listing"}, " /O=\"out/listing\"", ""},
      {{"/O:./out"}, " /O=\"./out\"", ""},
      {{"/O:adir/"}, " /O=\"adir/\"", ""},
      {{"/O:/dev/full"}, " /O=\"/dev/full\"", ""},
      {{"/O=out/a.ps"}, " /O=\"out/a.ps\"", ""},
      {{"/o:x=1.ps"}, " /o=\"x=1.ps\"", ""},
      {{"/PR:../lib/head.ps"}, " /PR=\"../lib/head.ps\"", ""},
      {{"/PHeader:a/b"}, " /PHeader=\"a/b\"", ""},
      {{"/PHeader:Page @VPage@"}, " /PHeader=\"Page @VPage@\"", ""},
      {{"/PHeader=say \"hi\" now"}, " /PHeader=\"say \"\"hi\"\" now\"", ""},
      {{"/PH:don't"}, " /PH=\"don't\"", ""},
      {{"/vh:x/y", "/TOCF:3/4", "/FO:a/b", "/HF:c/d"},
       " /vh=\"x/y\" /TOCF=\"3/4\" /FO=\"a/b\" /HF=\"c/d\"",
       ""},
      // Chained up to the first switch that takes a text; /P is /Pages and
      // /VHG is /VHGray, which take numbers.
      {{"/N:4/B/O:new/booklet"}, " /N:4/B/O=\"new/booklet\"", ""},
      {{"/P:2/VHG:9/BOR:BOX"}, " /P:2/VHG:9/BOR:BOX", ""},
      // A switch that takes a value and is given none would print the
      // next argument: refused.
      {{"/O:", "out.ps", "a.txt"},
       "  \"out.ps\" \"a.txt\"",
       "velm: switch '/O:' needs a value (no blank after ':')"},
      {{"/N:4/B=/P:2"}, " /N:4", "velm: switch '/B=' needs a value (no blank after '=')"},
      {{"/T:"}, " /T:", ""},  // a flag given nothing stays the reader's
      {{"/O", "/PR-"}, " /O /PR-", ""},
      {{"report.txt"}, " \"report.txt\"", ""},
      {{"docs/a.txt"}, " \"docs/a.txt\"", ""},
      {{"/home/u/My File.txt"}, " \"/home/u/My File.txt\"", ""},
      {{"/tmp/a:b"}, " \"/tmp/a:b\"", ""},
      {{"say\"hi\".txt"}, " \"say\"\"hi\"\".txt\"", ""},
      {{"/N:4", "", "a.txt"}, " /N:4 \"a.txt\"", ""},
      {{"/N:4", "a|b.txt", "c.txt", "d|e"}, " /N:4 \"a|b.txt\" \"c.txt\" \"d|e\"", ""},
      // The host's own conventions.
      {{"-", "a.txt"}, " STDIN \"a.txt\"", ""},
      {{"a.txt", "--help", "/N:4"}, " \"a.txt\" /N:4", "", R::kHelp},
      {{"-h", "--version"}, "", "", R::kHelp},
      {{"--version", "--help"}, "", "", R::kVersion},
      {{"--", "/N:4", "--help", "-", "-h"}, " \"/N:4\" \"--help\" STDIN \"-h\"", ""},
      {{"--helpme", "-H"}, "", "velm: unknown option '--helpme'"},
      // Every switch by its full name, from the switch table.
      {{"--npages=4", "--output=out/x.ps", "a.txt"},
       " /NPAGES=\"4\" /OUTPUT=\"out/x.ps\" \"a.txt\"",
       ""},
      {{"--booklet", "--booklet=dropshadow", "--no-number"},
       " /BOOKLET /BOOKLET=\"dropshadow\" /NUMBER-",
       ""},
      {{"--pheader=Page @VPage@ \"x\"", "--paper=a4"},
       " /PHEADER=\"Page @VPage@ \"\"x\"\"\" /PAPER=\"a4\"",
       ""},
      {{"-o", "x.ps", "-q", "-ox2.ps", "-o", "-"},
       " /OUTPUT=\"x.ps\" /OUTPUT=\"x2.ps\" /OUTPUT=\"-\"",
       ""},
      // Options that are not, or not quite, velm's: refused.
      {{"-4", "a.txt"}, " \"a.txt\"", "velm: unknown option '-4'"},
      {{"-n", "4"}, " \"4\"", "velm: unknown option '-n'"},
      {{"--bogus"}, "", "velm: unknown option '--bogus'"},
      {{"--np=4"}, "", "velm: unknown option '--np=4'"},
      {{"--NPAGES=4"}, "", "velm: unknown option '--NPAGES=4'"},
      {{"--npages="}, "", "velm: option '--npages' needs a value after '='"},
      {{"--across=1"}, "", "velm: option '--across' takes no value"},
      {{"--no-output=x"}, "", "velm: option '--no-output' takes no value"},
      {{"--font"}, "", "velm: option '--font' needs a value (--font=VALUE)"},
      {{"a.txt", "-o"}, " \"a.txt\"", "velm: option '-o' needs a file name"},
      {{"--", "-4", "--bogus"}, " \"-4\" \"--bogus\"", ""},
      {{}, "", ""},
  };
  for (const Case& c : cases) {
    HostWithArgs host(c.args);
    std::string what = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(host.platform.CommandTail(), c.tail) << what;
    const std::string refusal = host.platform.CommandLineRefusal();
    // Only the first line is the case's own; the hint checked below is part of every refusal.
    EXPECT_EQ(refusal.substr(0, refusal.find('\n')), c.error) << what;
    if (!refusal.empty()) {
      EXPECT_NE(refusal.find("velm --help lists the switches"), std::string::npos) << what;
    }
    // Looking for the bare word is enough, because no case has "-q" as a value or after "--".
    EXPECT_EQ(host.platform.QuietRequested(),
              std::find(c.args.begin(), c.args.end(), "-q") != c.args.end())
        << what;
    EXPECT_EQ(host.platform.CommandLineRequest(), c.request) << what;
  }
}

TEST(HostPlatformCommandTail, EverySwitchHasItsLongOption) {
  SwitchTable table;
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    const std::string name(table.Name(n));
    // Names come from the switch table itself, so a switch added to it is covered here without a
    // new case.
    const std::string option = "--" + LongOptionName(name);
    HostWithArgs bare({option});
    if (static_cast<Sw>(n) == Sw::Help) {
      // Help becomes a request and not a word of the tail.
      EXPECT_EQ(bare.platform.CommandLineRequest(), CommandRequest::kHelp);
    } else if (table.Kind(n) == SwitchKind::Text && table.ValueRequired(static_cast<Sw>(n))) {
      // A text switch that requires a value is refused when it stands alone, and leaves nothing in
      // the tail.
      EXPECT_EQ(bare.platform.CommandTail(), "") << option;
      EXPECT_NE(bare.platform.CommandLineRefusal(), "") << option;
    } else {
      EXPECT_EQ(bare.platform.CommandTail(), " /" + name) << option;
      EXPECT_EQ(bare.platform.CommandLineRefusal(), "") << option;
    }
    HostWithArgs off({"--no-" + LongOptionName(name)});
    // Every switch can be turned off this way, whatever its kind, Help included.
    EXPECT_EQ(off.platform.CommandTail(), " /" + name + "-") << option;
    // Flags take no value, so the last form is for the other kinds only.
    if (table.Kind(n) == SwitchKind::Flag) continue;
    // The slash in the value would start another switch if the value were not quoted.
    HostWithArgs valued({option + "=v/1"});
    EXPECT_EQ(valued.platform.CommandTail(), " /" + name + "=\"v/1\"") << option;
  }
}

TEST(HostPlatformCommandTail, ProcessFacts) {
  HostWithArgs host;
  HostPlatformUnderTest& p = host.platform;
  EXPECT_EQ(p.GetDosVersion().major, 5);
  EXPECT_EQ(p.GetDosVersion().minor, 0);
  EXPECT_GE(p.TextCapacity(), std::size_t{1} << 20);
  std::vector<uint8_t> block = p.StoredConfigBlock();
  ASSERT_EQ(block.size(), kConfigBlockSize);
  EXPECT_EQ(std::memcmp(block.data(), BuiltInConfigBlock(), kConfigBlockSize), 0);
  // The blanks at both ends must survive, as the entry is compared whole.
  setenv("VELM_HOST_TEST", " /N:2 ", 1);
  std::vector<std::string> env = p.EnvironmentStrings();
  EXPECT_NE(std::find(env.begin(), env.end(), "VELM_HOST_TEST= /N:2 "), env.end());
  unsetenv("VELM_HOST_TEST");
  // The running binary, as the system names it.
  EXPECT_EQ(p.OwnExecutableName(), fs::read_symlink("/proc/self/exe").string());
}

// --- Errors, devices, standard streams --------------------------------------

TEST_F(HostPlatformFiles, FailedOperationsGiveTheirKinds) {
  FileHandle h = kNoHandle;
  EXPECT_EQ(p_.Open(Path("missing.txt"), OpenMode::kRead, h), FailureKind::kNotFound);
  EXPECT_EQ(h, kNoHandle);
  // The system reports a missing file and a missing folder with the same error; the platform has
  // to find out which of them is missing.
  EXPECT_EQ(p_.Open(Path("nodir/missing.txt"), OpenMode::kRead, h), FailureKind::kPathNotFound);
  EXPECT_EQ(p_.Open(Path("nodir/new.txt"), OpenMode::kCreate, h), FailureKind::kPathNotFound);
  EXPECT_EQ(p_.Open(dir_, OpenMode::kRead, h),
            FailureKind::kAccessDenied);  // a directory is no file
  uint8_t a = 0;
  EXPECT_EQ(p_.GetAttributes(Path("missing.txt"), a), FailureKind::kNotFound);
  EXPECT_EQ(p_.GetAttributes(Path("nodir/x"), a), FailureKind::kPathNotFound);
  // A number that no open has given out.
  EXPECT_EQ(p_.Close(1234), FailureKind::kBadHandle);

  // A full disk is an ordinary error on a device that is not a printer.
  ASSERT_EQ(p_.Open("/dev/full", OpenMode::kCreate, h), 0);
  EXPECT_TRUE(p_.IsCharacterDevice(h));
  const uint8_t data[] = "abc";
  // Starts at a value that cannot be right, to show that a failed write sets the count to 0.
  std::size_t written = 99;
  EXPECT_EQ(p_.Write(h, data, 3, written), FailureKind::kDiskFull);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(p_.Close(h), 0);

  // Creating a file in a folder without write access.
  ASSERT_EQ(mkdir(Path("locked").c_str(), 0555), 0);
  std::string target = Path("locked/new.txt");
  int code = AsOrdinaryUser([&] {
    // The child builds a platform of its own, and the kind of the failure comes back as its exit
    // status.
    HostWithArgs host;
    FileHandle fh = kNoHandle;
    return static_cast<int>(host.platform.Open(target, OpenMode::kCreate, fh).kind);
  });
  if (code < 0) GTEST_SKIP() << "cannot drop root rights to test permissions";
  EXPECT_EQ(code, static_cast<int>(FailureKind::kAccessDenied));
}

TEST_F(HostPlatformFiles, DiskFileOutputReplacesTheDestinationOnlyWhenClosed) {
  const std::string dest = Path("out.ps");
  const uint8_t data[] = "new";
  std::size_t written = 0;
  // The abandoned round comes first, so that "old" is seen to survive before the finished round
  // replaces it. Each round writes the destination afresh.
  for (bool finished : {false, true}) {
    WriteWholeFile(dest, "old");
    FileHandle h = kNoHandle;
    ASSERT_EQ(p_.Open(dest, OpenMode::kCreate, h), 0);
    EXPECT_FALSE(p_.IsCharacterDevice(h));
    ASSERT_EQ(p_.Write(h, data, 3, written), 0);
    // Until the close the destination is untouched; the bytes wait beside
    // it in a file without a name, which nothing can leave behind.
    EXPECT_EQ(ReadWholeFile(dest), "old");
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"out.ps"});
    EXPECT_EQ(finished ? p_.Close(h) : p_.CloseUnfinished(h), 0);
    EXPECT_EQ(ReadWholeFile(dest), finished ? "new" : "old");
    EXPECT_EQ(Listing(dir_), std::vector<std::string>{"out.ps"});
  }
  // A platform that goes away with the file open drops it too.
  {
    HostWithArgs other;
    FileHandle h = kNoHandle;
    ASSERT_EQ(other.platform.Open(dest, OpenMode::kCreate, h), 0);
    other.platform.Write(h, data, 3, written);
  }
  // Still the bytes of the finished round: the open and write of the vanished platform left no
  // trace.
  EXPECT_EQ(ReadWholeFile(dest), "new");
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"out.ps"});

  // A read-only destination is not replaced. A writable one is written
  // where it is when it cannot be replaced: its folder takes no new files,
  // or it belongs to someone else (the replacement would be ours).
  ASSERT_EQ(mkdir(Path("open").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(Path("closed").c_str(), 0755), 0);
  const std::string readOnly = Path("open/ro.ps"), writable = Path("closed/rw.ps");
  const std::string shared = Path("open/shared.ps");
  WriteWholeFile(readOnly, "old");
  WriteWholeFile(writable, "old");
  WriteWholeFile(shared, "old");
  // mkdir's mode is cut by the umask, chmod's is not.
  chmod(Path("open").c_str(), 0777);
  // The folder would allow a replacement, so only the file's own mode can be the ground for
  // refusing it.
  chmod(readOnly.c_str(), 0444);
  chmod(writable.c_str(), 0666);
  // Done last, since the file inside had to be created first.
  chmod(Path("closed").c_str(), 0555);
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    // Root keeps the file while the child's group may write it: the child can change its content
    // but does not own it.
    ASSERT_EQ(chown(shared.c_str(), 0, 65534), 0);
    chmod(shared.c_str(), 0664);
  }
  int code = AsOrdinaryUser([&] {
    HostWithArgs host;
    FileHandle fh = kNoHandle;
    std::size_t n = 0;
    if (host.platform.Open(readOnly, OpenMode::kCreate, fh).kind != FailureKind::kAccessDenied)
      return 1;
    for (const std::string& target : {writable, shared}) {
      if (target == shared && !asRoot) continue;
      if (host.platform.Open(target, OpenMode::kCreate, fh) != 0) return 2;
      if (host.platform.Write(fh, data, 3, n) != 0 || host.platform.Close(fh) != 0) return 3;
    }
    return 0;
  });
  if (code < 0) GTEST_SKIP() << "cannot drop root rights to test permissions";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadWholeFile(readOnly), "old");
  EXPECT_EQ(ReadWholeFile(writable), "new");
  EXPECT_EQ(ReadWholeFile(shared), "new");
  struct stat st {};
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  // The owner shows how it was written: a replacement made by the child would belong to the child.
  if (asRoot) {
    EXPECT_EQ(st.st_uid, 0u);
  }
  EXPECT_EQ(Listing(Path("open")), (std::vector<std::string>{"ro.ps", "shared.ps"}));
}

TEST_F(HostPlatformFiles, DosDeviceNamesAndStandardOutput) {
  FileHandle h = kNoHandle;
  for (const char* name : {"NUL", "nul:", "Nul"}) {
    ASSERT_EQ(p_.Open(name, OpenMode::kCreate, h), 0) << name;
    // The null device wants nothing at once: a file, buffered, no prompts.
    EXPECT_FALSE(p_.IsCharacterDevice(h));
    std::size_t written = 0;
    EXPECT_EQ(p_.Write(h, reinterpret_cast<const uint8_t*>("x"), 1, written), 0);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(p_.Close(h), 0);
  }
  // A printer port is opened, never created.
  for (const char* name : {"PRN", "lpt3:", "/dev/lp2"}) {
    // PRN is the first port, lp0, and LPT3 the third, lp2. Where the node exists the check is left
    // out, as the open would reach a real port.
    std::string node = name[0] == 'P' ? "/dev/lp0" : "/dev/lp2";
    if (access(node.c_str(), F_OK) == 0) continue;
    EXPECT_EQ(p_.Open(name, OpenMode::kCreate, h), FailureKind::kNotFound) << name;
    // With root's rights a creating open would leave an ordinary file under the device's name.
    EXPECT_FALSE(fs::exists(node)) << name;
  }

  // "CON" and "" as output are standard output.
  std::string capture = Path("stdout.txt");
  int saved = dup(1);
  int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  dup2(fd, 1);
  close(fd);
  for (const char* name : {"CON", ""}) {
    // No ASSERT while descriptor 1 is redirected: it would leave the test at once, and all later
    // output would go into the capture file.
    if (p_.Open(name, OpenMode::kCreate, h) == 0) {
      std::size_t written = 0;
      p_.Write(h, reinterpret_cast<const uint8_t*>(name[0] ? "con;" : "empty;"), name[0] ? 4 : 6,
               written);
      EXPECT_FALSE(p_.IsCharacterDevice(h));  // redirected to a regular file
      p_.Close(h);
    }
  }
  dup2(saved, 1);
  close(saved);
  // Both texts in order: opening standard output a second time must neither empty the file nor
  // start again at its beginning.
  EXPECT_EQ(ReadWholeFile(capture), "con;empty;");
}

TEST_F(HostPlatformFiles, NonBlockingStandardOutputLosesNothing) {
  // A parent may hand over a non-blocking pipe; a full pipe must be waited
  // for, not reported as a failed write.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  // The flag belongs to the open pipe and not to the descriptor, so it still holds after the end
  // has been copied to 1.
  fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
  int saved = dup(1);
  dup2(pipeFds[1], 1);
  close(pipeFds[1]);
  FileHandle h = kNoHandle;
  const PlatformError opened = p_.Open("CON", OpenMode::kCreate, h);
  // From here the handle alone holds the write end, so closing it is what gives the reader its end
  // of file.
  dup2(saved, 1);
  close(saved);
  // Checked only after standard output is back and before the thread starts: leaving with a thread
  // not yet joined would end the whole program.
  ASSERT_EQ(opened, 0);
  // More than a pipe holds by default, and the reader pauses after each 4096 bytes, so the writer
  // must meet a full pipe.
  std::string data(300000, 'p');
  std::string received;
  std::thread reader([&] {
    char block[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], block, sizeof block)) > 0) {
      received.append(block, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  std::size_t written = 0;
  EXPECT_EQ(p_.Write(h, reinterpret_cast<const uint8_t*>(data.data()), data.size(), written), 0);
  EXPECT_EQ(written, data.size());
  // Must come before the join, as the reader's loop runs until the last write end is closed.
  p_.Close(h);
  reader.join();
  close(pipeFds[0]);
  EXPECT_EQ(received.size(), data.size());
}

TEST_F(HostPlatformFiles, PipedStandardInputCanBeSizedAndReread) {
  std::string data;
  // 40000 bytes fit into a pipe of the usual 64 KiB, so the write below completes although nobody
  // reads yet. The repeating alphabet makes a displaced read visible.
  for (int i = 0; i < 40000; ++i) data += static_cast<char>('a' + i % 26);
  for (const char* name : {"", "STDIN", "con"}) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Without this the input would have no end, and whoever reads it whole would wait forever.
    close(pipeFds[1]);
    int saved = dup(0);
    dup2(pipeFds[0], 0);
    close(pipeFds[0]);
    FileHandle h = kNoHandle;
    const PlatformError opened = p_.Open(name, OpenMode::kRead, h);
    dup2(saved, 0);
    close(saved);
    ASSERT_EQ(opened, 0) << name;
    int64_t size = 0;
    // A pipe has no size and cannot go back, so both can work only if the whole input was kept
    // somewhere first.
    EXPECT_EQ(p_.FileSize(h, size), 0);
    EXPECT_EQ(size, static_cast<int64_t>(data.size()));
    EXPECT_EQ(ReadAll(p_, h), data);
    // Leaves the last 10 of the 40000 bytes to read.
    ASSERT_EQ(p_.Seek(h, 39990), 0);
    EXPECT_EQ(ReadAll(p_, h), data.substr(39990));
    EXPECT_EQ(p_.Close(h), 0);
  }
}

TEST_F(HostPlatformFiles, FifoNamedWithoutWildcardIsReadLikeAFile) {
  std::string fifo = Path("stream");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::vector<DirEntry> found = p_.FindFiles(fifo, attr::kAll);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "stream");
  EXPECT_TRUE(p_.FindFiles(Path("str*"), attr::kAll).empty());  // wildcards take files only

  // A thread of its own, because each side of a FIFO waits in its open for the other.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    ssize_t ignored = write(fd, "%!PS\nfrom a fifo\n", 17);
    (void)ignored;
    close(fd);
  });
  FileHandle h = kNoHandle;
  ASSERT_EQ(p_.Open(fifo, OpenMode::kRead, h), 0);
  writer.join();
  int64_t size = 0;
  p_.FileSize(h, size);
  // "%!PS" and its newline are 5 bytes, "from a fifo" and its newline 12.
  EXPECT_EQ(size, 17);
  EXPECT_EQ(ReadAll(p_, h), "%!PS\nfrom a fifo\n");
  EXPECT_EQ(p_.Seek(h, 0), 0);
  EXPECT_EQ(ReadAll(p_, h).substr(0, 4), "%!PS");
  p_.Close(h);
}

TEST_F(HostPlatformFiles, PrinterFailuresRaiseCriticalErrors) {
  // Registered as a printer, the same device that otherwise just reports a full disk asks the
  // handler what to do.
  p_.AddPrinterPathForTest("/dev/full");
  std::vector<CriticalErrorInfo> calls;
  std::vector<CriticalAnswer> answers;
  p_.SetCriticalErrorHandler([&](const CriticalErrorInfo& info) {
    calls.push_back(info);
    // Answers are used up in order, and front() needs one to be left, so each case must list
    // exactly as many as there are failed attempts.
    CriticalAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  });
  struct Case {
    std::vector<CriticalAnswer> answers;
    FailureKind result;
    std::size_t written;
  };
  // In the first case the retry fails again and the second failure is ignored: the caller sees
  // success and all 5 bytes counted, though the device took none. In the second the write fails at
  // once with a count of 0.
  const Case cases[] = {
      {{CriticalAnswer::kRetry, CriticalAnswer::kIgnore}, FailureKind::kNone, 5},
      {{CriticalAnswer::kFail}, FailureKind::kCriticalFail, 0},
  };
  for (const Case& c : cases) {
    calls.clear();
    answers = c.answers;
    FileHandle h = kNoHandle;
    ASSERT_EQ(p_.Open("/dev/full", OpenMode::kCreate, h), 0);
    std::size_t written = 99;
    EXPECT_EQ(p_.Write(h, reinterpret_cast<const uint8_t*>("hello"), 5, written), c.result);
    EXPECT_EQ(written, c.written);
    ASSERT_EQ(calls.size(), c.answers.size());
    for (const CriticalErrorInfo& info : calls) {
      EXPECT_EQ(info.code, 9);  // out of paper
      EXPECT_TRUE(info.characterDevice);
      // The name fills exactly 8 characters, padded with blanks and without counting on a
      // terminator, hence the explicit length.
      EXPECT_EQ(std::string(info.deviceName, 8), "full    ");
    }
    p_.Close(h);
  }
}

// --- Names, directories, times ----------------------------------------------

TEST_F(HostPlatformFiles, FindFilesSortsIncludesDotFilesSkipsDirectories) {
  for (const char* name : {"b.txt", "a.txt", ".hidden.txt", "B.txt", "c.log", "noext"})
    WriteWholeFile(Path(name), name);
  // Names that match *.txt but must not be found: a folder here, and below a link to nothing and a
  // link to that folder. The link to a file is found like a file.
  fs::create_directory(Path("sub.txt"));
  fs::create_symlink(Path("a.txt"), Path("link.txt"));
  fs::create_symlink(Path("gone"), Path("dangling.txt"));
  fs::create_directory_symlink(Path("sub.txt"), Path("dirlink.txt"));

  auto names = [&](std::string_view pattern) {
    std::vector<std::string> out;
    for (const DirEntry& e : p_.FindFiles(Path(pattern), attr::kAll)) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
  // Sorted by byte value: the dot comes before capitals, and capitals before small letters.
  EXPECT_EQ(names("*.txt"), (V{".hidden.txt", "B.txt", "a.txt", "b.txt", "link.txt"}));
  EXPECT_EQ(names("?.txt"), (V{"B.txt", "a.txt", "b.txt"}));
  // As on DOS, this pattern also takes names without a dot, such as "noext".
  EXPECT_EQ(names("*.*"),
            (V{".hidden.txt", "B.txt", "a.txt", "b.txt", "c.log", "link.txt", "noext"}));
  EXPECT_EQ(names("b.txt"), (V{"b.txt"}));
  EXPECT_EQ(names("B*"), (V{"B.txt"}));  // case kept
  EXPECT_EQ(names("sub.txt"), V{});
  EXPECT_EQ(names("missing.txt"), V{});
  // A missing folder gives an empty list, like a pattern that nothing matches.
  EXPECT_EQ(names("nodir/*.txt"), V{});
  // A device is found when it is named outright.
  std::vector<DirEntry> dev = p_.FindFiles("/dev/null", attr::kAll);
  ASSERT_EQ(dev.size(), 1u);
  EXPECT_EQ(dev[0].name, "null");
}

TEST_F(HostPlatformFiles, TimesAndAttributes) {
  std::string file = Path("dated.txt");
  WriteWholeFile(file, "x");
  // Local time: a zone away from UTC shows that the stamp is local.
  const char* oldTz = std::getenv("TZ");
  std::string savedTz = oldTz ? oldTz : "";
  // A fixed five hours behind UTC with no summer time, so midnight on 29 February turns into 19:00
  // on the 28th.
  setenv("TZ", "EST5", 1);
  tzset();
  struct Case {
    time_t mtime;
    DateTime expected;
  };
  // Packed stamps begin in 1980 and end in 2107. They count seconds in steps of two, so 23:59:58
  // is the last one there is.
  const Case cases[] = {
      {951782400, {2000, 2, 28, 19, 0, 0}},      // 2000-02-29 00:00 UTC
      {86400, {1980, 1, 1, 0, 0, 0}},            // before 1980: clamped
      {4357411200, {2107, 12, 31, 23, 59, 58}},  // 2108-01-31: clamped
  };
  for (const Case& c : cases) {
    // Only the modification time is set; the access time stays as it is.
    timespec times[2] = {{0, UTIME_OMIT}, {c.mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    FileHandle h = kNoHandle;
    ASSERT_EQ(p_.Open(file, OpenMode::kRead, h), 0);
    uint32_t packed = 0;
    EXPECT_EQ(p_.GetFileTime(h, packed), 0);
    EXPECT_EQ(packed, PackDosDateTime(c.expected)) << c.mtime;
    p_.Close(h);
    // The listing must give the same stamp as the open handle, clamping included.
    std::vector<DirEntry> found = p_.FindFiles(file, attr::kAll);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].packedTime, PackDosDateTime(c.expected));
  }

  // SetFileTime holds against later writes of the same handle.
  FileHandle h = kNoHandle;
  ASSERT_EQ(p_.Open(file, OpenMode::kReadWrite, h), 0);
  DateTime stamp{1994, 3, 1, 9, 5, 6};
  EXPECT_EQ(p_.SetFileTime(h, PackDosDateTime(stamp)), 0);
  std::size_t written = 0;
  // Writing moves a file's modification time to the present, so the stamp must still be in force
  // after this and through the close.
  p_.Write(h, reinterpret_cast<const uint8_t*>("yz"), 2, written);
  EXPECT_EQ(p_.Close(h), 0);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 762530706);  // 1994-03-01 09:05:06 EST

  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // Read-only is the owner's write permission.
  chmod(file.c_str(), 0664);
  uint8_t a = 0xFF;
  EXPECT_EQ(p_.GetAttributes(file, a), 0);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(p_.SetAttributes(file, attr::kReadOnly | attr::kArchive), 0);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // 0664 without the owner's write bit is 0464. The group's write bit stays, and the archive flag
  // has no effect on the mode.
  EXPECT_EQ(st.st_mode & 07777, 0464u);
  EXPECT_EQ(p_.GetAttributes(file, a), 0);
  EXPECT_EQ(a, attr::kReadOnly);
  EXPECT_EQ(p_.SetAttributes(file, 0), 0);
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // Clearing the attribute gives back just the owner's bit, which restores 0664.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(p_.GetAttributes(dir_, a), 0);
  EXPECT_EQ(a & attr::kDirectory, attr::kDirectory);
}

TEST(HostPlatformPaths, ExpandPathResolvesDotsLexically) {
  HostWithArgs host;
  HostPlatformUnderTest& p = host.platform;
  std::string cwd = fs::current_path().string();
  struct Case {
    std::string spec;
    std::string full;
  };
  // None of these paths has to exist: the text alone decides. ".." at the root stays there,
  // repeated and trailing slashes go, letter case and wildcards stay, and a relative name is put
  // after the current folder.
  const Case cases[] = {
      {"/a/./b/../c", "/a/c"},
      {"/../x", "/x"},
      {"/", "/"},
      {"/Docs//Report.TXT/", "/Docs/Report.TXT"},
      {"/a/b/..", "/a"},
      {"rel/x.txt", cwd + "/rel/x.txt"},
      {"./*.txt", cwd + "/*.txt"},
      {".", cwd},
  };
  for (const Case& c : cases) {
    std::string full;
    EXPECT_TRUE(p.ExpandPath(c.spec, full)) << c.spec;
    EXPECT_EQ(full, c.full) << c.spec;
  }
  std::string full;
  // An empty name is refused rather than taken for the current folder, which is what "." is for.
  EXPECT_FALSE(p.ExpandPath("", full));
  EXPECT_EQ(p.PathSeparator(), '/');
}

TEST(HostPlatformClock, SourceDateEpochIsUsedInUtc) {
  HostWithArgs host;
  const char* oldTz = std::getenv("TZ");
  std::string savedTz = oldTz ? oldTz : "";
  // A zone away from UTC: were the time converted to local time, the result below would be 19:00
  // on the day before.
  setenv("TZ", "EST5", 1);
  tzset();
  setenv("SOURCE_DATE_EPOCH", "951782400", 1);
  DateTime dt = host.platform.CurrentDateTime();
  EXPECT_EQ((std::vector<int>{dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second}),
            (std::vector<int>{2000, 2, 29, 0, 0, 0}));
  setenv("SOURCE_DATE_EPOCH", "12abc", 1);  // not a number: the real clock
  dt = host.platform.CurrentDateTime();
  // Just a lower bound, as the real clock's value cannot be foretold.
  EXPECT_GE(dt.year, 2024);
  unsetenv("SOURCE_DATE_EPOCH");
  if (oldTz)
    setenv("TZ", savedTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// --- Own executable -----------------------------------------------------------

class HostPlatformClone : public HostPlatformFiles {
 protected:
  void SetUp() override {
    // The base makes dir_, which Path needs, so it has to run first.
    HostPlatformFiles::SetUp();
    exe_ = Path("velm");
    // The marker starts at byte 10000, and the file is 10106 bytes long.
    original_ = std::string(10000, 'x') + "MARKER" + std::string(100, 'y');
    WriteWholeFile(exe_, original_);
    // The fraction of a second is there on purpose: a packed stamp cannot hold it, so it survives
    // only if it is carried over in another way.
    timespec times[2] = {{0, UTIME_OMIT}, {981173106, 789000000}};
    utimensat(AT_FDCWD, exe_.c_str(), times, 0);
    p_.SetOwnExecutablePathForTest(exe_);
  }
  // What the clone step does: open, patch in place, put the time back, close.
  PlatformError Patch(std::string_view bytes, int64_t at) {
    FileHandle h = kNoHandle;
    PlatformError err = p_.Open(p_.OwnExecutableName(), OpenMode::kReadWrite, h);
    if (err) return err;
    uint32_t saved = 0;
    p_.GetFileTime(h, saved);
    std::size_t written = 0;
    p_.Seek(h, at);
    p_.Write(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written);
    p_.SetFileTime(h, saved);
    return p_.Close(h);
  }
  std::string exe_;
  std::string original_;
};

// Opens the executable for the clone in a child process that the signal
// then ends; the wait status.
int CloneEndedBySignal(const std::string& exe, int sig) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // Installed before the open, so that the copy is covered from the moment it exists.
    host::InstallTerminationHandlers();
    HostWithArgs host;
    host.platform.SetOwnExecutablePathForTest(exe);
    FileHandle h = kNoHandle;
    if (host.platform.Open(exe, OpenMode::kReadWrite, h) != 0) _exit(120);
    // Sent only once the executable is open, so the signal cannot arrive before there is something
    // to clean up. 120 and 121 tell a failed start from the status the handlers give.
    if (write(ready[1], "x", 1) != 1) _exit(121);
    for (;;) pause();
  }
  // Were the parent's write end left open, the read below would never end if the child died
  // without sending its byte.
  close(ready[1]);
  char c;
  bool opened = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  // Without the byte the child has exited by itself, and its status says why.
  if (opened) kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_F(HostPlatformClone, SignalDuringTheCloneRemovesTheCopy) {
  int status = CloneEndedBySignal(exe_, SIGTERM);
  // The handler has to end the process by an exit with 128 + 15 = 143; death by the signal itself
  // would not count as an exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
  EXPECT_EQ(ReadWholeFile(exe_), original_);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"velm"});
}

TEST_F(HostPlatformClone, CopyReplacesOriginalKeepingSizeModeAndTime) {
  // An uncommon mode, so that a new file's default cannot pass for it.
  chmod(exe_.c_str(), 0751);
  struct stat before;
  ASSERT_EQ(stat(exe_.c_str(), &before), 0);

  FileHandle h = kNoHandle;
  ASSERT_EQ(p_.Open(exe_, OpenMode::kReadWrite, h), 0);
  uint32_t saved = 0;
  ASSERT_EQ(p_.GetFileTime(h, saved), 0);
  EXPECT_EQ(saved, host::PackHostTime(981173106));
  ASSERT_EQ(p_.Seek(h, 10000), 0);
  std::size_t written = 0;
  ASSERT_EQ(p_.Write(h, reinterpret_cast<const uint8_t*>("PATCHED"), 7, written), 0);
  EXPECT_EQ(ReadWholeFile(exe_), original_);  // the original is untouched until close
  // Put back after the write, as the clone step does.
  ASSERT_EQ(p_.SetFileTime(h, saved), 0);
  ASSERT_EQ(p_.Close(h), 0);

  std::string expected = original_;
  // Seven bytes from 10000 cover the six of "MARKER" and the first 'y', so the length stays 10106.
  expected.replace(10000, 7, "PATCHED");
  EXPECT_EQ(ReadWholeFile(exe_), expected);
  struct stat after;
  ASSERT_EQ(stat(exe_.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mode & 07777, 0751u);
  EXPECT_EQ(after.st_mtim.tv_sec, 981173106);
  // The stamp given to SetFileTime has only two-second steps, so the exact time must come from the
  // original file.
  EXPECT_EQ(after.st_mtim.tv_nsec, 789000000);
  // The copy and the original exist side by side until the close, so they cannot share an inode
  // number; a different one proves a replacement and not a write in place.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"velm"});
}

TEST_F(HostPlatformClone, ReadOnlyExecutableIsClonedAroundAttributeChanges) {
  chmod(exe_.c_str(), 0555);
  // This must hold for root as well, whom the system would let through, so the file's mode itself
  // has to be looked at.
  EXPECT_EQ(Patch("RO", 0), FailureKind::kAccessDenied);  // read-only, as on DOS
  uint8_t a = 0;
  ASSERT_EQ(p_.GetAttributes(exe_, a), 0);
  ASSERT_EQ(a, attr::kReadOnly);
  ASSERT_EQ(p_.SetAttributes(exe_, 0), 0);
  ASSERT_EQ(Patch("RO", 0), 0);
  // Makes the replaced file read-only again; the mode below is back at 0555 only if the copy took
  // over the other bits.
  ASSERT_EQ(p_.SetAttributes(exe_, a), 0);
  struct stat st;
  ASSERT_EQ(stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0555u);
  EXPECT_EQ(st.st_mtim.tv_sec, 981173106);
  EXPECT_EQ(ReadWholeFile(exe_).substr(0, 3), "ROx");
}

TEST_F(HostPlatformClone, NothingChangesWhenTheCloneCannotFinish) {
  // Abandoned before its close (the run ended): the copy is thrown away.
  {
    HostWithArgs other;
    other.platform.SetOwnExecutablePathForTest(exe_);
    FileHandle h = kNoHandle;
    ASSERT_EQ(other.platform.Open(exe_, OpenMode::kReadWrite, h), 0);
    std::size_t written = 0;
    other.platform.Write(h, reinterpret_cast<const uint8_t*>("LOST"), 4, written);
  }
  EXPECT_EQ(ReadWholeFile(exe_), original_);
  EXPECT_EQ(Listing(dir_), std::vector<std::string>{"velm"});

  // A folder without write access.
  std::string folder = Path("ro");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string exe = folder + "/velm";
  WriteWholeFile(exe, original_);
  // The file itself may be written by anyone, so the refusal can only come from the folder, where
  // no copy can be made. Unlike an output file, the executable is not written in place then.
  chmod(exe.c_str(), 0777);
  chmod(folder.c_str(), 0555);
  int code = AsOrdinaryUser([&] {
    HostWithArgs host;
    host.platform.SetOwnExecutablePathForTest(exe);
    FileHandle h = kNoHandle;
    return static_cast<int>(host.platform.Open(exe, OpenMode::kReadWrite, h).kind);
  });
  if (code < 0) GTEST_SKIP() << "cannot drop root rights to test permissions";
  EXPECT_EQ(code, static_cast<int>(FailureKind::kAccessDenied));
  EXPECT_EQ(ReadWholeFile(exe), original_);
  // Not even a partial copy stays behind.
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"velm"});
}

// --- Console --------------------------------------------------------------------

// A pseudo-terminal standing in for the user's terminal.
class HostPlatformConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.ok());
    p_.SetTerminalPathForTest(slaveName_);
  }
  void Type(std::string_view keys) {
    // What is written to the master side reaches the slave side as if typed at a keyboard.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the terminal received so far.
  std::string Screen() { return test::ReadAvailable(master_); }
  // Line input and echo together: raw mode turns both off, so one still missing means the mode was
  // not fully restored.
  bool Cooked() {
    termios t;
    tcgetattr(slave_, &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

  // Declared first, because the descriptors and the name below are taken from it as the fixture is
  // built.
  test::PseudoTerminal pty_;
  const int master_ = pty_.master();
  const int slave_ = pty_.slave();
  const std::string slaveName_ = pty_.slaveName();
  HostWithArgs host_;
  HostPlatformUnderTest& p_ = host_.platform;
};

TEST_F(HostPlatformConsole, KeysAreDecodedInRawModeAndTheModeIsRestored) {
  struct Case {
    std::string typed;
    std::vector<int> keys;
  };
  // A special key takes two reads, a 0 and then its scan code: the Up sequence gives 0 and 72. An
  // escape that nothing follows is the key 27 itself, and one before a plain letter gives 27 and
  // then the letter. DEL, byte 127, is turned into backspace, 8.
  const Case cases[] = {
      {"r", {'r'}},           {"\r", {13}},         {"\x7f", {8}},        {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},    {"\x1bOP", {0, 59}},  {"\x1b[6~", {0, 81}}, {"\x1b[15~", {0, 63}},
      {"\x1b[1;5D", {0, 75}}, {"\x1b[[B", {0, 60}}, {"\x1b", {27}},       {"\x1bx", {27, 'x'}},
  };
  for (const Case& c : cases) {
    // Typed while the platform waits in raw mode.
    std::thread typist([&] {
      // Gives ReadKey time to switch to raw mode and wait, so that the key arrives during the
      // wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      Type(c.typed);
    });
    std::vector<int> keys{p_.ReadKey()};
    typist.join();
    while (keys.size() < c.keys.size()) {
      // The rest of a sequence must be ready at once, with nothing more typed.
      EXPECT_TRUE(p_.KeyPressed());
      keys.push_back(p_.ReadKey());
    }
    // Without its first character, so that no escape byte gets into the message.
    EXPECT_EQ(keys, c.keys) << c.typed.substr(1);
    EXPECT_TRUE(Cooked());
  }
  // Typed ahead, before any key was asked for.
  Type("q");
  EXPECT_TRUE(p_.KeyPressed());
  EXPECT_EQ(p_.ReadKey(), 'q');
  EXPECT_FALSE(p_.KeyPressed());
  EXPECT_TRUE(Cooked());

  Type("two words\n");
  EXPECT_EQ(p_.ConsoleReadLine(), "two words");
}

// At file scope, because a handler without captures can reach nothing else. The volatile
// sig_atomic_t type is what the language lets a handler write and the program read afterwards.
volatile sig_atomic_t interruptSeen = 0;
volatile sig_atomic_t cookedAtInterrupt = 0;
int interruptTerminal = -1;

TEST_F(HostPlatformConsole, InterruptKeyActsWithTheTerminalRestored) {
  // Were the signal to come from raw mode, a program ended by it would
  // leave the terminal without echo.
  interruptSeen = 0;
  interruptTerminal = slave_;
  struct sigaction action {
  }, old{};
  action.sa_handler = [](int) {
    termios t;
    // Looks at the terminal in the very moment of the signal; after ReadKey has returned it would
    // be restored in any case.
    tcgetattr(interruptTerminal, &t);
    cookedAtInterrupt = (t.c_lflag & ICANON) != 0;
    interruptSeen = 1;
  };
  sigaction(SIGINT, &action, &old);
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Type("\x03");
  });
  // The typed byte must do both: raise the signal and, as the handler here does not end the
  // program, come back as key 3.
  int key = p_.ReadKey();
  typist.join();
  sigaction(SIGINT, &old, nullptr);
  EXPECT_EQ(key, 3);
  EXPECT_EQ(interruptSeen, 1);
  EXPECT_EQ(cookedAtInterrupt, 1);
}

TEST_F(HostPlatformConsole, WithoutTerminalNothingWaits) {
  p_.SetTerminalPathForTest("");
  // Claims a key is there and then supplies one, so a loop waiting for a key ends instead of
  // hanging.
  EXPECT_TRUE(p_.KeyPressed());
  EXPECT_EQ(p_.ReadKey(), 'A');
  EXPECT_EQ(p_.ConsoleReadLine(), "");
}

TEST_F(HostPlatformConsole, TopRowIsItsOwnLineAndClearedAgain) {
  winsize size{};
  // Not 80, the width reported when there is no terminal, so the value must have been read from
  // it.
  size.ws_col = 132;
  size.ws_row = 40;
  ioctl(slave_, TIOCSWINSZ, &size);
  ScreenCell prompt[kScreenColumns];
  std::string text = "VELM: PRN: - Device not ready or door open";
  // Cells behind the text keep their defaults; the output expected below ends with the text
  // itself, without filler for them.
  for (std::size_t i = 0; i < text.size(); ++i) prompt[i] = ScreenCell{uint8_t(text[i]), 0xCF};
  ScreenCell saved[kScreenColumns];

  // On a terminal: carriage return, the text, clear to the end of the line.
  p_.SetConsoleForTest(slave_);
  EXPECT_EQ(p_.ConsoleWidth(), 132);
  p_.ReadTopRow(saved);
  // A terminal's content cannot be read back, so the platform answers from its own record of the
  // row, which starts out blank.
  EXPECT_EQ(saved[0].character, ' ');
  p_.WriteTopRow(prompt);
  ScreenCell shown[kScreenColumns];
  p_.ReadTopRow(shown);
  EXPECT_EQ(shown[0].character, 'V');
  EXPECT_EQ(shown[0].attribute, 0xCF);
  // The blank row saved earlier takes the prompt away again, as a caller would once the question
  // is answered.
  p_.WriteTopRow(saved);
  p_.ConsoleWrite("x");
  p_.ConsoleClearToEndOfLine();
  p_.ConsoleNewLine();
  // In order: the prompt (return, text, clear), the blank row (return, clear, return), then the
  // "x", the clear and the newline of the separate calls. The newline reaches the master side as
  // return and line feed.
  EXPECT_EQ(Screen(), "\r" + text + "\x1b[K\r\x1b[K\rx\x1b[K\r\n");

  // To a pipe: no terminal controls.
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  p_.SetConsoleForTest(pipeFds[1]);
  p_.SetTerminalPathForTest("");
  EXPECT_EQ(p_.ConsoleWidth(), 80);
  p_.WriteTopRow(prompt);
  p_.WriteTopRow(saved);
  // Leaves nothing in the pipe, as what is written there cannot be taken back.
  p_.ConsoleBackspace();
  p_.ConsoleBell();
  p_.ConsoleNewLine();
  close(pipeFds[1]);
  char block[256];
  // One read is enough for so few bytes, and with the write end closed it cannot wait. It may
  // return -1, which is why the length is checked before use.
  ssize_t n = read(pipeFds[0], block, sizeof block);
  close(pipeFds[0]);
  // A log cannot be rewritten: the prompt stands once, as a line of its
  // own; the bell follows on the line it stood in for.
  EXPECT_EQ(std::string(block, n > 0 ? static_cast<std::size_t>(n) : 0), text + "\n\a\n");
}

}  // namespace
}  // namespace velm
