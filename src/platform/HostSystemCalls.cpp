/*
 * Fills one table of function pointers with the system's own calls and hands it out in two forms.
 * Callers go through Sys(), a writable copy, so an entry replaced there takes effect at the next
 * call; SystemsOwnCalls() gives the constant original to restore from. The writable copy has no
 * lock.
 */
#include "platform/HostSystemCalls.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace velm::host {
namespace {

// Elsewhere than on Linux this fails with EOPNOTSUPP, the same answer a Linux file system without
// the operation gives, so one fallback can serve both.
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

// The entries are matched to the struct's fields by position alone, so both must keep the same
// order; read and write, for example, could not be swapped unnoticed by type, but open and close
// wrappers must still move together.
constexpr SystemCalls kSystemsOwn = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, void* buffer, size_t count) { return ::read(fd, buffer, count); },
    [](int fd, const void* data, size_t count) { return ::write(fd, data, count); },
    [](int fd, void* buffer, size_t count, off_t at) { return ::pread(fd, buffer, count, at); },
    [](int fd, const void* data, size_t count, off_t at) { return ::pwrite(fd, data, count, at); },
    [](int fd, struct stat* st) { return ::fstat(fd, st); },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](const char* path) { return ::unlink(path); },
    [](char* pattern, int flags) { return ::mkostemp(pattern, flags); },
    [](int fd, off_t size) { return ::ftruncate(fd, size); },
    Fallocate,
    SyncFileRange,
    [](pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
       const posix_spawnattr_t* attributes, char* const argv[],
       char* const envp[]) { return ::posix_spawn(pid, path, actions, attributes, argv, envp); },
};

SystemCalls table = kSystemsOwn;

}  // namespace

SystemCalls& Sys() { return table; }

const SystemCalls& SystemsOwnCalls() { return kSystemsOwn; }

}  // namespace velm::host
