// Process, names, directories and the clock of the host platform.
#include "platform/HostPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/HostCodePage.h"
#include "platform/HostUserSettings.h"

extern char** environ;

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

namespace {

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

// The running binary: /proc/self/exe, else argv[0] found directly or on PATH.
std::string FindOwnExecutable(const char* argv0) {
  std::vector<char> buffer(4096);
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size())
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  if (argv0 == nullptr || *argv0 == '\0') return {};
  std::string name(argv0);
  if (name.find('/') != std::string::npos) return host::NormalisePath(name, CurrentDirectory());
  const char* path = std::getenv("PATH");
  std::string_view dirs(path != nullptr ? path : "");
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return host::NormalisePath(candidate, CurrentDirectory());
  }
  return {};
}

}  // namespace

bool host::SourceDateEpoch(time_t& seconds) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < 0) return false;
  seconds = static_cast<time_t>(value);
  return true;
}

namespace {

// Broken-down time packed as DOS packs it; years before 1980 or after 2107
// become the nearest representable moment.
uint32_t PackClamped(const tm& t) {
  DateTime dt{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  if (dt.year < 1980) dt = DateTime{1980, 1, 1, 0, 0, 0};
  if (dt.year > 2107) dt = DateTime{2107, 12, 31, 23, 59, 58};
  return PackDosDateTime(dt);
}

}  // namespace

uint32_t host::PackEntryTime(time_t modified) {
  time_t epoch = 0;
  tm utc{};
  if (!SourceDateEpoch(epoch) || modified <= epoch || gmtime_r(&epoch, &utc) == nullptr)
    return PackHostTime(modified);
  return PackClamped(utc);
}

uint32_t host::PackHostTime(time_t seconds) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return PackDosDateTime(DateTime{});
  return PackClamped(local);
}

DateTime host::EntryDateTime(time_t modified) {
  time_t epoch = 0;
  tm parts{};
  // As PackEntryTime: with SOURCE_DATE_EPOCH no later than that moment, in
  // UTC.
  if (SourceDateEpoch(epoch) && modified > epoch) {
    if (gmtime_r(&epoch, &parts) == nullptr) return DateTime{};
  } else if (localtime_r(&modified, &parts) == nullptr) {
    return DateTime{};
  }
  return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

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

HostPlatform::HostPlatform(int argc, char** argv, const uint8_t* builtInBlock,
                           SwitchLookup lookup) {
  // A closed standard descriptor would be taken by the next file opened:
  // with 2>&- the output document would receive the console text. Each is
  // held on /dev/null instead, and remembered as closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    int held = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
    standardClosed_[fd] = true;
  }
  // A closed pipe must be an ordinary write error, not the end of the run.
  signal(SIGPIPE, SIG_IGN);
  commandLine_ = host::MapArguments(argc, argv, lookup);
  if (builtInBlock != nullptr)
    configBlock_.assign(builtInBlock, builtInBlock + kConfigBlockSize);
  else
    configBlock_.assign(kConfigBlockSize, 0);
  ownExecutable_ = FindOwnExecutable(argc > 0 ? argv[0] : nullptr);
  consoleIsTerminal_ = isatty(consoleFd_) == 1;
  terminalRestoreSlot_ = host::AddSignalCleanup(&HostPlatform::RestoreTerminalOnSignal, this,
                                                &HostPlatform::SuspendTerminalOnSignal,
                                                &HostPlatform::ResumeTerminalOnSignal);
}

HostPlatform::~HostPlatform() {
  // The program's last line ends, so that the shell's prompt starts a line
  // of its own and a log ends with a whole line.
  if (!console_.text.empty()) ConsoleNewLine();
  RestoreTerminal();
  for (OpenFile& f : files_) {
    if (!f.inUse) continue;
    // A run that ended early hands the spooler what it wrote, as a printer
    // port has printed it: the job is closed, not withdrawn.
    if (f.spooler) {
      std::string reason;
      f.spooler->EndJob(reason);
      continue;
    }
    // Ghostscript stops before its file goes: it finishes no PDF.
    if (f.pdf) f.pdf->Stop();
    // An output never closed belongs to a run that did not finish: the
    // file it was to replace stays as it was.
    if (f.replacement.active())
      f.replacement.Abandon();
    else
      close(f.fd);
    // An unfinished clone leaves the executable as it was.
    if (f.clone) unlink(f.clonePath.c_str());
  }
  host::RemoveSignalCleanup(terminalRestoreSlot_);
  if (terminalFd_ >= 0) close(terminalFd_);
}

void HostPlatform::UseOwnExecutable(std::string path) {
  ownExecutable_ = std::move(path);
}

void HostPlatform::AddPrinterPath(std::string path) {
  printerPaths_.push_back(std::move(path));
}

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
  return !standardClosed_[STDIN_FILENO] && isatty(STDIN_FILENO) != 1;
}

std::string HostPlatform::ShortUsage() { return "Usage: velm [switches] FILE...; velm --help"; }

bool HostPlatform::ExplainsErrors() { return true; }

std::string HostPlatform::UserConfigPath() { return host::UserSettingsPath(); }

bool HostPlatform::ReadUserConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
  std::string path = host::UserSettingsPath();
  return !path.empty() && host::ReadUserSettings(path, limit, bytes);
}

int HostPlatform::WriteUserConfigBlock(const uint8_t* data, std::size_t size) {
  std::string path = host::UserSettingsPath();
  if (path.empty()) return dos_error::kPathNotFound;
  return host::DosErrorFromErrno(host::WriteUserSettings(path, data, size), true);
}

std::string HostPlatform::SystemConfigPath() { return host::SystemSettingsPath(); }

bool HostPlatform::ReadSystemConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
  return host::ReadUserSettings(host::SystemSettingsPath(), limit, bytes);
}

int HostPlatform::WriteSystemConfigBlock(const uint8_t* data, std::size_t size) {
  return host::DosErrorFromErrno(
      host::WriteUserSettings(host::SystemSettingsPath(), data, size, 0755), true);
}

bool HostPlatform::OwnExecutableIsPackaged() {
  return host::OwnedByPackageManager(host::RealPath(ownExecutable_));
}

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

std::vector<uint8_t> HostPlatform::StoredConfigBlock() { return configBlock_; }

std::string HostPlatform::OwnExecutableName() { return ownExecutable_; }

void HostPlatform::SetCriticalErrorHandler(CriticalErrorHandlerFn handler) {
  criticalHandler_ = std::move(handler);
}

ExtendedError HostPlatform::GetExtendedError() { return ExtendedError{0, 0}; }

bool HostPlatform::ExpandPath(std::string_view spec, std::string& fullPath) {
  if (spec.empty()) return false;
  if (spec[0] != '/') {
    if (currentDirectory_.empty()) currentDirectory_ = CurrentDirectory();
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
  const bool exact = named != namedStatus_.end() || stat(pattern.c_str(), &st) == 0;
  if (named != namedStatus_.end()) {
    st = {};
    st.st_dev = named->second.device;
    st.st_ino = named->second.inode;
    st.st_mode = named->second.mode;
    st.st_mtim = named->second.modified;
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

  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return found;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (host::WildcardMatch(namePattern, name)) names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());  // byte order: reproducible runs
  for (std::string& name : names) {
    // Symbolic links are followed; only regular files are taken, so that a
    // wildcard never drags in a device.
    std::string path = directory + name;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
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
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return {};  // a file, left out on purpose
    err = EISDIR;
  } else if (HasWildcard(name)) {
    // A pattern that matches nothing, in a folder that may not be there.
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    DIR* dir = opendir(folder.c_str());
    err = dir == nullptr ? errno : ENOENT;
    if (dir != nullptr) closedir(dir);
  } else {
    err = errno;
  }
  PlatformError said;
  said.systemError = err;
  said.path = spec;
  said.stated = true;
  return said;
}

DateTime HostPlatform::CurrentDateTime() {
  time_t now = time(nullptr);
  tm parts{};
  time_t epoch = 0;
  // With SOURCE_DATE_EPOCH the moment it names, in UTC, so that output can
  // be reproduced byte for byte.
  if (!host::SourceDateEpoch(epoch) || gmtime_r(&epoch, &parts) == nullptr)
    localtime_r(&now, &parts);
  return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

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
