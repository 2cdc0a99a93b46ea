// The host platform made and put away: standard descriptors held, the
// command line mapped, the executable found, and every open file settled
// at the end.
#include "host/HostPlatform.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "host/HostSystemCalls.h"

namespace velm {

std::string host::CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (host::Sys().getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

namespace {

// The running binary: /proc/self/exe, else argv[0] found directly or on PATH.
std::string FindOwnExecutable(const char* argv0) {
  std::vector<char> buffer(4096);
  ssize_t n = host::Sys().readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size())
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  if (argv0 == nullptr || *argv0 == '\0') return {};
  std::string name(argv0);
  if (name.find('/') != std::string::npos) return host::NormalisePath(name, host::CurrentDirectory());
  const char* path = std::getenv("PATH");
  std::string_view dirs(path != nullptr ? path : "");
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (host::Sys().access(candidate.c_str(), X_OK) == 0)
      return host::NormalisePath(candidate, host::CurrentDirectory());
  }
  return {};
}

}  // namespace

HostPlatform::HostPlatform(int argc, char** argv, const uint8_t* builtInBlock,
                           SwitchLookup lookup, ShortOptionLookup shortOptions) {
  // A closed standard descriptor would be taken by the next file opened:
  // with 2>&- the output document would receive the console text. Each is
  // held on /dev/null instead, and remembered as closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (host::Sys().fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    int held = host::Sys().open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    if (held >= 0 && held != fd) {
      host::Sys().dup2(held, fd);
      host::Sys().close(held);
    }
    standardClosed_[fd] = true;
  }
  // A closed pipe must be an ordinary write error, not the end of the run.
  signal(SIGPIPE, SIG_IGN);
  commandLine_ = host::MapArguments(argc, argv, lookup, shortOptions);
  if (builtInBlock != nullptr)
    configBlock_.assign(builtInBlock, builtInBlock + kConfigBlockSize);
  else
    configBlock_.assign(kConfigBlockSize, 0);
  ownExecutable_ = FindOwnExecutable(argc > 0 ? argv[0] : nullptr);
  UseConsole(consoleFd_);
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
      f.spooler->EndJob();
      continue;
    }
    // Ghostscript stops before its file goes: it finishes no PDF.
    if (f.pdf) f.pdf->Stop();
    // An output never closed belongs to a run that did not finish: the
    // file it was to replace stays as it was.
    if (f.replacement.active())
      f.replacement.Abandon();
    else
      host::Sys().close(f.fd);
    // An unfinished clone leaves the executable as it was.
    if (f.clone) host::Sys().unlink(f.clonePath.c_str());
  }
  host::RemoveSignalCleanup(terminalRestoreSlot_);
  if (terminalFd_ >= 0) host::Sys().close(terminalFd_);
}

void HostPlatform::UseOwnExecutable(std::string path) {
  ownExecutable_ = std::move(path);
}

void HostPlatform::AddPrinterPath(std::string path) {
  printerPaths_.push_back(std::move(path));
}

}  // namespace velm
