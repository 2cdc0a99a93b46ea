// The process's environment and the host's conventions: environment
// strings, the mapped command line, the limits the program keeps and the
// code page text is read in.
#include <unistd.h>

#include <cstdlib>
#include <limits>

#include "host/HostCodePage.h"
#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

extern char** environ;

namespace velm {

DosVersion HostPlatform::GetDosVersion() { return DosVersion{5, 0}; }

std::vector<std::string> HostPlatform::EnvironmentStrings() {
  std::vector<std::string> strings;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) strings.emplace_back(*e);
  return strings;
}

std::string HostPlatform::CommandTail() { return commandLine_.tail; }

CommandRequest HostPlatform::CommandLineRequest() { return commandLine_.request; }

std::string HostPlatform::CommandLineRefusal() { return commandLine_.refusal; }

bool HostPlatform::QuietRequested() { return commandLine_.quiet; }

// As every filter does: `cat notes.txt | velm` prints the notes, and a
// terminal is not waited on for text nobody means to type.
bool HostPlatform::StandardInputByDefault() {
  return !standardClosed_[STDIN_FILENO] && host::Sys().isatty(STDIN_FILENO) != 1;
}

std::string HostPlatform::ShortUsage() { return "Usage: velm [switches] FILE...; velm --help"; }

bool HostPlatform::ExplainsErrors() { return true; }

// Whatever one call can pass must fit: the system's limit on the arguments
// and the environment together. Rebuilding the tail quotes every word (and
// doubles its quotes), which at most doubles it, so twice the limit holds
// anything the system lets through.
std::size_t HostPlatform::TextCapacity() {
  long limit = sysconf(_SC_ARG_MAX);
  if (limit < 128 * 1024) limit = 128 * 1024;  // unknown: the old fixed Linux limit
  return 2 * static_cast<std::size_t>(limit);
}

std::size_t HostPlatform::FileNameCapacity() { return 4096; }

// A page costs its table a few bytes: no input is refused for its length.
int HostPlatform::PageTableCapacity() { return std::numeric_limits<int>::max() - 1; }

std::size_t HostPlatform::MessageCapacity() { return FileNameCapacity() + 1024; }

int HostPlatform::TextCodePage() {
  return host::ChooseCodePage(std::getenv("VELM_CODEPAGE"), std::getenv("LC_ALL"),
                              std::getenv("LC_CTYPE"), std::getenv("LANG"))
      .codePage;
}

int HostPlatform::ForcedTextEncoding() {
  return host::ChooseCodePage(std::getenv("VELM_CODEPAGE"), nullptr, nullptr, nullptr).forced;
}

std::string HostPlatform::TextCodePageError() {
  return host::ChooseCodePage(std::getenv("VELM_CODEPAGE"), nullptr, nullptr, nullptr).error;
}

}  // namespace velm
