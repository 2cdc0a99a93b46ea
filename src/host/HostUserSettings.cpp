/*
 * Locates the settings files of the user and of the system, reads them with a size limit, replaces
 * them and asks dpkg whether a package owns a file. The path functions only build names, and an
 * empty user path means no home folder was found. Writing makes the missing folders first, then
 * fills a replacement file that takes the old one's place only after all bytes are written and
 * synced. Failures in writing come back as errno values rather than through errno.
 */
#include "host/HostUserSettings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/HostAtomicOutput.h"
#include "host/HostChildProcess.h"
#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

namespace velm::host {
namespace {

// A relative HOME is passed over like a missing one, and the account's entry is used instead.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* account = getpwuid(getuid());
  if (account != nullptr && account->pw_dir != nullptr && account->pw_dir[0] == '/')
    return account->pw_dir;
  return {};
}

// Makes the folder and those above it that are missing.
int MakeFolders(const std::string& folder, unsigned mode) {
  struct stat st;
  // A folder that already exists returns here, so its mode is left as it was.
  if (host::Sys().stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  std::size_t slash = folder.rfind('/');
  // Recursion ends at the first folder that exists. For "/home/u/.config/velm" with only "/home/u"
  // present, ".config" is made first, then "velm".
  if (slash != std::string::npos && slash > 0) {
    int err = MakeFolders(folder.substr(0, slash), mode);
    if (err != 0) return err;
  }
  // EEXIST is accepted because another process may have made the folder since the stat above.
  if (host::Sys().mkdir(folder.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    return errno;
  // The umask must not make the system's folder unreadable to the users.
  if (host::Sys().chmod(folder.c_str(), static_cast<mode_t>(mode)) != 0) return errno;
  return 0;
}

}  // namespace

std::string UserSettingsPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // The convention takes only an absolute path; anything else is ignored.
  if (xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else {
    std::string home = HomeFolder();
    if (home.empty()) return {};
    folder = home + "/.config";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/velm/defaults";
}

bool ReadUserSettings(const std::string& path, std::size_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  int fd;
  do {
    fd = host::Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // With a limit of 1024, a file of 5000 bytes yields 1025, which tells the caller that it is too
  // long.
  bytes.resize(limit + 1);
  std::size_t got = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // the file ends.
  while (got < bytes.size()) {
    ssize_t n = host::Sys().read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  host::Sys().close(fd);
  bytes.resize(got);
  return true;
}

std::string SystemSettingsPath() {
  const char* chosen = std::getenv("VELM_SYSTEM_DEFAULTS");
  if (chosen != nullptr && chosen[0] == '/') return chosen;
  return "/etc/velm/defaults";
}

bool OwnedByPackageManager(const std::string& path) {
  // Where dpkg-query is not installed, the answer is no and no child is started.
  if (path.empty() || FindProgram("dpkg-query").empty()) return false;
  ChildProcess query;
  ChildProcess::Options options;
  options.stdinFd = ChildProcess::kNull;
  if (query.Start({"dpkg-query", "-S", path}, options) != 0) return false;
  // dpkg-query exits with a failure when no package matches the path.
  return query.Finish().Succeeded();
}

int WriteUserSettings(const std::string& path, const uint8_t* data, std::size_t size,
                      unsigned folderMode) {
  std::size_t slash = path.rfind('/');
  // A bare name, or a file directly under the root, has no folder part to make and is refused.
  if (slash == std::string::npos || slash == 0) return EINVAL;
  int err = MakeFolders(path.substr(0, slash), folderMode);
  if (err != 0) return err;
  AtomicReplacement replacement;
  err = replacement.Begin(path);
  if (err != 0) return err;
  // Synced before Commit, so that a crash afterwards does not leave the new name on contents that
  // never reached the disk.
  if (!WriteAll(replacement.descriptor(), data, size) ||
      host::Sys().fsync(replacement.descriptor()) != 0) {
    // Taken before Abandon, whose own system calls may overwrite errno.
    err = errno;
    replacement.Abandon();
    return err;
  }
  return replacement.Commit();
}

}  // namespace velm::host
