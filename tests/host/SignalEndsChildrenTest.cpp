// A signal that ends velm ends the programs it started first: no print job
// is handed to the spooler cut off, no Ghostscript writes a file after velm
// removed it, no child runs on. The built binary with a private CUPS
// scheduler and Ghostscript.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HostRun.h"
#include "support/PrivateCups.h"

namespace velm::test {
namespace {

// What a run may say on its console before the test stops reading it.
constexpr std::size_t kConsoleKept = 1 << 20;

struct Process {
  pid_t pid = 0;
  std::string name;
};

// The processes whose parent is `parent`, from /proc.
std::vector<Process> ChildrenOf(pid_t parent) {
  std::vector<Process> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    // A process may end while it is read: its entry then says nothing.
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n <= 0) continue;
    const std::string stat(text, static_cast<std::size_t>(n));
    // pid (name) state ppid ...: the name may hold blanks and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent) found.push_back(Process{pid, stat.substr(open + 1, close - open - 1)});
  }
  closedir(d);
  return found;
}

// Waits until `parent` has a child of the name; its pid, or 0.
pid_t WaitForChild(pid_t parent, const std::string& name) {
  for (int i = 0; i < 3000; ++i) {
    for (const Process& p : ChildrenOf(parent))
      if (p.name == name) return p.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + " of a long listing to print\n";
  return s;
}

struct Ending {
  int sig;
  bool bySignal;  // ended by the signal itself (SIGINT, SIGQUIT), else 128 + signal
};
constexpr Ending kEndings[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}, {SIGQUIT, true}};

void ExpectEndedBy(int status, const Ending& e, const std::string& console) {
  if (e.bySignal) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == e.sig) << console;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + e.sig) << console;
  }
}

class SignalEndsChildren : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (access("/proc/self/stat", R_OK) != 0) GTEST_SKIP() << "needs /proc";
    // SIGQUIT's core dump is no file of velm's to look for.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  TempDir dir;
};

// The listing goes to the spooler; velm then waits for standard input with
// megabytes of the job made. A signal then leaves no job at all, and no
// child: the spooler never sees half a job.
TEST_F(SignalEndsChildren, SpoolerJobInProgressIsNeverSubmitted) {
  if (!PrivateCups::Installed()) GTEST_SKIP() << "needs cupsd and lp (cups, cups-client)";
  if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "/dev/lp0 exists: PRN is the port here";
  PrivateCups cups;
  ASSERT_TRUE(cups.running()) << cups.problem();
  dir.Write("big.txt", Lines(60000));
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(strsignal(e.sig));
    BackgroundRun run({VelmBinary(), "big.txt", "STDIN"}, dir.path(), cups.Environment());
    ASSERT_TRUE(run.started());
    // The listing is done (its progress line ended): velm waits for STDIN.
    for (int i = 0; i < 3000; ++i) {
      const std::string console = run.ErrorsHead(kConsoleKept);
      if (console.find("big.txt") != std::string::npos || console.size() == kConsoleKept) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(run.ErrorsHead(kConsoleKept).find("big.txt"), std::string::npos)
        << run.ErrorsHead(kConsoleKept);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<Process> children = ChildrenOf(run.pid());
    run.Signal(e.sig);
    ExpectEndedBy(run.Wait(), e, run.ErrorsHead(kConsoleKept));
    for (const Process& child : children) EXPECT_TRUE(Gone(child.pid)) << child.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const PrivateCups::Job& job : cups.AllJobs())
      EXPECT_TRUE(job.Withdrawn()) << "job " << job.id << " in state " << job.state;
    EXPECT_TRUE(cups.Jobs().empty()) << "a document was submitted";
  }
  // The same run to its end hands over the whole job, once.
  std::vector<std::string> env = cups.Environment();
  env.push_back("SOURCE_DATE_EPOCH=1700000000");  // the same date in both documents
  auto whole = RunVelmBinary({"big.txt"}, dir.path(), "", env);
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  // A text job goes to the spooler as a PDF.
  auto file = RunVelmBinary({"/O:big.pdf", "big.txt"}, dir.path(), "", env);
  ASSERT_EQ(file.exitCode, 0) << file.err;
  std::vector<PrivateCups::Job> jobs = cups.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  // Compared whole, without a diff of megabytes in the report.
  EXPECT_TRUE(jobs[0].document == dir.Read("big.pdf")) << "the job is not the document";
}

// A PostScript input to a PDF is made a PDF by Ghostscript first; the
// signal ends Ghostscript before velm's files go, and nothing is left.
TEST_F(SignalEndsChildren, ConverterEndsBeforeTheFilesAreRemoved) {
  if (!HaveProgram("gs")) GTEST_SKIP() << "needs gs";
  dir.Write("plain.txt", Lines(60000));
  ASSERT_EQ(RunVelmBinary({"/N:1", "/O:big.ps", "plain.txt"}, dir.path()).exitCode, 0);
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(strsignal(e.sig));
    BackgroundRun run({VelmBinary(), "/O:out.pdf", "big.ps"}, dir.path());
    ASSERT_TRUE(run.started());
    const pid_t gs = WaitForChild(run.pid(), "gs");
    ASSERT_NE(gs, 0) << run.ErrorsHead(kConsoleKept);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.Signal(e.sig);
    ExpectEndedBy(run.Wait(), e, run.ErrorsHead(kConsoleKept));
    EXPECT_TRUE(Gone(gs)) << "gs still runs";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"big.ps", "plain.txt"}))
        << run.ErrorsHead(kConsoleKept);
  }
}

}  // namespace
}  // namespace velm::test
