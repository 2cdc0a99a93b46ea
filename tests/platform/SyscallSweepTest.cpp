// Each entry of the system-call table failed in turn, at its first,
// second, ... call of a whole run of the program (in this process, on real
// files), with the errors the system gives there. Whatever fails, the run
// must not crash, must not report success with a broken or missing
// document, must say why when it fails and keep the old output as it was,
// and must leave nothing behind in the output's folder or TMPDIR.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <type_traits>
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

std::string WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsSystemFont(const std::string& path) {
  return path.rfind("/usr/share/fonts/", 0) == 0 || path.find("/fonts/") != std::string::npos;
}

// A PDF that qpdf finds sound (taken as sound without qpdf).
bool IsWholePdf(const std::string& path) {
  if (!test::HaveProgram("qpdf")) return true;
  const test::HostRunResult r = test::RunProgram({"qpdf", "--check", path}, ".");
  return r.exitCode == 0;
}

constexpr std::size_t kEntries = std::size(
    std::initializer_list<int>{
#define VELM_COUNT_ENTRY(name, type) 0,
        VELM_SYSTEM_CALLS(VELM_COUNT_ENTRY)
#undef VELM_COUNT_ENTRY
    });

// The fault of one run: the `nth` call of entry `entry` fails with `err`.
struct Plan {
  int entry = -1;
  int nth = 0;
  int err = 0;
  std::array<int, kEntries> seen{};
  bool met = false;
  int failedFd = -1;       // the descriptor of the failed call, when its first argument is one
  std::string failedPath;  // the file of the failed call, by its name or its descriptor
};
Plan plan;

// The table's entry, counting its calls and failing the planned one as the
// system fails it; the others are the system's own.
template <auto Member, typename F>
struct Hook;
template <auto Member, typename R, typename... A>
struct Hook<Member, R (*)(A...)> {
  static inline int index = -1;
  static inline const char* name = "";
  static R Call(A... a) {
    const int n = ++plan.seen[static_cast<std::size_t>(index)];
    if (index != plan.entry || n != plan.nth)
      return (host::SystemsOwnCalls().*Member)(a...);
    plan.met = true;
    if constexpr (sizeof...(A) > 0) {
      using First = std::tuple_element_t<0, std::tuple<A...>>;
      if constexpr (std::is_same_v<First, int>) {
        plan.failedFd = std::get<0>(std::forward_as_tuple(a...));
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(plan.failedFd);
        const ssize_t got = ::readlink(link.c_str(), target, sizeof target - 1);
        if (got > 0) plan.failedPath.assign(target, static_cast<std::size_t>(got));
      } else if constexpr (std::is_same_v<First, const char*>) {
        if (const char* path = std::get<0>(std::forward_as_tuple(a...))) plan.failedPath = path;
      }
    }
    const std::string_view entry = name;
    // A close that fails has freed the descriptor all the same (Linux).
    if (entry == "close" || entry == "closedir") (void)(host::SystemsOwnCalls().*Member)(a...);
    errno = plan.err;
    if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      if (entry == "startChild" || entry == "startFolderKeeper") return plan.err;
      if (entry == "isatty") return 0;
      return -1;
    }
  }
};

void InstallHooks() {
#define VELM_HOOK_ENTRY(entry, type)                                 \
  {                                                                  \
    using H = Hook<&SystemCalls::entry, decltype(SystemCalls::entry)>; \
    H::index = host::FindSystemCall(#entry);                         \
    H::name = #entry;                                                \
    host::Sys().entry = &H::Call;                                    \
  }
  VELM_SYSTEM_CALLS(VELM_HOOK_ENTRY)
#undef VELM_HOOK_ENTRY
}

// The errors an entry's call meets: EINTR where a call can be interrupted,
// ENOSPC where it allocates room on a disk, EIO everywhere.
std::vector<int> ErrorsOf(std::string_view entry) {
  std::vector<int> errors;
  for (std::string_view e : {"open", "openat", "close", "read", "write", "pread", "pwrite", "poll",
                             "waitpid", "flock", "fcntl", "ioctl"})
    if (entry == e) errors.push_back(EINTR);
  for (std::string_view e : {"open", "openat", "write", "pwrite", "mkostemp", "mkdtemp", "mkdir",
                             "rename", "linkat", "fallocate", "ftruncate", "fsync", "close"})
    if (entry == e) errors.push_back(ENOSPC);
  if (entry == "startChild" || entry == "startFolderKeeper")
    errors.push_back(EAGAIN);
  else
    errors.push_back(EIO);
  return errors;
}

// Calls past this many of one entry are not failed one by one: the run's
// first calls of an entry take its distinct paths (the later ones repeat
// them), and the sweep stays within seconds.
constexpr int kMostCallsFailed = 20;

struct Job {
  const char* what;
  std::vector<std::string> words;  // the command line after "velm"
  std::string output;              // the file the run replaces
  // The output is the program's own executable (a copy of the built one),
  // which /CLone rewrites.
  bool clone = false;
  int mostCallsFailed = kMostCallsFailed;
  const char* needs = nullptr;  // a program the job starts
  // PATH for the run, when not the test's own (nullptr).
  const char* programPath = nullptr;
  // The entries failed (empty: all).
  std::vector<std::string_view> only = {};
};

class SyscallSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    test::IsolateFromTheUsersSettings();
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    std::string text;
    for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(i) + " of the listing\n";
    dir_.Write("in.txt", text);
    for (int i = 301; i <= 3000; ++i) text += "line " + std::to_string(i) + " of the listing\n";
    dir_.Write("long.txt", text);
    dir_.Write("in.ps",
               "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\n"
               "/Courier findfont 20 scalefont setfont 72 700 moveto (a page) show showpage\n"
               "%%Page: 2 2\n72 600 moveto (another page) show showpage\n%%Trailer\n%%EOF\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  void TearDown() override {
    host::RestoreSystemCalls();
    unsetenv("SOURCE_DATE_EPOCH");
    unsetenv("TMPDIR");
    if (!cwd_.empty()) (void)chdir(cwd_.c_str());
  }

  struct Outcome {
    int exitCode = -1;
    std::string console;
    int consoleFd = -1;
  };
  Outcome Run(const Job& job) {
    std::vector<std::string> words{"velm"};
    words.insert(words.end(), job.words.begin(), job.words.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    HostPlatformUnderTest platform(static_cast<int>(words.size()), argv.data(),
                                   BuiltInConfigBlock(), DescribeSwitch);
    const std::string consoleFile = console_.File("console");
    FILE* console = std::fopen(consoleFile.c_str(), "w+");
    Outcome outcome;
    outcome.consoleFd = fileno(console);
    platform.SetConsoleForTest(outcome.consoleFd);
    if (job.clone) platform.SetOwnExecutablePathForTest(dir_.File(job.output));
    outcome.exitCode = RunVelm(platform);
    std::fclose(console);
    outcome.console = console_.Read("console");
    return outcome;
  }

  void Sweep(const Job& job) {
    if (job.needs != nullptr && !test::HaveProgram(job.needs)) GTEST_SKIP() << job.needs;
    if (job.clone && test::VelmBinary().empty()) GTEST_SKIP() << "no velm binary";
    const std::string old = job.clone ? WholeFile(test::VelmBinary()) : kOld;
    ASSERT_FALSE(old.empty());
    const std::string savedPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
    struct PathBack {
      std::string path;
      ~PathBack() { setenv("PATH", path.c_str(), 1); }
    } pathBack{savedPath};
    if (job.programPath != nullptr) setenv("PATH", job.programPath, 1);
    // The document of a run without faults, and how often it calls each entry.
    dir_.Write(job.output, old);
    plan = Plan{};
    InstallHooks();
    const Outcome clean = Run(job);
    host::RestoreSystemCalls();
    ASSERT_EQ(clean.exitCode, 0) << clean.console;
    const std::string expected = dir_.Read(job.output);
    ASSERT_NE(expected, old);
    const std::array<int, kEntries> calls = plan.seen;
    const std::vector<std::string> listing = Listing(dir_.path());

    int runs = 0;
    for (std::size_t entry = 0; entry < kEntries; ++entry) {
      const std::string name = host::SystemCallNames()[entry];
      if (!job.only.empty() && std::find(job.only.begin(), job.only.end(), name) == job.only.end())
        continue;
      for (int nth = 1; nth <= std::min(calls[entry], job.mostCallsFailed); ++nth) {
        for (int err : ErrorsOf(name)) {
          SCOPED_TRACE(std::string(job.what) + ": call " + std::to_string(nth) + " of " + name +
                       " fails with " + strerrorname_np(err));
          dir_.Write(job.output, old);
          plan = Plan{};
          plan.entry = static_cast<int>(entry);
          plan.nth = nth;
          plan.err = err;
          InstallHooks();
          const Outcome o = Run(job);
          host::RestoreSystemCalls();
          ++runs;
          // The calls of a run differ little from a clean run's, but a
          // retry or a path taken on failure may move the planned one away.
          if (!plan.met) continue;
          const bool consoleLost = plan.failedFd == o.consoleFd;
          const std::string now = dir_.Read(job.output);
          if (o.exitCode == 0 && now != expected && IsSystemFont(plan.failedPath)) {
            // A font that cannot be read is drawn in the reader's own font
            // of that name, as where it is not installed: a different
            // document, but a whole one.
            EXPECT_TRUE(IsWholePdf(dir_.File(job.output))) << o.console;
          } else if (o.exitCode == 0) {
            EXPECT_TRUE(now == expected)
                << "reported success, but the document is not that of a clean run (" << now.size()
                << " bytes, not " << expected.size() << ")\n"
                << o.console;
          } else {
            EXPECT_EQ(o.exitCode, 1) << o.console;
            if (!consoleLost) {
              EXPECT_NE(o.console.find("velm: "), std::string::npos) << o.console;
            }
            EXPECT_TRUE(now == old) << "the old output was changed\n" << o.console;
          }
          EXPECT_EQ(Listing(dir_.path()), listing);
          EXPECT_TRUE(Listing(temporary_.path()).empty());
        }
      }
    }
    EXPECT_GT(runs, 10);
  }

  TempDir dir_;
  TempDir console_;
  TempDir temporary_;
  std::string cwd_;
};

TEST_F(SyscallSweep, TextJobOverAnOldFile) {
  Sweep({"text, 2-up, over an old file", {"/N:2", "/O:out.ps", "in.txt"}, "out.ps"});
}

// The pages of a PostScript document, copied into the 2-up sheets.
TEST_F(SyscallSweep, PostScriptPagesOverAnOldFile) {
  Sweep({"PostScript pages, 2-up, over an old file", {"/N:2", "/O:out.ps", "in.ps"}, "out.ps"});
}

TEST_F(SyscallSweep, LongTextToPdfOverAnOldFile) {
  Sweep({"long text, 4-up, to PDF over an old file", {"/N:4", "/O:out.pdf", "long.txt"}, "out.pdf"});
}

// Ghostscript makes the PostScript input a PDF first: the child's start,
// its private folder, pipes and wait. Each run starts it, so only the
// entries of that path are failed, at their first calls.
TEST_F(SyscallSweep, PostScriptToPdfThroughGhostscript) {
  Sweep(
      {"PostScript to PDF through gs",
       {"/N:2", "/O:out.pdf", "in.ps"},
       "out.pdf",
       false,
       2,
       "gs",
       nullptr,
       {"startChild", "startFolderKeeper", "pipe2", "poll", "waitpid", "kill", "mkdtemp",
        "fstatvfs", "lseek", "dup", "dup2", "opendir", "readdir", "openat", "unlinkat", "rmdir"}});
}

TEST_F(SyscallSweep, CloneRewritesTheExecutable) {
  // Without dpkg-query on PATH the executable is taken as nobody's
  // package, and the run starts no child (the PDF job sweeps those).
  Sweep({"/CLone", {"/N:2", "/CLone"}, "velm", true, kMostCallsFailed, nullptr, "/nonexistent"});
}

}  // namespace
}  // namespace velm
