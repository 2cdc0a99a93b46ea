#include "platform/HostTemporaryFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velm::host {

int OpenAnonymousTemporaryFile(std::string* folder) {
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string directories[] = {tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp",
                                     "/tmp"};
  int fd = -1;
  for (const std::string& directory : directories) {
#ifdef O_TMPFILE
    fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      // File systems without O_TMPFILE: a named file, unlinked at once.
      std::string name = directory + "/velm-XXXXXX";
      fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) unlink(name.c_str());
    }
    if (fd >= 0) {
      if (folder != nullptr) *folder = directory;
      return fd;
    }
  }
  int err = errno;
  if (folder != nullptr) *folder = directories[0];
  errno = err;
  return -1;
}

}  // namespace velm::host
