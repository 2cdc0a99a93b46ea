// The system's paper, as enscript and psutils find it: PAPERSIZE, else the
// file PAPERCONF names, else /etc/papersize.
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/HostPlatform.h"

namespace velm {
namespace {

std::string Trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The first line of the file that is neither empty nor a comment ("#").
std::string PaperNamedInFile(const char* path) {
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    line = Trimmed(line);
    if (!line.empty() && line[0] != '#') return line;
  }
  return {};
}

}  // namespace

std::string HostPlatform::SystemPaperName() {
  const char* size = std::getenv("PAPERSIZE");
  if (size != nullptr && !Trimmed(size).empty()) return Trimmed(size);
  const char* conf = std::getenv("PAPERCONF");
  if (conf != nullptr && *conf != '\0') {
    const std::string named = PaperNamedInFile(conf);
    if (!named.empty()) return named;
  }
  return PaperNamedInFile("/etc/papersize");
}

}  // namespace velm
