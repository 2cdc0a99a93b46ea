// Faults put into the host's system calls where the system would give
// them: interrupted and would-block calls and short writes are carried on,
// a full disk, a failed rename and a failed start of Ghostscript end the
// run with their message and exit status 1, keep the old output as it was
// and leave no file behind. A whole run of the program in this process on
// real files, with the system-call table overridden.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "job/JobDriver.h"
#include "host/HostSystemCalls.h"
#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"
#include "support/HostRun.h"

namespace velm {
namespace {

using host::SystemCalls;
using test::Listing;
using test::TempDir;

const std::string kOld = "%!PS-Adobe-3.0\n% the document of an earlier run, to be kept\n";

// What the faults have done so far; reset for each case.
struct FaultState {
  int calls = 0;
  long long written = 0;
};
FaultState state;
std::string temporaryFolder;  // TMPDIR of the run

// The document velm is writing (its temporary file), by its descriptor: a
// named ".velm-output-" file, or a file without a name beside the output
// (the copies of inputs have theirs in the temporary folder).
bool IsDocument(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string t(target, static_cast<std::size_t>(n));
  if (t.find("/.velm-output-") != std::string::npos) return true;
  char real[4096];
  const std::string temporary =
      realpath(temporaryFolder.c_str(), real) != nullptr ? std::string(real) : temporaryFolder;
  return t.find("/#") != std::string::npos && t.find(" (deleted)") != std::string::npos &&
         t.rfind(temporary + "/", 0) != 0;
}

ssize_t EveryOtherWriteInterrupted(int fd, const void* data, size_t count) {
  if (IsDocument(fd) && state.calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return host::SystemsOwnCalls().write(fd, data, count);
}

ssize_t EveryOtherWriteWouldBlock(int fd, const void* data, size_t count) {
  if (IsDocument(fd) && state.calls++ % 2 == 0) {
    errno = EAGAIN;
    return -1;
  }
  return host::SystemsOwnCalls().write(fd, data, count);
}

ssize_t ShortWrites(int fd, const void* data, size_t count) {
  if (IsDocument(fd) && count > 1000) count = 1000 + static_cast<size_t>(state.calls++ % 7);
  return host::SystemsOwnCalls().write(fd, data, count);
}

// The disk fills once the document has 100,000 bytes: the write that
// crosses takes what fits, the next fails.
ssize_t DiskFullAtByte100000(int fd, const void* data, size_t count) {
  constexpr long long kRoom = 100000;
  if (!IsDocument(fd)) return host::SystemsOwnCalls().write(fd, data, count);
  if (state.written >= kRoom) {
    errno = ENOSPC;
    return -1;
  }
  if (state.written + static_cast<long long>(count) > kRoom)
    count = static_cast<size_t>(kRoom - state.written);
  const ssize_t n = host::SystemsOwnCalls().write(fd, data, count);
  if (n > 0) state.written += n;
  return n;
}

// A file without a name in the temporary folder: there, with the inputs
// regular files, the document built to be copied over the output.
bool IsUnnamedInTemporaryFolder(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string t(target, static_cast<std::size_t>(n));
  char real[4096];
  const std::string temporary =
      realpath(temporaryFolder.c_str(), real) != nullptr ? std::string(real) : temporaryFolder;
  return t.rfind(temporary + "/", 0) == 0 && t.find(" (deleted)") != std::string::npos;
}

// The temporary folder fills at byte 100000 of what velm writes there.
ssize_t TemporaryFolderFullAtByte100000(int fd, const void* data, size_t count) {
  constexpr long long kRoom = 100000;
  if (!IsUnnamedInTemporaryFolder(fd)) return host::SystemsOwnCalls().write(fd, data, count);
  ++state.calls;
  if (state.written >= kRoom) {
    errno = ENOSPC;
    return -1;
  }
  if (state.written + static_cast<long long>(count) > kRoom)
    count = static_cast<size_t>(kRoom - state.written);
  const ssize_t n = host::SystemsOwnCalls().write(fd, data, count);
  if (n > 0) state.written += n;
  return n;
}

ssize_t EveryOtherReadInterrupted(int fd, void* buffer, size_t count) {
  if (state.calls++ % 2 == 0) {
    errno = EINTR;
    return -1;
  }
  return host::SystemsOwnCalls().read(fd, buffer, count);
}

// Reads of more than 1000 bytes take between 1000 and 1006 of them.
ssize_t ShortReads(int fd, void* buffer, size_t count) {
  if (count > 1000) count = 1000 + static_cast<size_t>(state.calls++ % 7);
  return host::SystemsOwnCalls().read(fd, buffer, count);
}

int RenameFails(const char*, const char*) {
  errno = EIO;
  return -1;
}

int SpawnFails(pid_t*, const host::ChildStart&) { return EAGAIN; }

// The output's folder takes no new file: the document is made in the
// temporary folder and copied over the old file.
int FolderClosed(char* pattern, int flags) {
  if (std::string(pattern).rfind(temporaryFolder + "/", 0) != 0) {
    ++state.calls;
    errno = EACCES;
    return -1;
  }
  return host::SystemsOwnCalls().mkostemp(pattern, flags);
}

// The same folder refuses a file without a name (O_TMPFILE) as well.
int FolderClosedToUnnamedFiles(const char* path, int flags, mode_t mode) {
#if defined(O_TMPFILE)
  if ((flags & O_TMPFILE) == O_TMPFILE && std::string(path) != temporaryFolder) {
    ++state.calls;
    errno = EACCES;
    return -1;
  }
#endif
  return host::SystemsOwnCalls().open(path, flags, mode);
}

// A file system without files that have no name (O_TMPFILE refused as
// such file systems refuse it): the document is a named file beside the
// output, removed when the run fails.
int NoUnnamedFiles(const char* path, int flags, mode_t mode) {
#if defined(O_TMPFILE)
  if ((flags & O_TMPFILE) == O_TMPFILE && std::string(path) != temporaryFolder) {
    ++state.calls;
    errno = EOPNOTSUPP;
    return -1;
  }
#endif
  return host::SystemsOwnCalls().open(path, flags, mode);
}

int NoRoomForTheCopy(int, int, off_t, off_t) {
  errno = ENOSPC;
  return -1;
}

struct Fault {
  const char* what;
  void (*install)(SystemCalls& calls);
  std::string output;   // the /Output name
  const char* message;  // nullptr: the run succeeds with the document of a run without faults
  // The input: a text of 3000 lines, or a PostScript document (its pages,
  // without bytes 4, read straight into the output's block); a PDF is
  // made of the small PostScript file.
  const char* input = "in.txt";
};

const Fault kFaults[] = {
    {"EINTR on writes", [](SystemCalls& c) { c.write = EveryOtherWriteInterrupted; }, "out.ps",
     nullptr},
    {"EAGAIN on writes", [](SystemCalls& c) { c.write = EveryOtherWriteWouldBlock; }, "out.ps",
     nullptr},
    {"short writes", [](SystemCalls& c) { c.write = ShortWrites; }, "out.ps", nullptr},
    {"EINTR on reads", [](SystemCalls& c) { c.read = EveryOtherReadInterrupted; }, "out.ps",
     nullptr},
    {"EINTR on reads of PostScript pages",
     [](SystemCalls& c) { c.read = EveryOtherReadInterrupted; }, "out.ps", nullptr, "pages.ps"},
    {"short reads of PostScript pages", [](SystemCalls& c) { c.read = ShortReads; }, "out.ps",
     nullptr, "pages.ps"},
    {"short writes of PostScript pages", [](SystemCalls& c) { c.write = ShortWrites; }, "out.ps",
     nullptr, "pages.ps"},
    {"ENOSPC at byte 100000 of PostScript pages",
     [](SystemCalls& c) { c.write = DiskFullAtByte100000; }, "out.ps",
     "velm: Disk full: out.ps (No space left on device).\a", "pages.ps"},
    {"ENOSPC at byte 100000", [](SystemCalls& c) { c.write = DiskFullAtByte100000; }, "out.ps",
     "velm: Disk full: out.ps (No space left on device).\a"},
    {"the rename fails", [](SystemCalls& c) { c.rename = RenameFails; }, "out.ps",
     "velm: Could not write output out.ps: Input/output error.\a"},
    {"no files without a name", [](SystemCalls& c) { c.open = NoUnnamedFiles; }, "out.ps",
     nullptr},
    {"no files without a name and the rename fails",
     [](SystemCalls& c) {
       c.open = NoUnnamedFiles;
       c.rename = RenameFails;
     },
     "out.ps", "velm: Could not write output out.ps: Input/output error.\a"},
    {"the folder takes no new file",
     [](SystemCalls& c) {
       c.mkostemp = FolderClosed;
       c.open = FolderClosedToUnnamedFiles;
     },
     "out.ps", nullptr},
    {"the folder takes no new file and the disk has no room for the copy",
     [](SystemCalls& c) {
       c.mkostemp = FolderClosed;
       c.open = FolderClosedToUnnamedFiles;
       c.fallocate = NoRoomForTheCopy;
     },
     "out.ps", "velm: Disk full: out.ps (No space left on device).\a"},
    // The document to be copied over fills the temporary folder, not the
    // output's disk: the message names the folder by its role.
    {"the folder takes no new file and the temporary folder fills",
     [](SystemCalls& c) {
       c.mkostemp = FolderClosed;
       c.open = FolderClosedToUnnamedFiles;
       c.write = TemporaryFolderFullAtByte100000;
     },
     "out.ps", "velm: Disk full: out.ps (temporary folder TMPDIR is full).\a"},
    // A PDF of a PostScript input: Ghostscript makes the input a PDF first.
    {"Ghostscript cannot be started", [](SystemCalls& c) { c.startChild = SpawnFails; }, "out.pdf",
     "velm: Could not start gs: Resource temporarily unavailable.\a"},
};

class InjectedFault : public ::testing::Test {
 protected:
  void SetUp() override {
    test::IsolateFromTheUsersSettings();
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    std::string text;
    for (int i = 1; i <= 3000; ++i) text += "line " + std::to_string(i) + " of the listing\n";
    dir_.Write("in.txt", text);
    dir_.Write("in.ps",
               "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\nshowpage\n%%EOF\n");
    std::string pages = "%!PS-Adobe-3.0\n%%Pages: 6\n%%EndComments\n";
    for (int p = 1; p <= 6; ++p) {
      pages += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
      for (int i = 0; i < 1500; ++i)
        pages += "(page " + std::to_string(p) + " line " + std::to_string(i) + ") 36 700 moveto show\n";
      pages += "showpage\n";
    }
    dir_.Write("pages.ps", pages + "%%EOF");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    temporaryFolder = temporary_.path();
    setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  void TearDown() override {
    host::Sys() = host::SystemsOwnCalls();
    unsetenv("SOURCE_DATE_EPOCH");
    unsetenv("TMPDIR");
    if (!cwd_.empty()) (void)chdir(cwd_.c_str());
  }

  struct Outcome {
    int exitCode = -1;
    std::string console;
  };
  Outcome Run(const std::string& output, const std::string& input) {
    std::vector<std::string> words{"velm", "/N:2", "/O:" + output, input};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    HostPlatformUnderTest platform(static_cast<int>(words.size()), argv.data(),
                                   BuiltInConfigBlock(), DescribeSwitch);
    const std::string consoleFile = console_.File("console");
    FILE* console = std::fopen(consoleFile.c_str(), "w+");
    platform.SetConsoleForTest(fileno(console));
    Outcome outcome;
    outcome.exitCode = RunVelm(platform);
    std::fclose(console);
    outcome.console = console_.Read("console");
    return outcome;
  }

  TempDir dir_;
  TempDir console_;
  TempDir temporary_;
  std::string cwd_;
};

TEST_F(InjectedFault, EachFaultIsCarriedOnOrEndsTheRunKeepingTheOldOutput) {
  std::map<std::string, std::string> expectedOf;
  for (const char* input : {"in.txt", "pages.ps"}) {
    ASSERT_EQ(Run("expected.ps", input).exitCode, 0);
    expectedOf[input] = dir_.Read("expected.ps");
    ASSERT_GT(expectedOf[input].size(), 200000u);
    unlink(dir_.File("expected.ps").c_str());
  }
  for (const Fault& f : kFaults) {
    const std::string input = f.output == "out.pdf" ? "in.ps" : f.input;
    const std::string& expected = expectedOf[input];
    SCOPED_TRACE(f.what);
    if (f.output == "out.pdf" && !test::HaveProgram("gs")) continue;
    dir_.Write(f.output, kOld);
    state = FaultState{};
    f.install(host::Sys());
    const Outcome o = Run(f.output, input);
    host::Sys() = host::SystemsOwnCalls();
    if (f.message == nullptr) {
      EXPECT_EQ(o.exitCode, 0) << o.console;
      EXPECT_GT(state.calls, 0) << "the fault was never met";
      EXPECT_TRUE(dir_.Read(f.output) == expected) << "the document differs";
    } else {
      EXPECT_EQ(o.exitCode, 1) << o.console;
      std::string message = f.message;
      if (const std::size_t at = message.find("TMPDIR"); at != std::string::npos)
        message.replace(at, 6, temporaryFolder);
      EXPECT_NE(o.console.find(message), std::string::npos) << o.console;
      EXPECT_TRUE(dir_.Read(f.output) == kOld) << "the old output was changed";
    }
    EXPECT_EQ(Listing(dir_.path()),
              (std::vector<std::string>{"in.ps", "in.txt", f.output, "pages.ps"}));
    EXPECT_TRUE(Listing(temporary_.path()).empty());
    unlink(dir_.File(f.output).c_str());
  }
}

}  // namespace
}  // namespace velm
