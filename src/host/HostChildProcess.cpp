#include "host/HostChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/HostPlatform.h"
#include "host/HostSignals.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

extern char** environ;

namespace velm::host {
namespace {

constexpr std::size_t kDiagnosticsLimit = 64 * 1024;

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return host::Sys().stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         host::Sys().access(path.c_str(), X_OK) == 0;
}

// Closes the descriptors when the start fails half-way.
struct Descriptors {
  int pipeRead = -1;
  int pipeWrite = -1;
  int diagnostics = -1;
  ~Descriptors() {
    for (int fd : {pipeRead, pipeWrite, diagnostics})
      if (fd >= 0) host::Sys().close(fd);
  }
};

// The environment of a child: velm's, with TMPDIR set to the child's
// private folder (when it has one), so that the files the program makes
// for itself go with that folder.
std::vector<std::string> ChildEnvironment(const std::string& privateFolder) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (!privateFolder.empty() && entry.substr(0, 7) == "TMPDIR=") continue;
    env.emplace_back(entry);
  }
  if (!privateFolder.empty()) env.push_back("TMPDIR=" + privateFolder);
  return env;
}

// The keeper of a folder removed already: ended and reaped.
void EndKeeper(pid_t keeper) {
  if (keeper <= 0) return;
  // A keeper not told to end waits for velm's end: a wait for it here
  // would never return. It ends with velm then, finding nothing to remove.
  if (host::Sys().kill(keeper, SIGKILL) != 0 && host::Sys().kill(keeper, SIGKILL) != 0) return;
  while (host::Sys().waitpid(keeper, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::vector<char*> Pointers(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (const std::string& w : words) pointers.push_back(const_cast<char*>(w.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

std::string FindProgram(std::string_view name) {
  if (name.empty()) return {};
  std::string program(name);
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    std::size_t colon = dirs.find(':', from);
    std::string dir =
        dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

std::string ChildExit::Description() const {
  if (exited) return "exit status " + std::to_string(code);
  if (signal != 0) return "killed by signal " + std::to_string(signal);
  return "not started";
}

ChildProcess::~ChildProcess() {
  if (running()) Stop();
  if (diagnostics_ >= 0) host::Sys().close(diagnostics_);
}

int ChildProcess::Start(const std::vector<std::string>& argv, const Options& options) {
  if (running() || argv.empty()) return EINVAL;
  const std::string program = options.program.empty() ? FindProgram(argv[0]) : options.program;
  if (program.empty()) return ENOENT;

  Descriptors fds;
  if (options.stdinFd == kPipe) {
    int ends[2];
    if (host::Sys().pipe2(ends, O_CLOEXEC) != 0) return errno;
    fds.pipeRead = ends[0];
    fds.pipeWrite = ends[1];
#if defined(F_SETPIPE_SZ)
    (void)host::Sys().fcntl(fds.pipeWrite, F_SETPIPE_SZ,
                            kOutputPipeSize);  // a refusal keeps it as it is
#endif
  }
  fds.diagnostics = OpenAnonymousTemporaryFile();
  if (fds.diagnostics < 0) return errno;

  ChildStart start;
  start.path = program.c_str();
  start.stdinFd = options.stdinFd == kPipe ? fds.pipeRead : options.stdinFd;
  start.stdoutFd = options.stdoutFd == kCollect ? fds.diagnostics : options.stdoutFd;
  start.stderrFd = fds.diagnostics;
  start.outputLimit = options.outputLimit;
  start.outlivesParent = options.outlivesParent;

  // Made before the child, so that no signal can end velm between the
  // folder's making and its registration.
  std::string folder;
  PathRemovedOnSignal folderOnSignal;
  pid_t keeper = -1;
  int keeperPipe = -1;
  {
    TerminationSignalsHeld held;
    folder = MakeChildTemporaryFolder();
    if (!folder.empty()) {
      folderOnSignal = PathRemovedOnSignal(folder, PathRemovedOnSignal::Removal::kFolderTree);
      // Without a keeper (the system has none) a velm killed by SIGKILL
      // leaves the folder to the next run's cleaning.
      if (Sys().startFolderKeeper(&keeper, folder.c_str(), &keeperPipe) != 0) keeper = -1;
    }
  }
  const std::vector<std::string> env = ChildEnvironment(folder);
  const std::vector<char*> envp = Pointers(env);
  const std::vector<char*> args = Pointers(argv);
  start.argv = args.data();
  start.envp = envp.data();
  pid_t pid = -1;
  int err;
  {
    TerminationSignalsHeld held;
    err = Sys().startChild(&pid, start);
    if (err == 0) AddChildToEnd(pid);
  }
  if (keeperPipe >= 0) {
    // The keeper waits for this child before it removes the folder.
    if (err == 0) (void)!host::Sys().write(keeperPipe, &pid, sizeof pid);
    host::Sys().close(keeperPipe);
  }
  if (err != 0) {
    if (!folder.empty()) RemoveFolderTree(folder.c_str());
    EndKeeper(keeper);
    return err;
  }

  privateFolder_ = std::move(folder);
  folderOnSignal_ = std::move(folderOnSignal);
  keeper_ = keeper;
  pid_ = pid;
  input_ = fds.pipeWrite;
  fds.pipeWrite = -1;
  if (diagnostics_ >= 0) host::Sys().close(diagnostics_);
  diagnostics_ = fds.diagnostics;
  fds.diagnostics = -1;
  return 0;
}

int ChildProcess::WriteInput(const uint8_t* data, std::size_t count) {
  if (input_ < 0) return EBADF;
  return WriteAll(input_, data, count) ? 0 : errno;
}

int ChildProcess::WriteInputBy(const uint8_t* data, std::size_t count,
                               std::chrono::steady_clock::time_point deadline) {
  if (input_ < 0) return EBADF;
  // Written without blocking, so that a full pipe is waited on only until
  // the deadline.
  const int flags = host::Sys().fcntl(input_, F_GETFL, 0);
  if (flags >= 0 && (flags & O_NONBLOCK) == 0)
    host::Sys().fcntl(input_, F_SETFL, flags | O_NONBLOCK);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = host::Sys().write(input_, data + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd p{input_, POLLOUT, 0};
    const int r =
        host::Sys().poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60 * 1000)));
    if (r < 0 && errno != EINTR) return errno;
  }
  return 0;
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) host::Sys().close(input_);
  input_ = -1;
}

ChildExit ChildProcess::Wait() {
  if (!running()) return {};
  int status = 0;
  pid_t r;
  do {
    r = host::Sys().waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  return Ended(r == pid_ ? status : -1);
}

ChildExit ChildProcess::Ended(int status) {
  ChildExit result;
  if (!running()) return result;
  RemoveChildToEnd(pid_);
  pid_ = -1;
  // What the program left in its folder goes with it.
  if (!privateFolder_.empty()) {
    RemoveFolderTree(privateFolder_.c_str());
    folderOnSignal_.Release();
    privateFolder_.clear();
  }
  EndKeeper(keeper_);
  keeper_ = -1;
  if (status < 0) return result;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ChildExit ChildProcess::Finish() {
  CloseInput();
  return Wait();
}

ChildExit ChildProcess::FinishWithin(std::chrono::milliseconds limit, bool& timedOut) {
  CloseInput();
  timedOut = running() && !EndsBy(std::chrono::steady_clock::now() + limit);
  return timedOut ? Stop() : Wait();
}

bool ChildProcess::EndsBy(std::chrono::steady_clock::time_point deadline) const {
  using std::chrono::steady_clock;
  const auto left = [deadline] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
    return ms.count() > 0 ? static_cast<int>(std::min<int64_t>(ms.count(), 60 * 1000)) : 0;
  };
  // Linux tells the end of a child through a descriptor that poll waits
  // on; elsewhere the child is looked at in short, growing intervals.
#if defined(SYS_pidfd_open)
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd >= 0) {
    bool ended = false;
    for (;;) {
      pollfd p{pidfd, POLLIN, 0};
      const int r = host::Sys().poll(&p, 1, left());
      if (r > 0) {
        ended = true;
        break;
      }
      if (r < 0 && errno != EINTR) break;
      if (steady_clock::now() >= deadline) break;
    }
    host::Sys().close(pidfd);
    return ended;
  }
#endif
  siginfo_t info{};
  for (int pause = 1;; pause = std::min(pause * 2, 50)) {
    info.si_pid = 0;
    const int r = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid_) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing to wait for: Wait tells
    if (steady_clock::now() >= deadline) return false;
    usleep(static_cast<useconds_t>(std::min(pause, std::max(left(), 1)) * 1000));
  }
}

ChildExit ChildProcess::Stop() {
  // Ended before its input is: a child that saw the end of its input could
  // take what it has for the whole (a print job submitted cut off).
  const int status = running() ? EndChildProcessGroup(pid_) : -1;
  CloseInput();
  return Ended(status);
}

std::string ChildProcess::Diagnostics() const {
  std::string text;
  if (diagnostics_ < 0) return text;
  char block[4096];
  off_t at = 0;
  while (text.size() < kDiagnosticsLimit) {
    ssize_t n = host::Sys().pread(diagnostics_, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  if (text.size() > kDiagnosticsLimit) text.resize(kDiagnosticsLimit);
  return text;
}

std::string ChildProcess::FirstDiagnosticLine(std::string_view containing) const {
  const std::string text = Diagnostics();
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? text.size() : end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (!containing.empty() && line.find(containing) == std::string::npos) continue;
    return line.substr(first);
  }
  return {};
}

}  // namespace velm::host
