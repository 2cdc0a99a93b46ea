// Runs the built velm binary on real files and checks its PostScript with
// Ghostscript.
#pragma once

#include <string>
#include <vector>

namespace velm::test {

struct HostRunResult {
  int exitCode = -1;
  std::string out;  // standard output
  std::string err;  // standard error (the console)
};

// A fresh temporary directory, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& content) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

// The velm binary under test, or empty when it was not built.
std::string VelmBinary();
bool HaveProgram(const std::string& name);

// In a child about to start velm: the settings of the user running the
// tests (VELM, a stored block of their own) take no part in the run.
void IsolateFromTheUsersSettings();

// In a child process after fork: the signals back at their defaults, the
// directory entered, the environment entries added, argv run (looked up on
// PATH). Does not return.
[[noreturn]] void ExecInChild(const std::vector<std::string>& argv, const std::string& directory,
                              const std::vector<std::string>& extraEnv);

// Runs argv (argv[0] is the program) in the directory with the extra
// environment entries ("NAME=value" sets, a bare "NAME" removes) and
// standard input; captures both
// outputs. Nothing goes through a shell.
HostRunResult RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdinBytes = "",
                         const std::vector<std::string>& extraEnv = {});
// As RunProgram, with standard input read from the descriptor (-1: closed)
// and, when asked, standard error closed.
HostRunResult RunProgramWith(const std::vector<std::string>& argv, const std::string& directory,
                             int stdinFd, bool closeStandardError,
                             const std::vector<std::string>& extraEnv = {});
inline HostRunResult RunVelmBinary(const std::vector<std::string>& args,
                                   const std::string& directory, const std::string& stdinBytes = "",
                                   const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> argv{VelmBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, directory, stdinBytes, extraEnv);
}

// A program started in the background in a directory: its standard input
// is a pipe the test writes to (or closes), its standard output and error
// go to files. Nothing goes through a shell. The destructor ends it.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& argv, const std::string& directory,
                const std::vector<std::string>& extraEnv = {});
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;
  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  void CloseInput();
  void Signal(int sig);
  // Waits for the end; the wait status as waitpid reports it.
  int Wait();
  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far
  // At most the first `most` bytes of standard error: a run that floods it
  // cannot take the test's memory.
  std::string ErrorsHead(std::size_t most) const;

 private:
  int pid_ = -1;
  int stdin_ = -1;
  int status_ = -1;
  TempDir files_;
};

// A tmpfs of the given size mounted on a new folder `path` while the object
// lives, to fill a file system quickly. Needs root: mounted() is false
// where mounting is not allowed.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& path, const std::string& size);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Waits until the directory holds an entry whose name begins with the
// prefix; false when none came within a minute.
bool WaitForEntry(const std::string& directory, const std::string& prefix);
// Waits (up to a minute) until process `pid` holds at least `count` files
// without a name (O_TMPFILE, or named and removed) open in `directory`;
// false when it never does.
bool WaitForUnnamedFiles(int pid, const std::string& directory, int count);

// The names in the directory, sorted.
std::vector<std::string> Listing(const std::string& directory);

// The Debian package of the build in `buildDir`, made by cpack into the
// folder. Runs one at a time across test processes: cpack installs the
// build into a staging folder of the build tree first, and two at once
// trip over each other's files.
HostRunResult MakeDebianPackage(const std::string& buildDir, const std::string& into);

// The whole of a file of /proc (cmdline, stat, environ), or empty when it
// cannot be read: a process read about may end meanwhile, and a read then
// fails (ESRCH), which a std::ifstream read through its iterators throws.
std::string ReadProcessFile(const std::string& path);

// How often the needle occurs in the text (overlapping occurrences count).
std::size_t Count(const std::string& text, const std::string& needle);

// Runs a program that makes a test input in the directory; its standard
// output goes into the file when one is named. A failure fails the test.
bool Generate(const TempDir& dir, const std::vector<std::string>& argv,
              const std::string& file = "");

// A manual page of `paragraphs` paragraphs ("Paragraph Page-07 of ..."),
// typeset by groff as Letter PostScript into the file `name` of the folder.
// False when groff is missing or fails.
bool MakeGroffDocument(const TempDir& dir, const std::string& name, int paragraphs);

struct GhostscriptResult {
  bool ok = false;       // exit code 0 and no error reported
  int pages = 0;         // pages the document produced
  std::string messages;  // what Ghostscript printed
};
// Renders the document as a printer would (to the nullpage device) and
// counts the pages.
GhostscriptResult RenderWithGhostscript(const std::string& psFile);

// A low-resolution gray raster of every page: one byte per pixel, 0 black.
struct Raster {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  // Pixels darker than the threshold in the rectangle given in points from
  // the lower left corner of the page.
  int InkInRect(double x0, double y0, double x1, double y1, double dpi, int threshold = 128) const;
};
struct RasterResult {
  bool ok = false;       // exit code 0 and no error reported
  std::string messages;  // what Ghostscript printed
  std::vector<Raster> pages;
};
// Renders every page to gray pixels; extra arguments go to Ghostscript
// before the file (paper size, anti-aliasing).
RasterResult RasterizeWithGhostscript(const std::string& psFile, int dpi,
                                      const std::vector<std::string>& extraArgs = {},
                                      const std::string& directory = "");

// The same with poppler's pdftoppm (a PDF document only), without
// anti-aliasing as Ghostscript renders above.
RasterResult RasterizeWithPoppler(const std::string& pdfFile, int dpi);
// A word of a PDF page as pdftotext -bbox finds it: its box in points from
// the page's top left corner, y growing downwards.
struct PageWord {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
};
// The words of every page of a PDF, page by page; empty when pdftotext
// cannot read it.
std::vector<std::vector<PageWord>> WordsOfPages(const std::string& pdf);

// The text tests' environment: the same code page choice and date wherever
// they run, none of the user's.
inline const std::vector<std::string> kPlainEnvironment{"VELM_CODEPAGE=", "LC_ALL=C.UTF-8",
                                                        "SOURCE_DATE_EPOCH=762512707"};

// An environment with one entry more.
inline std::vector<std::string> With(std::vector<std::string> env, const std::string& entry) {
  env.push_back(entry);
  return env;
}

}  // namespace velm::test
