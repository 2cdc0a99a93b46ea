// Switch combinations against awkward inputs on the built binary: every run
// ends either with exit code 0 and a document Ghostscript renders, or with
// exit code 1 and a "velm: " message. Never a crash, a hang, or success
// with a broken document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>

#include "support/HostRun.h"

namespace velm::test {
namespace {

std::string AwkwardText() {
  std::string t;
  t += "plain line\n";
  t += std::string(300, 'L') + "\n";  // far beyond the right edge
  t += "\ttab\t\ttabs\t(paren) \\back\\ [brackets] {braces}\n";
  t += "form feed follows\f after it\n\f\f";
  for (int c = 128; c < 256; ++c) t += static_cast<char>(c);
  t += "\n";
  for (int c = 1; c < 32; ++c)
    if (c != 10 && c != 12) t += static_cast<char>(c);
  t += "control bytes above\r\noverprint\rXX\n";
  for (int i = 0; i < 200; ++i) t += "line " + std::to_string(i) + "\n";
  t += "no final line end";
  return t;
}

std::string DscDocument(int pages, bool trailer) {
  std::string d = "%!PS-Adobe-3.0\n%%Creator: matrix test\n%%Pages: " + std::to_string(pages) +
                  "\n%%EndComments\n/F {/Helvetica findfont 40 scalefont setfont} def\n"
                  "%%EndProlog\n";
  for (int p = 1; p <= pages; ++p) {
    d += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
    d += "F 100 400 moveto (Page " + std::to_string(p) +
         ") show\n"
         "newpath 50 50 moveto 500 50 lineto 500 700 lineto closepath stroke\nshowpage\n";
  }
  if (trailer) d += "%%Trailer\n%%EOF\n";
  return d;
}

std::string SinglePage() {
  return "%!PS\n/Times-Roman findfont 30 scalefont setfont 72 500 moveto (One page) show\n"
         "showpage";
}

std::string RandomBytes() {
  std::mt19937 rng(12345);
  std::string r(20000, '\0');
  for (char& c : r) c = static_cast<char>(rng() & 0xFF);
  return r;
}

std::string ManyPages() {
  std::string t;
  for (int i = 1; i <= 2000 * 66; ++i) t += "row " + std::to_string(i) + "\n";
  return t;
}

// How an input reaches the program.
enum class Source {
  kFile,        // a file in the folder
  kStdin,       // piped standard input
  kFifo,        // a FIFO in the folder, fed by another process
  kSystemPath,  // a path of the system used as it is (a device, a /proc file)
};

struct Input {
  const char* name;
  const char* file;
  std::string (*make)();
  Source source;
};

const Input kInputs[] = {
    {"AwkwardText", "awkward.txt", AwkwardText, Source::kFile},
    {"Dsc", "doc.ps", [] { return DscDocument(5, true); }, Source::kFile},
    {"DscWithoutTrailer", "notrail.ps", [] { return DscDocument(3, false); }, Source::kFile},
    {"SinglePage", "single.ps", SinglePage, Source::kFile},
    {"Empty", "empty.txt", [] { return std::string(); }, Source::kFile},
    {"RandomBytes", "random.bin", RandomBytes, Source::kFile},
    {"PipedText", "STDIN", AwkwardText, Source::kStdin},
    {"PipedPostScript", "STDIN", [] { return DscDocument(4, true); }, Source::kStdin},
    {"Fifo", "doc.fifo", [] { return DscDocument(4, true); }, Source::kFifo},
    {"CharacterDevice", "/dev/null", [] { return std::string(); }, Source::kSystemPath},
    // A regular file that reports size 0 and still yields text.
    {"SizeZeroFile", "/proc/cpuinfo", [] { return std::string(); }, Source::kSystemPath},
};

// Feeds a FIFO from another process: the first reader gets the content,
// later ones (a second copy) find it empty, as a finished writer leaves it.
class FifoWriter {
 public:
  FifoWriter(const std::string& path, const std::string& content) {
    if (mkfifo(path.c_str(), 0600) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGPIPE, SIG_IGN);
      for (bool first = true;; first = false) {
        int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0) _exit(1);
        for (std::size_t at = 0; first && at < content.size();) {
          ssize_t n = write(fd, content.data() + at, content.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        close(fd);
        usleep(1000);
      }
    }
  }
  ~FifoWriter() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

 private:
  pid_t pid_ = -1;
};

const char* const kSwitches[] = {
    "",
    "/N:1",
    "/N:2 /BORder:BOX",
    "/N:8 /VHGray:90:0",
    "/N:16 /PAPer:A4",
    "/N:3:2 /ORient:LANDSCAPE",
    "/N:64",
    "/PAPer:LEGAL /ORient:PORTRAIT /N:2",
    "/PAPer:DOUBLE /N:32 /VHGray-",
    "/PAPer:HALF /N:1 /BORder:NONE",
    "/PAPer:B5 /N:2:3 /ACross",
    "'/PHeader:@FSpec@|@FName@|@FExt@|@FPath@|@FDate:Doweek dd Month yyyy@|@PPage@/@PTotal@"
    "|@VPage@/@VTotal@|@Now@|@@|@_@end'",
    "'/VHeader:@VPage@@_@@Now:HH:MI pm@ (x) \\y'",
    "/NUmber:5 /Truncate",
    "/NUmber /COlumns:40 /Lines:30 /TAbsize:3",
    "/Pages:2:3",
    "/Pages:4",
    "/PFill:3",
    "/Booklet",
    "/Booklet:FULLPAGE",
    "/Booklet:DROPSHADOW /Feed:2PASS",
    "/Booklet /TOCFrom:3 /TOCTo:1",
    "/Feed:MANUAL",
    "/Feed:BOTH /UCopies:2",
    "/Feed:BOTHFILE",
    "/Feed:2PASS",
    "/Feed:2PFLAT /N:2",
    "/Feed:FRONTS",
    "/Feed:BACKS",
    "/Feed:RBACKS /N:8",
    "/SPread:0:0 /VHeader- /PHeader-",
    "/Copies:2 /Mode:ASCII",
};

void CheckRun(const std::string& switches, const Input& input, const TempDir& dir) {
  std::vector<std::string> args;
  // The switches go to the program as separate arguments, as a shell splits
  // them: at blanks outside single quotes.
  std::string word;
  bool quoted = false;
  for (char c : switches + " ") {
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      if (!word.empty()) args.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  args.push_back("/O:out.ps");
  std::string content = input.make();
  std::unique_ptr<FifoWriter> writer;
  if (input.source == Source::kFile) dir.Write(input.file, content);
  if (input.source == Source::kFifo)
    writer = std::make_unique<FifoWriter>(dir.File(input.file), content);
  args.push_back(input.file);
  HostRunResult r = RunVelmBinary(args, dir.path(), input.source == Source::kStdin ? content : "");
  if (r.exitCode == 1) {
    EXPECT_NE(r.err.find("velm: "), std::string::npos) << "exit 1 without a message:\n" << r.err;
    return;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  GhostscriptResult g = RenderWithGhostscript(dir.File("out.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
}

class RobustnessMatrix : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RobustnessMatrix, EndsCleanly) {
  if (VelmBinary().empty() || !HaveProgram("gs")) GTEST_SKIP() << "needs velm and gs";
  TempDir dir;
  CheckRun(kSwitches[std::get<0>(GetParam())], kInputs[std::get<1>(GetParam())], dir);
}

INSTANTIATE_TEST_SUITE_P(All, RobustnessMatrix,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kSwitches))),
                                          testing::Range(0, static_cast<int>(std::size(kInputs)))),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return "Switches" + std::to_string(std::get<0>(info.param)) + "_" +
                                  kInputs[std::get<1>(info.param)].name;
                         });

// The 2,000-page text file, under the layouts that treat it differently.
class RobustnessLongText : public testing::TestWithParam<const char*> {};

TEST_P(RobustnessLongText, EndsCleanly) {
  if (VelmBinary().empty() || !HaveProgram("gs")) GTEST_SKIP() << "needs velm and gs";
  TempDir dir;
  CheckRun(GetParam(), Input{"ManyPages", "many.txt", ManyPages, Source::kFile}, dir);
}

INSTANTIATE_TEST_SUITE_P(All, RobustnessLongText,
                         testing::Values("/N:16", "/Booklet", "/Feed:2PASS /N:8",
                                         "/NUmber /Pages:1500"));

}  // namespace
}  // namespace velm::test
