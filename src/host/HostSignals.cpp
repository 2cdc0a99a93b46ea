// What runs in a signal handler, and what the handler and the keeper of a
// private folder share with the run (ending children, removing files and
// folders), calls the system directly, not through the table of
// HostSystemCalls.h: a fault put in there must never run in a handler or
// a forked keeper, and these are the last resort of a run already ending.
#include "host/HostSignals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#if defined(__linux__)
#include <sys/syscall.h>
#else
#include <dirent.h>
#endif
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace velm::host {
namespace {

struct Cleanup {
  void (*action)(void*);
  void* context;
  void (*suspend)(void*);
  void (*resume)(void*);
};

// A handful suffices: the output being replaced, a clone copy, the terminal.
constexpr int kSlots = 16;
std::atomic<const Cleanup*> slots[kSlots];

// Children alive at once: a converter, Ghostscript, the spooler, and the
// tests' own.
constexpr int kChildSlots = 32;
std::atomic<pid_t> children[kChildSlots];

// Children a signal lets finish, and where each reports: the spooler.
constexpr int kFinishingSlots = 4;
struct Finishing {
  std::atomic<pid_t> pid;
  std::atomic<int> reportFd;
};
Finishing finishing[kFinishingSlots];
// How long a signal waits for them.
constexpr int kFinishMilliseconds = 60000;

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// How long a child gets to end after SIGTERM before SIGKILL ends it.
constexpr int kGraceMilliseconds = 3000;
constexpr int kPollMilliseconds = 5;

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) sigaddset(&set, sig);
  return set;
}

void SleepMilliseconds(int ms) {
  timespec wait{0, static_cast<long>(ms) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void SignalChildren(int sig) {
  for (std::atomic<pid_t>& slot : children) {
    const pid_t pid = slot.load();
    if (pid > 0) kill(-pid, sig);
  }
}

bool LetFinish(pid_t pid) {
  for (const Finishing& f : finishing)
    if (f.pid.load() == pid) return true;
  return false;
}

void WriteText(const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}
void WriteText(const char* text) { WriteText(text, std::strlen(text)); }

// Waits for a child let finish, then says what it reported (its lines, as
// they are).
void AwaitFinishing(Finishing& f) {
  const pid_t pid = f.pid.exchange(0);
  if (pid <= 0) return;
  WriteText("velm: the complete print job is with the spooler; waiting for it to take it\n");
  int status = 0;
  bool reaped = false;
  bool ours = true;  // not yet waited for by the run itself
  for (int waited = 0; waited < kFinishMilliseconds; waited += kPollMilliseconds) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      reaped = true;
      break;
    }
    if (r < 0 && errno == ECHILD) {
      ours = false;
      break;
    }
    SleepMilliseconds(kPollMilliseconds);
  }
  if (!reaped && ours) {
    WriteText("velm: the spooler did not finish within a minute and was stopped\n");
    EndChildProcessGroup(pid);
    return;
  }
  char said[512];
  const int fd = f.reportFd.load();
  const ssize_t n = fd >= 0 ? pread(fd, said, sizeof said, 0) : -1;
  if (n > 0) WriteText(said, static_cast<std::size_t>(n));
  if (reaped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    WriteText("velm: the spooler did not take the print job\n");
}

void EndAllChildren() {
  for (std::atomic<pid_t>& slot : children) {
    pid_t pid = slot.load();
    if (pid <= 0 || LetFinish(pid)) continue;
    if (slot.compare_exchange_strong(pid, 0)) EndChildProcessGroup(pid);
  }
  for (Finishing& f : finishing) {
    const pid_t pid = f.pid.load();
    if (pid <= 0) continue;
    for (std::atomic<pid_t>& slot : children) {
      pid_t expected = pid;
      slot.compare_exchange_strong(expected, 0);
    }
    AwaitFinishing(f);
  }
}

// Ends the process by the signal's own default action.
void ReraiseWithDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void OnTerminationSignal(int sig) {
  // Children first: a program still running could write a file after it
  // was removed, or take the end of its input for the end of the job.
  EndAllChildren();
  for (std::atomic<const Cleanup*>& slot : slots) {
    const Cleanup* c = slot.load();
    if (c != nullptr) c->action(c->context);
  }
  // Ended by the signal itself: a calling shell then stops as well.
  if (sig == SIGINT || sig == SIGQUIT) ReraiseWithDefault(sig);
  _exit(128 + sig);
}

void OnStopSignal(int sig) {
  const int savedErrno = errno;
  for (std::atomic<const Cleanup*>& slot : slots) {
    const Cleanup* c = slot.load();
    if (c != nullptr && c->suspend != nullptr) c->suspend(c->context);
  }
  SignalChildren(SIGSTOP);
  ReraiseWithDefault(sig);
  // Here when the process goes on (SIGCONT).
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &action, nullptr);
  SignalChildren(SIGCONT);
  for (std::atomic<const Cleanup*>& slot : slots) {
    const Cleanup* c = slot.load();
    if (c != nullptr && c->resume != nullptr) c->resume(c->context);
  }
  errno = savedErrno;
}

void RemovePath(void* path) { unlink(static_cast<const char*>(path)); }

void RemoveFolder(void* path) { RemoveFolderTree(static_cast<const char*>(path)); }

// The entries of the open folder, removed; a folder among them with its
// own entries first, a few levels deep (a program's temporary files).
void EmptyFolder(int folder, int depth) {
#if defined(__linux__)
  // getdents64 on a stack block: no allocation, as a signal handler needs.
  struct Entry {
    uint64_t inode;
    int64_t next;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  alignas(8) char block[4096];
  for (int pass = 0; pass < 64; ++pass) {
    bool removed = false;
    lseek(folder, 0, SEEK_SET);
    for (;;) {
      const long n = syscall(SYS_getdents64, folder, block, sizeof block);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const Entry* e = reinterpret_cast<const Entry*>(block + at);
        at += e->length;
        const char* name = e->name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (unlinkat(folder, name, 0) == 0) {
          removed = true;
          continue;
        }
        if (depth <= 0) continue;
        const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        EmptyFolder(inner, depth - 1);
        close(inner);
        if (unlinkat(folder, name, AT_REMOVEDIR) == 0) removed = true;
      }
    }
    if (!removed) break;
  }
#else
  (void)depth;
  const int copy = dup(folder);
  DIR* d = copy >= 0 ? fdopendir(copy) : nullptr;
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    unlinkat(folder, e->d_name, 0);
  }
  closedir(d);
#endif
}

bool Ignored(int sig) {
  struct sigaction old {};
  return sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  action.sa_mask = TerminationSet();
  sigaddset(&action.sa_mask, SIGTSTP);
  for (int sig : kTerminationSignals) {
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (!Ignored(sig)) sigaction(sig, &action, nullptr);
  }
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  stop.sa_mask = TerminationSet();
  stop.sa_flags = SA_RESTART;
  if (!Ignored(SIGTSTP)) sigaction(SIGTSTP, &stop, nullptr);
}

int AddSignalCleanup(void (*action)(void*), void* context, void (*suspend)(void*),
                     void (*resume)(void*)) {
  const Cleanup* entry = new Cleanup{action, context, suspend, resume};
  for (int i = 0; i < kSlots; ++i) {
    const Cleanup* expected = nullptr;
    if (slots[i].compare_exchange_strong(expected, entry)) return i;
  }
  delete entry;
  return -1;
}

void RemoveSignalCleanup(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // Emptied before it is freed: a handler running now sees one or the other.
  delete slots[slot].exchange(nullptr);
}

void AddChildToEnd(pid_t pid) {
  for (std::atomic<pid_t>& slot : children) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void RemoveChildToEnd(pid_t pid) {
  for (Finishing& f : finishing) {
    pid_t expected = pid;
    f.pid.compare_exchange_strong(expected, 0);
  }
  for (std::atomic<pid_t>& slot : children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void LetChildFinish(pid_t pid, int reportFd) {
  if (pid <= 0) return;
  for (Finishing& f : finishing) {
    pid_t expected = 0;
    // Called with the termination signals held: no handler sees the slot
    // before its report file is set.
    if (f.pid.compare_exchange_strong(expected, pid)) {
      f.reportFd.store(reportFd);
      return;
    }
  }
}

int EndChildProcessGroup(pid_t pid) {
  if (pid <= 0) return -1;
  // The group, so that whatever the child started ends too; the child
  // itself as well, in case it could not be given a group of its own. A
  // stopped child must go on to act on SIGTERM.
  kill(-pid, SIGTERM);
  kill(pid, SIGTERM);
  kill(-pid, SIGCONT);
  int status = 0;
  for (int waited = 0; waited < kGraceMilliseconds; waited += kPollMilliseconds) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    SleepMilliseconds(kPollMilliseconds);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == pid ? status : -1;
}

void RemoveFolderTree(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  EmptyFolder(folder, 8);
  close(folder);
  rmdir(path);
}

PathRemovedOnSignal::PathRemovedOnSignal(const std::string& path, Removal removal) {
  path_ = new char[path.size() + 1];
  std::memcpy(path_, path.c_str(), path.size() + 1);
  slot_ = AddSignalCleanup(removal == Removal::kFolderTree ? RemoveFolder : RemovePath, path_);
}

PathRemovedOnSignal::~PathRemovedOnSignal() { Release(); }

PathRemovedOnSignal::PathRemovedOnSignal(PathRemovedOnSignal&& other) noexcept
    : slot_(other.slot_), path_(other.path_) {
  other.slot_ = -1;
  other.path_ = nullptr;
}

PathRemovedOnSignal& PathRemovedOnSignal::operator=(PathRemovedOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    path_ = other.path_;
    other.slot_ = -1;
    other.path_ = nullptr;
  }
  return *this;
}

void PathRemovedOnSignal::Release() {
  RemoveSignalCleanup(slot_);
  slot_ = -1;
  delete[] path_;
  path_ = nullptr;
}

TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t set = TerminationSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace velm::host
