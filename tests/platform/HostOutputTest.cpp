// The program's output on the host: which outputs take every write at once,
// the spooler behind PRN, and the system's words for a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/HostSpooler.h"
#include "runtime/FailureMessage.h"
#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"
#include "support/HostRun.h"

namespace velm {
namespace {

namespace fs = std::filesystem;

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Standard output replaced by a descriptor for the length of the object.
class StdoutAs {
 public:
  // The initializer runs before the body, so descriptor 1 is saved before it is replaced. The
  // caller keeps `fd` and closes it.
  explicit StdoutAs(int fd) : saved_(dup(1)) { dup2(fd, 1); }
  ~StdoutAs() {
    dup2(saved_, 1);
    close(saved_);
  }
  // A copy would restore descriptor 1 and close the saved one a second time.
  StdoutAs(const StdoutAs&) = delete;
  StdoutAs& operator=(const StdoutAs&) = delete;

 private:
  int saved_;
};

// PATH set to the folder (and, with `withSystem`, the system's folders
// after it) for the length of the object.
class PathAs {
 public:
  PathAs(const std::string& folder, bool withSystem) {
    const char* old = std::getenv("PATH");
    // Kept apart from the value, so that an unset PATH is unset again and not left empty.
    had_ = old != nullptr;
    if (had_) saved_ = old;
    // The folder comes first, so a fake lp in it hides the system's; without the system's folders
    // no other spooler can be found.
    std::string path = folder + (withSystem ? ":/usr/bin:/bin" : "");
    setenv("PATH", path.c_str(), 1);
  }
  ~PathAs() {
    if (had_)
      setenv("PATH", saved_.c_str(), 1);
    else
      unsetenv("PATH");
  }
  PathAs(const PathAs&) = delete;
  PathAs& operator=(const PathAs&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

class HostOutput : public ::testing::Test {
 protected:
  HostOutput() : platform_(1, argv_, BuiltInConfigBlock(), DescribeSwitch) {}

  // A spooler command of the test's own in the folder "bin": it records
  // its arguments (one a line) and its input as job<n>.args and job<n>,
  // says `say` on standard error and exits with `status`.
  void FakeSpooler(const std::string& name, const std::string& say = "", int status = 0) {
    fs::create_directories(dir_.File("bin"));
    // The script takes the lowest n for which job<n> does not exist. The .args files do not count,
    // so removing job<n> alone frees its number. printf and cat are named by full path because
    // some tests leave only the "bin" folder in PATH; the rest is done by the shell itself.
    std::string script = "#!/bin/sh\nn=0\nwhile [ -e '" + dir_.File("job") +
                         "'$n ]; do n=$((n+1)); done\n"
                         "/usr/bin/printf '%s\\n' \"$@\" > '" +
                         dir_.File("job") +
                         "'$n.args\n"
                         "/bin/cat > '" +
                         dir_.File("job") + "'$n\n";
    // The words stand between single quotes in the script, so they must not hold one themselves.
    if (!say.empty()) script += "echo '" + say + "' >&2\n";
    script += "exit " + std::to_string(status) + "\n";
    dir_.Write("bin/" + name, script);
    chmod(dir_.File("bin/" + name).c_str(), 0755);
  }
  std::string Job(int n) { return dir_.Read("job" + std::to_string(n)); }
  std::string JobArgs(int n) { return dir_.Read("job" + std::to_string(n) + ".args"); }
  bool HasJob(int n) { return fs::exists(dir_.File("job" + std::to_string(n))); }
  // Where this device exists, PRN is the port and no spooler is started, so the spooler checks for
  // plain PRN are skipped.
  bool HavePrinterPort() { return access("/dev/lp0", F_OK) == 0; }

  PlatformError Write(FileHandle h, std::string_view text) {
    std::size_t written = 0;
    return platform_.Write(h, Bytes(text), text.size(), written);
  }

  // Members are built in this order, and the platform's constructor takes argv_, which in turn
  // points at name_: both must come before platform_.
  char name_[5] = "velm";
  char* argv_[2] = {name_, nullptr};
  HostPlatformUnderTest platform_;
  test::TempDir dir_;
};

TEST_F(HostOutput, PipesSocketsAndTheNullDeviceAreFilesTerminalsAndPortsAreDevices) {
  // A pseudo-terminal stands in for a terminal and, registered, for a port.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The terminal side of the pair can be opened only after it has been granted and unlocked.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // ptsname returns a buffer of its own that a later call may overwrite, hence the copy.
  const std::string terminal = ptsname(master);
  ASSERT_EQ(mkfifo(dir_.File("fifo").c_str(), 0600), 0);
  // Opening a FIFO for writing waits for a reader. This one is opened first, and without blocking,
  // since there is no writer yet either.
  int fifoReader = open(dir_.File("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fifoReader, 0);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  int terminalFd = open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminalFd, 0);

  struct Case {
    std::string what;
    std::string name;
    int standardOutput;  // -1: the name is opened itself
    OutputKind kind;
  };
  const Case cases[] = {
      {"disk file", dir_.File("out.ps"), -1, OutputKind::kFile},
      {"NUL", "NUL", -1, OutputKind::kFile},
      {"/dev/null", "/dev/null", -1, OutputKind::kFile},
      {"FIFO", dir_.File("fifo"), -1, OutputKind::kFile},
      {"terminal by its path", terminal, -1, OutputKind::kDevice},
      {"CON into a pipe", "CON", pipeEnds[1], OutputKind::kFile},
      {"CON into a socket", "CON", sockets[1], OutputKind::kFile},
      {"CON on a terminal", "CON", terminalFd, OutputKind::kDevice},
  };
  for (const Case& c : cases) {
    FileHandle h = kNoHandle;
    PlatformError err;
    if (c.standardOutput >= 0) {
      // Descriptor 1 is put back as soon as the open returns, so the kind asked for below must
      // come from the output the handle was opened on, not from the present standard output.
      StdoutAs redirected(c.standardOutput);
      err = platform_.OpenOutput(c.name, OutputRequest{}, h);
    } else {
      err = platform_.OpenOutput(c.name, OutputRequest{}, h);
    }
    ASSERT_EQ(err, 0) << c.what;
    EXPECT_EQ(platform_.OutputKindOf(h), c.kind) << c.what;
    // The two answers must agree, even for /dev/null, which the system itself calls a character
    // device.
    EXPECT_EQ(platform_.IsCharacterDevice(h), c.kind == OutputKind::kDevice) << c.what;
    EXPECT_EQ(platform_.Close(h), 0) << c.what;
  }
  // A printer port keeps the immediate hand-over.
  platform_.AddPrinterPathForTest(terminal);
  FileHandle h = kNoHandle;
  ASSERT_EQ(platform_.OpenOutput(terminal, OutputRequest{}, h), 0);
  EXPECT_EQ(platform_.OutputKindOf(h), OutputKind::kDevice);
  platform_.Close(h);

  for (int fd : {master, fifoReader, pipeEnds[0], pipeEnds[1], sockets[0], sockets[1], terminalFd})
    close(fd);
}

TEST_F(HostOutput, ClosedPipeIsABrokenPipeNotAWriteFault) {
  // Without this the write below would end the test process by SIGPIPE instead of failing.
  signal(SIGPIPE, SIG_IGN);  // as the platform has it
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  FileHandle h = kNoHandle;
  {
    StdoutAs redirected(ends[1]);
    ASSERT_EQ(platform_.OpenOutput("CON", OutputRequest{}, h), 0);
  }
  // With the test's own ends closed, the handle alone holds the pipe, and nobody is left to read
  // it.
  close(ends[1]);
  EXPECT_EQ(Write(h, "%!PS\r\n"), FailureKind::kBrokenPipe);
  platform_.Close(h);
}

TEST_F(HostOutput, AnOutputThatCannotBeCreatedSaysWhy) {
  struct Case {
    std::string name;
    FailureKind kind;
    std::string reason;
  };
  // A file used as a folder gives the second case its different reason with the same kind.
  dir_.Write("plain", "x");
  std::vector<Case> cases = {
      {dir_.File("no-folder/out.ps"), FailureKind::kPathNotFound, "No such file or directory"},
      {dir_.File("plain/out.ps"), FailureKind::kPathNotFound, "Not a directory"},
  };
  // DOS counts its ports from 1 and the nodes count from 0, so LPT2 is /dev/lp1. The case holds
  // only where that node is missing.
  if (access("/dev/lp1", F_OK) != 0)
    cases.push_back({"LPT2", FailureKind::kNotFound, "/dev/lp1: No such file or directory"});
  for (const Case& c : cases) {
    FileHandle h = kNoHandle;
    const PlatformError failed = platform_.OpenOutput(c.name, OutputRequest{}, h);
    EXPECT_EQ(failed, c.kind) << c.name;
    EXPECT_EQ(FailureCause(failed), c.reason) << c.name;
  }
  // A success carries no reason.
  FileHandle h = kNoHandle;
  const PlatformError opened = platform_.OpenOutput(dir_.File("fine.ps"), OutputRequest{}, h);
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(FailureCause(opened), "");
  platform_.Close(h);
}

TEST(HostSpoolerName, QueueNamedAfterPrn) {
  struct Case {
    std::string name;
    bool spooler;
    std::string queue;
  };
  // "PRN:" counts as a spooler name only with something after the colon; the prefix is taken in
  // either case, while the queue keeps its letters as given.
  const Case cases[] = {
      {"PRN:office", true, "office"},
      {"prn:Lab-2", true, "Lab-2"},
      {"Prn:q@host", true, "q@host"},
      {"PRN:", false, ""},
      {"PRN", false, ""},
      {"LPT1:x", false, ""},
      {"PRNX:a", false, ""},
      {"printer", false, ""},
  };
  for (const Case& c : cases) {
    std::string queue;
    EXPECT_EQ(host::SpoolerQueueInName(c.name, queue), c.spooler) << c.name;
    if (c.spooler) {
      EXPECT_EQ(queue, c.queue) << c.name;
    }
  }
}

TEST_F(HostOutput, PrnWithoutAPortIsOneSpoolerJobAfterAnother) {
  if (HavePrinterPort()) GTEST_SKIP() << "this machine has /dev/lp0: PRN is the port";
  FakeSpooler("lp");
  PathAs path(dir_.File("bin"), true);
  for (const char* name : {"PRN", "lpt1:"}) {
    FileHandle h = kNoHandle;
    OutputRequest request;
    request.jobTitle = "report.txt";
    ASSERT_EQ(platform_.OpenOutput(name, request, h), 0) << name;
    EXPECT_EQ(platform_.OutputKindOf(h), OutputKind::kSpooler);
    EXPECT_FALSE(platform_.IsCharacterDevice(h));
    EXPECT_EQ(Write(h, "first job"), 0);
    // Ending the job hands it over while the handle stays open for the next one; the close then
    // hands over the second.
    EXPECT_EQ(platform_.EndPrintJob(h), 0);
    EXPECT_EQ(platform_.BeginPrintJob(h, "title with 'quotes' and $(x)"), 0);
    EXPECT_EQ(Write(h, "second job"), 0);
    EXPECT_EQ(platform_.Close(h), 0);
    EXPECT_EQ(Job(0), "first job");
    EXPECT_EQ(JobArgs(0), "-t\nreport.txt\n-odocument-format=application/postscript\n");
    EXPECT_EQ(Job(1), "second job");
    // The title arrives as one argument with its quotes and $(x) intact, so no shell has read it
    // on the way.
    EXPECT_EQ(JobArgs(1),
              "-t\ntitle with 'quotes' and $(x)\n-odocument-format=application/postscript\n");
    // The close must not add an empty job after the last one.
    EXPECT_FALSE(HasJob(2));
    // Frees the numbers 0 and 1, so that the second name is checked against the same files.
    fs::remove(dir_.File("job0"));
    fs::remove(dir_.File("job1"));
  }
}

TEST_F(HostOutput, QueueNameGoesToTheSpoolerAndLprStandsInForLp) {
  struct Case {
    std::string program;
    std::string name;
    std::string args;
    bool pdf = false;
    bool duplex = false;
    bool tumble = false;
    const char* options = nullptr;  // VELM_LP_OPTIONS
  };
  // The format is named to lp (lpr takes no such option everywhere); sides
  // come first, so that the user's own options win over them.
  const Case cases[] = {
      {"lp", "PRN:office", "-t\ndoc\n-doffice\n-odocument-format=application/postscript\n"},
      {"lp", "PRN:-x", "-t\ndoc\n-d-x\n-odocument-format=application/postscript\n"},
      {"lpr", "PRN:office", "-T\ndoc\n-Poffice\n"},
      {"lpr", "PRN", "-T\ndoc\n"},
      {"lp", "PRN:office",
       "-t\ndoc\n-doffice\n-odocument-format=application/pdf\n-osides=two-sided-short-edge\n", true,
       true, true},
      {"lp", "PRN:office",
       "-t\ndoc\n-doffice\n-odocument-format=application/postscript\n"
       "-osides=two-sided-long-edge\n-omedia=A4\n-osides=one-sided\n",
       false, true, false, " media=A4  -x=1 bare =v\tsides=one-sided "},
      {"lpr", "PRN:office", "-T\ndoc\n-Poffice\n-ocopies=2\n", false, false, false, "copies=2"},
  };
  for (const Case& c : cases) {
    if (c.name == "PRN" && HavePrinterPort()) continue;
    // Only one spooler may be there at a time, or an lp from an earlier case would be taken before
    // lpr.
    fs::remove_all(dir_.File("bin"));
    FakeSpooler(c.program);
    // Only the test's folder: no system lp when lpr is wanted.
    PathAs path(dir_.File("bin"), false);
    FileHandle h = kNoHandle;
    OutputRequest request;
    request.jobTitle = "doc";
    request.asIs = c.pdf;
    request.duplex = c.duplex;
    request.tumble = c.tumble;
    if (c.options != nullptr)
      setenv("VELM_LP_OPTIONS", c.options, 1);
    else
      unsetenv("VELM_LP_OPTIONS");
    ASSERT_EQ(platform_.OpenOutput(c.name, request, h), 0) << c.program << " " << c.name;
    // Removed before anything is written: the options have to be taken up when the output is
    // opened.
    unsetenv("VELM_LP_OPTIONS");
    EXPECT_EQ(Write(h, "x"), 0);
    EXPECT_EQ(platform_.Close(h), 0);
    EXPECT_EQ(JobArgs(0), c.args) << c.program << " " << c.name;
    fs::remove(dir_.File("job0"));
  }
}

TEST_F(HostOutput, RefusedJobAndMissingSpoolerSayWhy) {
  // The spooler takes the input, then refuses the job.
  FakeSpooler("lp", "lp: Error - The printer or class does not exist.", 1);
  {
    PathAs path(dir_.File("bin"), true);
    FileHandle h = kNoHandle;
    ASSERT_EQ(platform_.OpenOutput("PRN:nosuch", OutputRequest{}, h), 0);
    EXPECT_EQ(Write(h, "doc"), 0);
    // The refusal can only show here: the fake reads its input to the end before it exits with
    // status 1. The cause is what it said on standard error.
    const PlatformError refused = platform_.EndPrintJob(h);
    EXPECT_NE(refused, 0);
    EXPECT_EQ(FailureCause(refused), "lp: Error - The printer or class does not exist.");
    platform_.Close(h);
  }
  // The spooler gets the job only when it is complete: one that refuses
  // it without reading a byte says so when the job is handed over.
  fs::remove_all(dir_.File("bin"));
  fs::create_directories(dir_.File("bin"));
  dir_.Write("bin/lp", "#!/bin/sh\necho 'lp: Error - No default destination.' >&2\nexit 1\n");
  chmod(dir_.File("bin/lp").c_str(), 0755);
  {
    // The spooler may exit before the job is passed to it, and writing to it must then fail rather
    // than end the test.
    signal(SIGPIPE, SIG_IGN);
    PathAs path(dir_.File("bin"), false);
    FileHandle h = kNoHandle;
    ASSERT_EQ(platform_.OpenOutput("PRN:x", OutputRequest{}, h), 0);
    std::string block(1 << 20, 'x');
    // 8 MiB is far more than a pipe holds by default, so these writes succeed only if they are
    // kept aside and not sent to the spooler as they come.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Write(h, block), 0);
    const PlatformError err = platform_.Close(h);
    EXPECT_NE(err, 0);
    // The spooler's own words must win over the broken pipe that its early exit can cause.
    EXPECT_NE(err, FailureKind::kBrokenPipe);
    EXPECT_EQ(FailureCause(err), "lp: Error - No default destination.");
  }
  // Neither port nor spooler.
  fs::remove_all(dir_.File("bin"));
  fs::create_directories(dir_.File("bin"));
  // An empty folder as the whole PATH: neither lp nor lpr can be found.
  PathAs path(dir_.File("bin"), false);
  for (const char* name : {"PRN", "PRN:office"}) {
    if (std::string(name) == "PRN" && HavePrinterPort()) continue;
    FileHandle h = kNoHandle;
    const PlatformError failed = platform_.OpenOutput(name, OutputRequest{}, h);
    EXPECT_NE(failed, 0) << name;
    EXPECT_EQ(h, kNoHandle);
    const std::string reason = FailureCause(failed);
    // The message has to name both commands looked for and the way to print without them.
    EXPECT_NE(reason.find("no print spooler (lp or lpr)"), std::string::npos) << reason;
    EXPECT_NE(reason.find("/O:CON"), std::string::npos) << reason;
  }
}

// A job is handed to the spooler only when it is complete; one that would
// fill the temporary folder it is kept in fails there and is never handed
// over, so no spooler gets half of it.
TEST_F(HostOutput, PrintJobThatWouldFillTheTemporaryFolderIsNeverHandedOver) {
  test::SmallFileSystem small(dir_.File("tmp"), "2m");
  if (!small.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  FakeSpooler("lp");
  PathAs path(dir_.File("bin"), true);
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  // Set before the open, so that the job is kept on the small file system from its first byte.
  setenv("TMPDIR", dir_.File("tmp").c_str(), 1);
  FileHandle h = kNoHandle;
  ASSERT_EQ(platform_.OpenOutput("PRN", OutputRequest{}, h), 0);
  const std::string block(256 * 1024, 'x');
  PlatformError err;
  // 16 blocks of 256 KiB make 4 MiB, twice what the file system holds, so an error must come
  // before the loop runs out. The loop stops at the first one, and `err` keeps it for the checks.
  for (int i = 0; i < 16 && !err; ++i) err = Write(h, block);
  EXPECT_EQ(err, FailureKind::kDeviceFault);
  EXPECT_EQ(FailureCause(err), "the print job would fill temporary folder " + dir_.File("tmp"));
  EXPECT_FALSE(HasJob(0));
  // An ordinary close would hand the job over; this one drops it.
  platform_.CloseUnfinished(h);
  if (old != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace velm
