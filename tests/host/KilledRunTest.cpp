// A velm ended by SIGKILL, which it cannot catch, still leaves no program
// running and no file behind: the converter it started is ended by the
// system with it, the document being made has no name until it is
// complete, and the private temporary folder of the converter (where
// Ghostscript keeps its own files) is removed by its keeper. The built
// binary with real Ghostscript and pdftops.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

struct ProcessEntry {
  pid_t pid = 0;
  char state = 0;
  pid_t ppid = 0;
  pid_t group = 0;
  std::string name;
};

// Every process, from /proc/PID/stat.
std::vector<ProcessEntry> Processes() {
  std::vector<ProcessEntry> found;
  DIR* d = opendir("/proc");
  if (d == nullptr) return found;
  while (dirent* e = readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n <= 0) continue;
    const std::string stat(text, static_cast<std::size_t>(n));
    // pid (name) state ppid pgrp ...: the name may hold blanks and parentheses.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    ProcessEntry p;
    p.pid = pid;
    p.name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    rest >> p.state >> p.ppid >> p.group;
    found.push_back(p);
  }
  closedir(d);
  return found;
}

// A process of the pid, or of its process group, that has not ended (a
// zombie waiting for whoever reaps orphans has ended).
bool AnyRunning(pid_t pid) {
  for (const ProcessEntry& p : Processes())
    if ((p.pid == pid || p.group == pid) && p.state != 'Z' && p.state != 'X') return true;
  return false;
}

pid_t WaitForChild(pid_t parent, const std::string& name) {
  for (int i = 0; i < 1500; ++i) {
    for (const ProcessEntry& p : Processes())
      if (p.ppid == parent && p.name == name) return p.pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

bool WaitUntilNoneRunning(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (!AnyRunning(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A PostScript page that keeps Ghostscript busy for many seconds (and
// still ends: a path made and dropped, over and over).
const char kBusyPostScript[] =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Helvetica findfont 24 scalefont setfont 72 700 moveto (busy) show\n"
    "0 1 400000000 { pop 72 72 moveto 100 100 lineto newpath } for\n"
    "showpage\n%%EOF\n";

const char kSmallPostScript[] =
    "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
    "/Helvetica findfont 24 scalefont setfont 72 700 moveto (small) show showpage\n%%EOF\n";

class KilledRun : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    if (!HaveProgram("gs") || !HaveProgram("pdftops") || !HaveProgram("qpdf"))
      GTEST_SKIP() << "needs Ghostscript, pdftops and qpdf";
    inputs.Write("busy.ps", kBusyPostScript);
    inputs.Write("small.ps", kSmallPostScript);
    // A PDF of many pages keeps pdftops busy for seconds.
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                          "-sOutputFile=one.pdf", "small.ps"},
                         inputs.path())
                  .exitCode,
              0);
    std::vector<std::string> fifty{"qpdf", "--empty", "--pages"};
    for (int i = 0; i < 50; ++i) fifty.push_back("one.pdf");
    fifty.insert(fifty.end(), {"--", "fifty.pdf"});
    ASSERT_EQ(RunProgram(fifty, inputs.path()).exitCode, 0);
    std::vector<std::string> many{"qpdf", "--empty", "--pages"};
    for (int i = 0; i < 400; ++i) many.push_back("fifty.pdf");
    many.insert(many.end(), {"--", "many.pdf"});
    ASSERT_EQ(RunProgram(many, inputs.path()).exitCode, 0);
    unlink(inputs.File("fifty.pdf").c_str());
  }
  std::vector<std::string> Env() const {
    return {"TMPDIR=" + temporary.path(), "SOURCE_DATE_EPOCH=1700000000"};
  }
  TempDir inputs;
  TempDir output;
  TempDir temporary;
};

TEST_F(KilledRun, NoChildRunsOnAndNoFileIsLeft) {
  struct Case {
    const char* what;
    const char* input;
    const char* output;
    const char* program;
  };
  const Case cases[] = {
      {"PostScript to PDF", "busy.ps", "x.pdf", "gs"},
      {"PDF to PostScript", "many.pdf", "x.ps", "pdftops"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replacing an old file as well as making a new one.
    for (bool old : {false, true}) {
      SCOPED_TRACE(old ? "over an old file" : "a new file");
      if (old) output.Write(c.output, "the old document\n");
      BackgroundRun run({VelmBinary(), "/O:" + output.File(c.output), inputs.File(c.input)},
                        inputs.path(), Env());
      ASSERT_TRUE(run.started());
      const pid_t child = WaitForChild(run.pid(), c.program);
      ASSERT_GT(child, 0) << run.Errors();
      // The converter at work for a moment: its own files made.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      run.Signal(SIGKILL);
      const int status = run.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      const bool ended = WaitUntilNoneRunning(child);
      EXPECT_TRUE(ended) << c.program << " outlived velm";
      if (!ended) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
      }
      // Nothing beside the output: the document had no name yet.
      if (old) {
        EXPECT_EQ(output.Read(c.output), "the old document\n");
        EXPECT_EQ(Listing(output.path()), std::vector<std::string>{c.output});
        unlink(output.File(c.output).c_str());
      } else {
        EXPECT_TRUE(Listing(output.path()).empty());
      }
      // The converter's private folder, with Ghostscript's own files, is
      // removed by its keeper once the converter has ended.
      bool empty = false;
      for (int i = 0; i < 500 && !empty; ++i) {
        empty = Listing(temporary.path()).empty();
        if (!empty) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      EXPECT_TRUE(empty) << Listing(temporary.path())[0];
    }
  }
}

// A termination signal or a converter's own failure removes the private
// folder at once, with the files Ghostscript made there.
TEST_F(KilledRun, ConvertersOwnFilesGoWithTheirFolder) {
  BackgroundRun run({VelmBinary(), "/O:" + output.File("x.pdf"), inputs.File("busy.ps")},
                    inputs.path(), Env());
  ASSERT_TRUE(run.started());
  const pid_t child = WaitForChild(run.pid(), "gs");
  ASSERT_GT(child, 0) << run.Errors();
  // Ghostscript's environment names its private folder as TMPDIR.
  std::string environment;
  for (int i = 0; i < 100 && environment.find("TMPDIR=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    environment.clear();
    const int fd = open(("/proc/" + std::to_string(child) + "/environ").c_str(), O_RDONLY);
    if (fd < 0) continue;
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
      environment.append(block, static_cast<std::size_t>(n));
    close(fd);
  }
  const std::string expected =
      "TMPDIR=" + temporary.path() + "/velm-" + std::to_string(run.pid()) + "-";
  EXPECT_NE(environment.find(expected), std::string::npos);
  EXPECT_EQ(Listing(temporary.path()).size(), 1u);
  run.Signal(SIGTERM);
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << run.Errors();
  EXPECT_FALSE(AnyRunning(child));
  EXPECT_TRUE(Listing(temporary.path()).empty());
  EXPECT_TRUE(Listing(output.path()).empty());
}

}  // namespace
}  // namespace velm::test
