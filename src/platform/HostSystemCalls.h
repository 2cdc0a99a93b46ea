// The system calls of the host's file, output and child-process paths,
// reached through one table instead of directly, so that a test can put a
// fault where the system would: EINTR and EAGAIN, a short write, ENOSPC at
// a given byte, a failed rename or start of a child. The real binary never changes
// the table; each entry is the system's own call.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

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

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* data, size_t count);
  ssize_t (*pread)(int fd, void* buffer, size_t count, off_t at);
  ssize_t (*pwrite)(int fd, const void* data, size_t count, off_t at);
  int (*fstat)(int fd, struct stat* st);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkostemp)(char* pattern, int flags);
  int (*ftruncate)(int fd, off_t size);
  int (*fallocate)(int fd, int mode, off_t at, off_t size);
  int (*syncFileRange)(int fd, off_t at, off_t size, unsigned flags);
  int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*startChild)(pid_t* pid, const ChildStart& start);
  int (*startFolderKeeper)(pid_t* pid, const char* folder, int* pidPipe);
};

// The table in use.
SystemCalls& Sys();
// The system's own calls, for a test to put back or to call on.
const SystemCalls& SystemsOwnCalls();

}  // namespace velm::host
