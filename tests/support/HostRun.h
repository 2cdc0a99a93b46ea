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

// In a child process after fork: enters the directory, adds the
// environment entries and runs argv (looked up on PATH). Does not return.
[[noreturn]] void ExecInChild(const std::vector<std::string>& argv, const std::string& directory,
                              const std::vector<std::string>& extraEnv);

// Runs argv (argv[0] is the program) in the directory with the extra
// environment entries ("NAME=value") and standard input; captures both
// outputs. Nothing goes through a shell.
HostRunResult RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdinBytes = "",
                         const std::vector<std::string>& extraEnv = {});
inline HostRunResult RunVelmBinary(const std::vector<std::string>& args,
                                   const std::string& directory,
                                   const std::string& stdinBytes = "",
                                   const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> argv{VelmBinary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, directory, stdinBytes, extraEnv);
}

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
  int InkInRect(double x0, double y0, double x1, double y1, double dpi,
                int threshold = 128) const;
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

}  // namespace velm::test
