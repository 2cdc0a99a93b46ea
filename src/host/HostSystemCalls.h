// The system calls of the host's file, output and child-process paths,
// reached through one table instead of directly, so that a test can put a
// fault where the system would: EINTR and EAGAIN, a short write, ENOSPC at
// a given byte, a failed rename or start of a child. The real binary never changes
// the table; each entry is the system's own call.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace velm::host {

// What a child process is started with. Each standard descriptor is one of
// the parent's, or -1 for /dev/null.
struct ChildStart {
  const char* path = nullptr;  // the file to execute
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // The most bytes the child may write into one file (RLIMIT_FSIZE, with
  // SIGXFSZ ignored so that a write beyond fails with EFBIG); -1: the
  // parent's limit.
  int64_t outputLimit = -1;
  // Not ended with the parent: a spooler handed a complete job finishes
  // handing it over even when velm is killed (a spooler killed mid-transfer
  // leaves an empty or cut-off job queued).
  bool outlivesParent = false;
};

// Starts the child: a process group of its own, the signals the parent
// catches or ignores for itself back at their defaults, nothing blocked,
// and on Linux ended by SIGKILL when the parent ends, however the parent
// ends (unless `outlivesParent`). 0 and the pid, or the errno of the
// failure (ENOENT when the file cannot be executed).
int StartChildProcess(pid_t* pid, const ChildStart& start);

// Starts the keeper of a child's private folder: a process of velm's own
// (no program) that waits, holding no descriptor but its pipe, for velm to
// end; then, once the child whose pid velm wrote into `*pidPipe` has ended
// too, it removes the folder with what it holds. So a velm ended by
// SIGKILL leaves no folder either. On a normal end velm removes the folder
// itself and ends the keeper (SIGKILL). 0 and the keeper's pid, or the
// errno of the failure; ENOSYS where the system cannot tell a process that
// its parent ended.
int StartFolderKeeper(pid_t* pid, const char* folder, int* pidPipe);

// Every entry of the table, in its order: its name and its type. A call of
// the system made anywhere in the host layer goes through one of these.
// They stay direct, deliberately:
// - the child's side of a start between fork and exec and the keeper of a
//   private folder (HostSystemCalls.cpp): async-signal-safe code that is
//   the table's own implementation of startChild and startFolderKeeper;
// - what a signal handler does (HostSignals.cpp: writing its note, ending
//   children, removing files and folders): no injected fault may run in a
//   handler, and these are the last resort of a run already ending;
// - pure queries with no failure worth putting in: getpid, getppid,
//   getuid, geteuid, getrlimit, sysconf, the time functions, getenv;
// - setting up signals (sigaction, sigprocmask, sigwait, signal) and the
//   terminal's mode (tcgetattr, tcsetattr, restored on every way out);
// - dlopen/dlsym of the libraries loaded when needed (a failure there is
//   the library's absence, which the tests make by other means).
#define VELM_SYSTEM_CALLS(X)                                                                \
  X(open, int(const char* path, int flags, mode_t mode))                                    \
  X(openat, int(int folder, const char* path, int flags, mode_t mode))                      \
  X(close, int(int fd))                                                                     \
  X(read, ssize_t(int fd, void* buffer, size_t count))                                      \
  X(write, ssize_t(int fd, const void* data, size_t count))                                 \
  X(pread, ssize_t(int fd, void* buffer, size_t count, off_t at))                           \
  X(pwrite, ssize_t(int fd, const void* data, size_t count, off_t at))                      \
  X(lseek, off_t(int fd, off_t at, int whence))                                             \
  X(fstat, int(int fd, struct stat* st))                                                    \
  X(stat, int(const char* path, struct stat* st))                                           \
  X(lstat, int(const char* path, struct stat* st))                                          \
  X(fstatvfs, int(int fd, struct statvfs* st))                                              \
  X(access, int(const char* path, int mode))                                                \
  X(readlink, ssize_t(const char* path, char* buffer, size_t size))                         \
  X(realpath, char*(const char* path, char* resolved))                                      \
  X(getcwd, char*(char* buffer, size_t size))                                               \
  X(rename, int(const char* from, const char* to))                                          \
  X(unlink, int(const char* path))                                                          \
  X(unlinkat, int(int folder, const char* path, int flags))                                 \
  X(linkat, int(int fromFolder, const char* from, int toFolder, const char* to, int flags)) \
  X(mkdir, int(const char* path, mode_t mode))                                              \
  X(rmdir, int(const char* path))                                                           \
  X(mkostemp, int(char* pattern, int flags))                                                \
  X(mkdtemp, char*(char* pattern))                                                          \
  X(chmod, int(const char* path, mode_t mode))                                              \
  X(fchmod, int(int fd, mode_t mode))                                                       \
  X(fchown, int(int fd, uid_t owner, gid_t group))                                          \
  X(futimens, int(int fd, const struct timespec* times))                                    \
  X(ftruncate, int(int fd, off_t size))                                                     \
  X(fallocate, int(int fd, int mode, off_t at, off_t size))                                 \
  X(syncFileRange, int(int fd, off_t at, off_t size, unsigned flags))                       \
  X(fsync, int(int fd))                                                                     \
  X(flock, int(int fd, int operation))                                                      \
  X(fcntl, int(int fd, int command, long argument))                                         \
  X(ioctl, int(int fd, unsigned long request, void* argument))                              \
  X(isatty, int(int fd))                                                                    \
  X(dup, int(int fd))                                                                       \
  X(dup2, int(int fd, int to))                                                              \
  X(pipe2, int(int* ends, int flags))                                                       \
  X(poll, int(struct pollfd * fds, nfds_t count, int timeoutMs))                            \
  X(opendir, DIR*(const char* path))                                                        \
  X(fdopendir, DIR*(int fd))                                                                \
  X(readdir, struct dirent*(DIR * folder))                                                  \
  X(closedir, int(DIR * folder))                                                            \
  X(kill, int(pid_t pid, int sig))                                                          \
  X(waitpid, pid_t(pid_t pid, int* status, int options))                                    \
  X(startChild, int(pid_t * pid, const ChildStart& start))                                  \
  X(startFolderKeeper, int(pid_t * pid, const char* folder, int* pidPipe))

// Each entry fails as the system's call does: -1 (or a null pointer) with
// errno set; isatty with 0; startChild and startFolderKeeper return the
// errno value itself.
template <typename F>
using SystemCall = F*;

struct SystemCalls {
#define VELM_SYSTEM_CALL_MEMBER(name, type) SystemCall<type> name;
  VELM_SYSTEM_CALLS(VELM_SYSTEM_CALL_MEMBER)
#undef VELM_SYSTEM_CALL_MEMBER
};

// The table in use.
SystemCalls& Sys();
// The system's own calls, for a test to call on.
const SystemCalls& SystemsOwnCalls();
// Puts every entry back to the system's own call: the one place a test
// undoes what it put in.
void RestoreSystemCalls();
// The names of the entries, in the table's order.
std::span<const char* const> SystemCallNames();
// The position of the entry of that name in SystemCallNames(), or -1.
int FindSystemCall(std::string_view name);
// Puts the entry of that name back to the system's own call; false when
// there is none.
bool RestoreSystemCall(std::string_view name);

}  // namespace velm::host
