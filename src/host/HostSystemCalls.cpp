#include "host/HostSystemCalls.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <cstdio>

#include "host/HostSignals.h"

namespace velm::host {
namespace {

int Fallocate(int fd, int mode, off_t at, off_t size) {
#if defined(__linux__)
  return ::fallocate(fd, mode, at, size);
#else
  (void)fd, (void)mode, (void)at, (void)size;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int SyncFileRange(int fd, off_t at, off_t size, unsigned flags) {
#if defined(__linux__)
  return ::sync_file_range(fd, at, size, flags);
#else
  (void)fd, (void)at, (void)size, (void)flags;
  return 0;
#endif
}

// The child's side of StartChildProcess, between fork and exec: only
// async-signal-safe calls, nothing allocated. They call the system
// directly: this is the table's own startChild, and a fault put into the
// table must never run in a forked child. Failures are reported to the
// parent through `report` as an errno value.
[[noreturn]] void BecomeChild(const ChildStart& s, pid_t parent, int report) {
  auto fail = [report](int err) {
    while (write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
  };
  // The parent's handlers (which end its children and remove its files)
  // must never run here: every caught signal goes back to its default
  // while all are still blocked. What the parent ignores for itself goes
  // back too; other ignored signals stay ignored, as exec keeps them.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &old) != 0) continue;
    const bool ownIgnore = sig == SIGPIPE || sig == SIGINT || sig == SIGQUIT || sig == SIGTERM ||
                           sig == SIGHUP || sig == SIGCHLD || sig == SIGTSTP || sig == SIGTTIN ||
                           sig == SIGTTOU || sig == SIGXFSZ;
    if (old.sa_handler == SIG_DFL || (old.sa_handler == SIG_IGN && !ownIgnore)) continue;
    signal(sig, SIG_DFL);
  }
  // A process group of its own: a signal that ends velm ends the child and
  // whatever it started, and the terminal's Ctrl-C reaches velm alone.
  setpgid(0, 0);
#if defined(__linux__)
  // Ended with velm, even by SIGKILL; a parent gone already before this
  // took effect is seen by the change of parent. (The system acts when the
  // thread that started the child ends: velm starts its children from its
  // main thread, which lasts as long as the process.)
  if (!s.outlivesParent) {
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (getppid() != parent) _exit(127);
  }
#else
  (void)parent;
#endif
  // The sources first out of the way of the standard numbers, so that one
  // dup2 cannot overwrite another's source.
  int sources[3] = {s.stdinFd, s.stdoutFd, s.stderrFd};
  for (int i = 0; i < 3; ++i) {
    int fd = sources[i];
    if (fd < 0) fd = open("/dev/null", i == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) fail(errno);
    const int moved = fcntl(fd, F_DUPFD, 10);
    if (moved < 0) fail(errno);
    sources[i] = moved;
  }
  for (int i = 0; i < 3; ++i)
    if (dup2(sources[i], i) < 0) fail(errno);
  for (int fd : sources) close(fd);
  if (s.outputLimit >= 0) {
    rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
      const rlim_t wanted = static_cast<rlim_t>(s.outputLimit);
      if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted) limit.rlim_cur = wanted;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) fail(errno);
    }
    signal(SIGXFSZ, SIG_IGN);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(s.path, s.argv, s.envp);
  fail(errno);
  _exit(127);
}

}  // namespace

int StartChildProcess(pid_t* pid, const ChildStart& start) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // Every signal held across the fork: the child must not run a handler of
  // the parent's before it has put them back to their defaults.
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    BecomeChild(start, parent, report[1]);
  }
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return forkError;
  }
  // The end of the pipe at exec says it started; an errno says why not.
  int err = 0;
  ssize_t n;
  do {
    n = read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof err) && err != 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return err;
  }
  *pid = child;
  return 0;
}

namespace {

#if defined(__linux__)
// Every descriptor but `keep` closed: the keeper must hold no pipe (a
// child's input, which would never end), no output and no terminal.
void CloseAllBut(int keep) {
#if defined(SYS_close_range)
  if (keep > 0 && syscall(SYS_close_range, 0u, static_cast<unsigned>(keep - 1), 0u) == 0 &&
      syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0)
    return;
#endif
  rlimit limit {};
  int most = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                 ? static_cast<int>(limit.rlim_cur)
                 : 65536;
  for (int fd = 0; fd < most; ++fd)
    if (fd != keep) close(fd);
}

// The state of the process from /proc/PID/stat: 0 when it is gone.
char ProcessState(pid_t pid) {
  char path[64] = "/proc/";
  char digits[16];
  int n = 0;
  for (pid_t rest = pid; rest > 0 && n < 15; rest /= 10) digits[n++] = static_cast<char>('0' + rest % 10);
  int at = 6;
  while (n > 0) path[at++] = digits[--n];
  const char tail[] = "/stat";
  for (char c : tail) path[at++] = c;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text);
  close(fd);
  // pid (name) state: the last ')' ends the name.
  for (ssize_t i = got - 1; i > 0; --i)
    if (text[i] == ')') return i + 2 < got ? text[i + 2] : 0;
  return 0;
}

// The keeper calls the system directly, as the child's side of a start
// does: it is the table's own startFolderKeeper.
[[noreturn]] void KeepFolder(const char* folder, pid_t parent, int pidRead) {
  CloseAllBut(pidRead);
  // Told apart from velm in a list of processes.
  prctl(PR_SET_NAME, "velm-keeper", 0, 0, 0);
  // Every signal stays blocked (a Ctrl-C or a stop at the terminal is for
  // velm and its children); the end of velm is told as SIGUSR2.
  if (prctl(PR_SET_PDEATHSIG, SIGUSR2) != 0) _exit(1);
  if (getppid() == parent) {
    sigset_t told;
    sigemptyset(&told);
    sigaddset(&told, SIGUSR2);
    int sig = 0;
    while (sigwait(&told, &sig) != 0) {
    }
  }
  // The child, ended by the system with velm, may still be writing its
  // last file: the folder goes once it has ended (at most a few seconds).
  pid_t child = 0;
  fcntl(pidRead, F_SETFL, O_NONBLOCK);
  if (read(pidRead, &child, sizeof child) == static_cast<ssize_t>(sizeof child) && child > 0) {
    for (int waited = 0; waited < 5000; waited += 5) {
      const char state = ProcessState(child);
      if (state == 0 || state == 'Z' || state == 'X') break;
      timespec pause{0, 5000000L};
      nanosleep(&pause, nullptr);
    }
  }
  RemoveFolderTree(folder);
  _exit(0);
}
#endif

}  // namespace

int StartFolderKeeper(pid_t* pid, const char* folder, int* pidPipe) {
#if defined(__linux__)
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return errno;
  sigset_t all, previous;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t parent = getpid();
  const pid_t keeper = fork();
  if (keeper == 0) KeepFolder(folder, parent, ends[0]);
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  close(ends[0]);
  if (keeper < 0) {
    close(ends[1]);
    return forkError;
  }
  *pid = keeper;
  *pidPipe = ends[1];
  return 0;
#else
  (void)pid, (void)folder, (void)pidPipe;
  return ENOSYS;
#endif
}

namespace {

// The system's own calls, each under its entry's name.
namespace own {
int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openat(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}
int close(int fd) { return ::close(fd); }
ssize_t read(int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); }
ssize_t write(int fd, const void* data, size_t count) { return ::write(fd, data, count); }
ssize_t pread(int fd, void* buffer, size_t count, off_t at) {
  return ::pread(fd, buffer, count, at);
}
ssize_t pwrite(int fd, const void* data, size_t count, off_t at) {
  return ::pwrite(fd, data, count, at);
}
off_t lseek(int fd, off_t at, int whence) { return ::lseek(fd, at, whence); }
int fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int stat(const char* path, struct stat* st) { return ::stat(path, st); }
int lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int fstatvfs(int fd, struct statvfs* st) { return ::fstatvfs(fd, st); }
int access(const char* path, int mode) { return ::access(path, mode); }
ssize_t readlink(const char* path, char* buffer, size_t size) {
  return ::readlink(path, buffer, size);
}
char* realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
char* getcwd(char* buffer, size_t size) { return ::getcwd(buffer, size); }
int rename(const char* from, const char* to) { return ::rename(from, to); }
int unlink(const char* path) { return ::unlink(path); }
int unlinkat(int folder, const char* path, int flags) { return ::unlinkat(folder, path, flags); }
int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return ::linkat(fromFolder, from, toFolder, to, flags);
}
int mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int rmdir(const char* path) { return ::rmdir(path); }
int mkostemp(char* pattern, int flags) { return ::mkostemp(pattern, flags); }
char* mkdtemp(char* pattern) { return ::mkdtemp(pattern); }
int chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int fchown(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int futimens(int fd, const struct timespec* times) { return ::futimens(fd, times); }
int ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int fallocate(int fd, int mode, off_t at, off_t size) { return Fallocate(fd, mode, at, size); }
int syncFileRange(int fd, off_t at, off_t size, unsigned flags) {
  return SyncFileRange(fd, at, size, flags);
}
int fsync(int fd) { return ::fsync(fd); }
int flock(int fd, int operation) { return ::flock(fd, operation); }
int fcntl(int fd, int command, long argument) { return ::fcntl(fd, command, argument); }
int ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
int isatty(int fd) { return ::isatty(fd); }
int dup(int fd) { return ::dup(fd); }
int dup2(int fd, int to) { return ::dup2(fd, to); }
int pipe2(int* ends, int flags) { return ::pipe2(ends, flags); }
int poll(struct pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }
DIR* opendir(const char* path) { return ::opendir(path); }
DIR* fdopendir(int fd) { return ::fdopendir(fd); }
struct dirent* readdir(DIR* folder) {
  return ::readdir(folder);
}
int closedir(DIR* folder) { return ::closedir(folder); }
int kill(pid_t pid, int sig) { return ::kill(pid, sig); }
pid_t waitpid(pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); }
int startChild(pid_t* pid, const ChildStart& start) { return StartChildProcess(pid, start); }
int startFolderKeeper(pid_t* pid, const char* folder, int* pidPipe) {
  return StartFolderKeeper(pid, folder, pidPipe);
}
}  // namespace own

constexpr SystemCalls kSystemsOwn = {
#define VELM_SYSTEM_CALL_OWN(name, type) own::name,
    VELM_SYSTEM_CALLS(VELM_SYSTEM_CALL_OWN)
#undef VELM_SYSTEM_CALL_OWN
};

constexpr const char* kNames[] = {
#define VELM_SYSTEM_CALL_NAME(name, type) #name,
    VELM_SYSTEM_CALLS(VELM_SYSTEM_CALL_NAME)
#undef VELM_SYSTEM_CALL_NAME
};

SystemCalls table = kSystemsOwn;

}  // namespace

SystemCalls& Sys() { return table; }

const SystemCalls& SystemsOwnCalls() { return kSystemsOwn; }

void RestoreSystemCalls() { table = kSystemsOwn; }

std::span<const char* const> SystemCallNames() { return kNames; }

int FindSystemCall(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    if (name == kNames[i]) return static_cast<int>(i);
  return -1;
}

bool RestoreSystemCall(std::string_view name) {
#define VELM_SYSTEM_CALL_RESTORE(entry, type) \
  if (name == #entry) {                       \
    table.entry = kSystemsOwn.entry;          \
    return true;                              \
  }
  VELM_SYSTEM_CALLS(VELM_SYSTEM_CALL_RESTORE)
#undef VELM_SYSTEM_CALL_RESTORE
  return false;
}

}  // namespace velm::host
