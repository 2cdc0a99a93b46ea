// PDF pages placed n-up into a PDF through the real qpdf library, on
// arbitrary PDF files: the whole host run (read the input, make each page a
// form and place it in its cell, write the PDF), with the first byte of
// the input choosing the layout. No crash, no hang; a run that says it
// succeeded wrote a PDF that qpdf reads without error.
#include <qpdf/qpdf-c.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/JobDriver.h"
#include "platform/QpdfLibrary.h"
#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"

namespace {

// One folder for the whole fuzzing process, its files rewritten each run
// and removed with it when the process ends.
struct RunFolder {
  std::string path;
  RunFolder() {
    char name[] = "/tmp/velm-fuzz-pdf-XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    path = name;
  }
  ~RunFolder() {
    for (const char* file : {"/in.pdf", "/out.pdf", "/console"}) unlink((path + file).c_str());
    rmdir(path.c_str());
  }
};

const std::string& Folder() {
  static const RunFolder folder;
  return folder.path;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// qpdf reads the PDF the run wrote without an error.
bool ReadsBack(const velm::QpdfLibrary& q, const std::string& path) {
  qpdf_data pdf = q.qpdf_init();
  q.qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  const bool ok = !(q.qpdf_read(pdf, path.c_str(), "") & QPDF_ERRORS);
  q.qpdf_cleanup(&pdf);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  const velm::QpdfLibrary* q = velm::QpdfLibrary::Get(why);
  if (q == nullptr) std::abort();  // the target is meaningless without the library
  if (size < 1) return 0;
  static const char* const kLayouts[] = {"/N:1", "/N:2", "/N:4", "/N:8", "/N:2 /Booklet",
                                         "/N:4 /Duplex"};
  const std::string layout = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
  const std::string input = Folder() + "/in.pdf";
  const std::string output = Folder() + "/out.pdf";
  const std::string console = Folder() + "/console";
  if (!WriteFile(input, data + 1, size - 1)) std::abort();
  unlink(output.c_str());

  std::vector<std::string> words{"velm"};
  for (std::size_t from = 0; from < layout.size();) {
    std::size_t blank = layout.find(' ', from);
    if (blank == std::string::npos) blank = layout.size();
    words.push_back(layout.substr(from, blank - from));
    from = blank + 1;
  }
  words.push_back("/O:" + output);
  words.push_back(input);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  setenv("TMPDIR", Folder().c_str(), 1);
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  velm::HostPlatformUnderTest platform(static_cast<int>(words.size()), argv.data(),
                                       velm::BuiltInConfigBlock(), velm::DescribeSwitch);
  FILE* log = std::fopen(console.c_str(), "w");
  if (log == nullptr) std::abort();
  platform.SetConsoleForTest(fileno(log));
  const int exitCode = velm::RunVelm(platform);
  std::fclose(log);
  if (exitCode == 0 && access(output.c_str(), F_OK) == 0 && !ReadsBack(*q, output)) std::abort();
  return 0;
}
