// The system's Type 1 fonts, for embedding in PDF output: where Debian's
// URW base 35 package puts them, else wherever fontconfig knows them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/FontConfigLibrary.h"
#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

namespace velm {
namespace {

// A font program is some 150 KB; anything past this is not one.
constexpr off_t kLargestFont = 4 << 20;

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  const int fd = host::Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = host::Sys().fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size <= kLargestFont;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = host::Sys().read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A font program cut short by a failed read would be embedded broken:
    // only the whole file is taken.
    ok = got == bytes.size();
    if (!ok) bytes.clear();
  }
  host::Sys().close(fd);
  return ok;
}

}  // namespace

bool HostPlatform::ReadSystemFont(std::string_view family, std::string_view style,
                                  std::string_view postScriptName, std::string& program) {
  // First where Debian's URW package puts its files (those Ghostscript's
  // own font map names): a look-up of a path, where asking fontconfig reads
  // its whole configuration first, some 6 ms and 2.5 MB of every PDF job.
  // fontconfig finds the fonts anywhere else, and the others by name.
  const std::string name(postScriptName);
  if (!name.empty() && name.find('/') == std::string::npos)
    for (const char* known : {"/usr/share/fonts/type1/urw-base35/%.t1",
                              "/usr/share/fonts/X11/Type1/%.pfb"}) {
      std::string path(known);
      path.replace(path.find('%'), 1, name);
      if (ReadWholeFile(path, program)) return true;
    }
  if (const FontConfigLibrary* fc = FontConfigLibrary::Get(); fc != nullptr) {
    const std::vector<std::string> files =
        family.empty() ? fc->Type1Files("", postScriptName) : fc->Type1Files(family, style);
    for (const std::string& f : files)
      if (ReadWholeFile(f, program)) return true;
  }
  program.clear();
  return false;
}

}  // namespace velm
