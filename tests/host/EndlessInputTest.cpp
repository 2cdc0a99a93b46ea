// Endless input is refused at once: a device that gives binary data, or a
// stream that is binary from its first block or turns binary after its
// text, is refused with a message naming it before the temporary folder
// takes anything of it. A PDF or PostScript document on a pipe, and a
// binary regular file (skipped as before), keep their ways. The built
// binary on real devices and pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// A pipe fed by a program (argv, no shell) for as long as it is read.
class FedPipe {
 public:
  explicit FedPipe(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe(fds) != 0) return;
    writer_ = fork();
    if (writer_ == 0) {
      close(fds[0]);
      dup2(fds[1], 1);
      close(fds[1]);
      signal(SIGPIPE, SIG_DFL);
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(fds[1]);
    read_ = fds[0];
  }
  ~FedPipe() {
    if (read_ >= 0) close(read_);
    if (writer_ > 0) {
      kill(writer_, SIGKILL);
      waitpid(writer_, nullptr, 0);
    }
  }
  FedPipe(const FedPipe&) = delete;
  FedPipe& operator=(const FedPipe&) = delete;
  int fd() const { return read_; }

 private:
  pid_t writer_ = -1;
  int read_ = -1;
};

class EndlessInput : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "velm binary not built";
    ASSERT_EQ(mkdir(dir.File("tmp").c_str(), 0700), 0);
    std::string text;
    for (int i = 1; i <= 3000; ++i) text += "line " + std::to_string(i) + " of a text\n";
    dir.Write("text.txt", text);
  }
  HostRunResult Run(const std::vector<std::string>& args, int stdinFd) {
    std::vector<std::string> argv{"timeout", "60", VelmBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgramWith(argv, dir.path(), stdinFd, false, {"TMPDIR=" + dir.File("tmp")});
  }
  TempDir dir;
};

TEST_F(EndlessInput, RefusedAtOnceWithItsName) {
  if (!HaveProgram("timeout") || !HaveProgram("cat")) GTEST_SKIP() << "needs timeout and cat";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* device;               // opened as standard input; nullptr: none
    std::vector<std::string> feeder;  // a program feeding standard input through a pipe
    const char* message;
  };
  const std::string text = dir.File("text.txt");
  const Case cases[] = {
      {"/dev/zero on standard input", {"/O:out.ps"}, "/dev/zero", {},
       "Could not open: standard input (/dev/zero: a device that gives binary data, not a "
       "document)."},
      {"/dev/urandom on standard input", {"/O:out.ps"}, "/dev/urandom", {},
       "Could not open: standard input (/dev/urandom: a device that gives binary data, not a "
       "document)."},
      {"/dev/zero named", {"/O:out.ps", "/dev/zero"}, nullptr, {},
       "Could not open: /dev/zero (a device that gives binary data, not a document)."},
      {"/dev/urandom named, read as PostScript", {"/Mode:PS", "/O:out.pdf", "/dev/urandom"},
       nullptr, {},
       "Could not open: /dev/urandom (a device that gives binary data, not a document)."},
      {"/dev/zero on standard input to PDF", {"/O:out.pdf", "STDIN"}, "/dev/zero", {},
       "Could not open: standard input (/dev/zero: a device that gives binary data, not a "
       "document)."},
      {"NULs without end through a pipe", {"/O:out.ps"}, nullptr, {"cat", "/dev/zero"},
       "Could not open: standard input (binary data, not a text or document)."},
      {"a text that turns to NULs without end", {"/O:out.ps"}, nullptr,
       {"cat", text, "/dev/zero"},
       "Could not open: standard input (a text that turns binary by byte "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int in = c.device != nullptr ? open(c.device, O_RDONLY | O_CLOEXEC) : -1;
    FedPipe feeder(c.feeder.empty() ? std::vector<std::string>{"true"} : c.feeder);
    const int stdinFd = c.device != nullptr ? in : c.feeder.empty() ? -1 : feeder.fd();
    const HostRunResult r = Run(c.args, stdinFd);
    if (in >= 0) close(in);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("velm: ") + c.message), std::string::npos) << r.err;
    // Nothing written: no output, nothing kept in the temporary folder
    // (and no copy was made to be refused for filling it).
    EXPECT_EQ(r.err.find("would fill"), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"text.txt", "tmp"}));
    EXPECT_TRUE(Listing(dir.File("tmp")).empty());
  }
}

TEST_F(EndlessInput, DocumentsOnAPipeAndBinaryFilesKeepTheirWays) {
  if (!HaveProgram("gs")) GTEST_SKIP() << "needs Ghostscript";
  // A PDF holds binary data from its first block on: read whole from a pipe.
  ASSERT_EQ(RunVelmBinary({"/O:made.pdf", "text.txt"}, dir.path(), "",
                          {"TMPDIR=" + dir.File("tmp")})
                .exitCode,
            0);
  FedPipe pdfPipe({"cat", dir.File("made.pdf")});
  HostRunResult r = Run({"/O:again.ps"}, pdfPipe.fd());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto g = RenderWithGhostscript(dir.File("again.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
  // A binary regular file is skipped as before, nothing refused.
  std::string binary(8192, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7);
  dir.Write("prog.bin", binary);
  r = Run({"/O:bin.ps", "prog.bin", "text.txt"}, -1);
  EXPECT_EQ(r.err.find("Could not open"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("binary file skipped: " + dir.File("prog.bin")), std::string::npos) << r.err;
  EXPECT_TRUE(Listing(dir.File("tmp")).empty());
}

}  // namespace
}  // namespace velm::test
