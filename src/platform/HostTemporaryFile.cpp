/*
 * Creates nameless scratch files and works out how much may be written before a file system
 * reaches its reserve. Opening tries the configured folder first and then /tmp, each with
 * O_TMPFILE where that exists and with a named file otherwise.
 */
#include "platform/HostTemporaryFile.h"
#include "platform/HostSystemCalls.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace velm::host {

namespace {

constexpr int64_t kMostReserve = int64_t{1} << 30;

}  // namespace

// With 10 GiB in total and 3 GiB available the reserve is 0.5 GiB, leaving 2.5 GiB; from 20 GiB
// upwards the 1 GiB cap applies.
bool TemporaryFolderAllowance(int fd, int64_t& allowance) {
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0 || vfs.f_blocks == 0) return false;
  const int64_t unit = static_cast<int64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
  const int64_t total = static_cast<int64_t>(vfs.f_blocks) * unit;
  // f_bavail leaves out the blocks kept for privileged users, which f_bfree would count.
  const int64_t available = static_cast<int64_t>(vfs.f_bavail) * unit;
  const int64_t fivePercent = total / 20;
  allowance = available - (fivePercent < kMostReserve ? fivePercent : kMostReserve);
  return true;
}

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

int OpenAnonymousTemporaryFile(std::string* folder) {
  const std::string directories[] = {TemporaryFolder(), "/tmp"};
  int fd = -1;
  for (const std::string& directory : directories) {
#ifdef O_TMPFILE
    fd = Sys().open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      // File systems without O_TMPFILE: a named file, unlinked at once.
      std::string name = directory + "/velm-XXXXXX";
      fd = Sys().mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) unlink(name.c_str());
    }
    if (fd >= 0) {
      if (folder != nullptr) *folder = directory;
      return fd;
    }
  }
  // Assigning the string may allocate and change errno, so the last attempt's error is kept across
  // it.
  int err = errno;
  if (folder != nullptr) *folder = directories[0];
  errno = err;
  return -1;
}

}  // namespace velm::host
