// The system calls of the host's file, output and child-process paths,
// reached through one table instead of directly, so that a test can put a
// fault where the system would: EINTR and EAGAIN, a short write, ENOSPC at
// a given byte, a failed rename or spawn. The real binary never changes
// the table; each entry is the system's own call.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace velm::host {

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
  int (*posixSpawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
};

// The table in use.
SystemCalls& Sys();
// The system's own calls, for a test to put back or to call on.
const SystemCalls& SystemsOwnCalls();

}  // namespace velm::host
