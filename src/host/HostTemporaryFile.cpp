/*
 * Chooses the temporary folder, opens nameless files in it, makes folders for child processes and
 * works out how much may still be written. The child folders carry this process's pid in their
 * names, and each request for a new one first sweeps the folder for those whose process is gone.
 * The name built in MakeChildTemporaryFolder and the one parsed in OwnerOfChildFolder must
 * therefore stay in step.
 */
#include "host/HostTemporaryFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/HostSignals.h"
#include "host/HostSystemCalls.h"

namespace velm::host {

namespace {

constexpr int64_t kMostReserve = int64_t{1} << 30;

constexpr std::string_view kChildFolderPrefix = "velm-";

// The pid in a child folder's name "velm-PID-XXXXXX", or 0.
pid_t OwnerOfChildFolder(std::string_view name) {
  if (name.substr(0, kChildFolderPrefix.size()) != kChildFolderPrefix) return 0;
  name.remove_prefix(kChildFolderPrefix.size());
  const std::size_t dash = name.find('-');
  // "velm-123-a1B2c3" gives 123, while "velm-a1B2c3", the form of the briefly named files below,
  // has no second dash and gives 0.
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 6) return 0;
  long pid = 0;
  for (char c : name.substr(0, dash)) {
    // Checking the size before the multiplication keeps the value near 1000000009 at most, within
    // 32 bits.
    if (c < '0' || c > '9' || pid > 100000000) return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

// The child folders left by runs of this user ended by SIGKILL: their pid
// runs no process any more. A pid taken by another process since keeps its
// folder until that ends too.
void RemoveStaleChildFolders(const std::string& folder) {
  DIR* d = host::Sys().opendir(folder.c_str());
  if (d == nullptr) return;
  const uid_t me = geteuid();
  while (dirent* e = host::Sys().readdir(d)) {
    const pid_t pid = OwnerOfChildFolder(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    // Signal 0 only tests for the process. EPERM means that it runs under another user, so ESRCH
    // alone counts as gone.
    if (host::Sys().kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st;
    // lstat does not follow a symbolic link, so a link with a fitting name is not taken for a
    // folder.
    if (host::Sys().lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != me)
      continue;
    RemoveFolderTree(path.c_str());
  }
  host::Sys().closedir(d);
}

}  // namespace

std::string MakeChildTemporaryFolder() {
  const std::string folder = TemporaryFolder();
  RemoveStaleChildFolders(folder);
  std::string name =
      folder + "/" + std::string(kChildFolderPrefix) + std::to_string(getpid()) + "-XXXXXX";
  // mkdtemp replaces the X's in place, so `name` then holds the real path.
  if (host::Sys().mkdtemp(name.data()) == nullptr) return {};
  return name;
}

bool TemporaryFolderAllowance(int fd, int64_t& allowance) {
  struct statvfs vfs;
  if (host::Sys().fstatvfs(fd, &vfs) != 0 || vfs.f_blocks == 0) return false;
  const int64_t unit = static_cast<int64_t>(vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize);
  const int64_t total = static_cast<int64_t>(vfs.f_blocks) * unit;
  // f_bavail leaves out the blocks reserved for the superuser, which f_bfree would count.
  const int64_t available = static_cast<int64_t>(vfs.f_bavail) * unit;
  const int64_t fivePercent = total / 20;
  // On 100 GiB the reserve is capped at 1 GiB; on 10 GiB it is 512 MiB, and with 300 MiB available
  // the allowance is -212 MiB.
  allowance = available - (fivePercent < kMostReserve ? fivePercent : kMostReserve);
  return true;
}

std::string TemporaryFolder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
}

int OpenAnonymousTemporaryFile(std::string* folder) {
  // /tmp comes second, so a TMPDIR that cannot be used does not end the attempt.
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
      if (fd >= 0) host::Sys().unlink(name.c_str());
    }
    if (fd >= 0) {
      if (folder != nullptr) *folder = directory;
      return fd;
    }
  }
  // Assigning the string may allocate and change errno, which the caller reads.
  int err = errno;
  if (folder != nullptr) *folder = directories[0];
  errno = err;
  return -1;
}

}  // namespace velm::host
