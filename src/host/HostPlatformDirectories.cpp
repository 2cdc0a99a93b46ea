// Names and directories on the host: paths expanded and normalised, file
// specs matched against a folder, and a spec that names nothing explained.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

namespace velm {

namespace host {

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  auto plain = [](std::string_view p, std::string_view n) {
    std::size_t pi = 0, ni = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
      if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
        ++pi;
        ++ni;
      } else if (pi < p.size() && p[pi] == '*') {
        starP = pi++;
        starN = ni;
      } else if (starP != std::string_view::npos) {
        pi = starP + 1;
        ni = ++starN;
      } else {
        return false;
      }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
  };
  if (plain(pattern, name)) return true;
  // DOS: the extension "*" admits a name without extension ("*.*", "A*.*").
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return plain(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

std::string NormalisePath(std::string_view path, std::string_view currentDirectory) {
  std::string joined;
  if (path.empty() || path[0] != '/') {
    joined.assign(currentDirectory);
    joined += '/';
  }
  joined += path;
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace host

DirEntry host::EntryOf(std::string name, const struct stat& st) {
  DirEntry e{std::move(name), AttributesOfMode(st.st_mode), PackEntryTime(st.st_mtime)};
  e.exactTime = true;
  e.modified = EntryDateTime(st.st_mtime);
  return e;
}

uint8_t host::AttributesOfMode(unsigned mode) {
  uint8_t a = (mode & S_IWUSR) ? 0 : attr::kReadOnly;
  if (S_ISDIR(mode)) a |= attr::kDirectory;
  return a;
}

namespace {

bool HasWildcard(std::string_view name) {
  return name.find_first_of("*?") != std::string_view::npos;
}

}  // namespace

bool HostPlatform::ExpandPath(std::string_view spec, std::string& fullPath) {
  if (spec.empty()) return false;
  if (spec[0] != '/') {
    if (currentDirectory_.empty()) currentDirectory_ = host::CurrentDirectory();
    if (currentDirectory_.empty()) return false;
  }
  fullPath = host::NormalisePath(spec, spec[0] != '/' ? currentDirectory_ : std::string());
  return true;
}

char HostPlatform::PathSeparator() { return '/'; }

std::vector<DirEntry> HostPlatform::FindFiles(std::string_view pathPattern, uint8_t) {
  // The host has no hidden or system files to admit; directories are never
  // reported, whatever the mask.
  std::vector<DirEntry> found;
  std::string pattern(pathPattern);
  std::size_t slash = pattern.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (namePattern.empty()) return found;

  statusByName_.clear();
  struct stat st;
  // A name that names an existing entry exactly is that entry, whatever
  // wildcard characters it holds ("q?.txt" is not also "qa.txt"). The
  // check of the inputs against the output may have looked at it already.
  const auto named = namedStatus_.find(pattern);
  const bool exact = named != namedStatus_.end() || host::Sys().stat(pattern.c_str(), &st) == 0;
  if (named != namedStatus_.end()) {
    st = named->second.Status();
    namedStatus_.erase(named);
  }
  if (exact || !HasWildcard(namePattern)) {
    // One named entry: a file, or a device, FIFO or socket read like one.
    if (exact) {
      if (S_ISREG(st.st_mode)) RememberStatus(pattern, st);
      if (!S_ISDIR(st.st_mode)) found.push_back(host::EntryOf(namePattern, st));
    } else if (errno == ENAMETOOLONG) {
      // A path longer than the host allows is no missing file: opening it
      // says so.
      found.push_back(DirEntry{namePattern, 0, host::PackEntryTime(time(nullptr))});
    }
    return found;
  }

  DIR* dir = host::Sys().opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return found;
  std::vector<std::string> names;
  while (dirent* e = host::Sys().readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (host::WildcardMatch(namePattern, name)) names.emplace_back(name);
  }
  host::Sys().closedir(dir);
  std::sort(names.begin(), names.end());  // byte order: reproducible runs
  for (std::string& name : names) {
    // Symbolic links are followed; only regular files are taken, so that a
    // wildcard never drags in a device.
    std::string path = directory + name;
    if (host::Sys().stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    RememberStatus(std::move(path), st);
    found.push_back(host::EntryOf(std::move(name), st));
  }
  return found;
}

PlatformError HostPlatform::UnmatchedFileSpec(std::string_view spec, std::string_view fullPath) {
  const std::string path(fullPath);
  std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  struct stat st;
  int err = 0;
  if (host::Sys().stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return {};  // a file, left out on purpose
    err = EISDIR;
  } else if (HasWildcard(name)) {
    // A pattern that matches nothing, in a folder that may not be there.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    DIR* dir = host::Sys().opendir(folder.c_str());
    err = dir == nullptr ? errno : ENOENT;
    if (dir != nullptr) host::Sys().closedir(dir);
  } else {
    err = errno;
  }
  PlatformError said = PlatformError::System(err);
  said.path = spec;
  said.stated = true;
  return said;
}

}  // namespace velm
