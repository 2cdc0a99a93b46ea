// A disk file replaced only by a run that succeeds: the new bytes go to a
// temporary file in the destination's folder, which Commit renames over the
// destination. On Linux that file has no name until then (O_TMPFILE):
// Commit links it in place (a new name) or under a temporary name renamed
// over the destination at once, so that even a velm killed by SIGKILL
// leaves nothing behind. Where the file system cannot make such a file,
// it is a named file removed on failure and by a termination signal. Where that folder takes no new file, or the new file could
// not get the destination's owner, the temporary file is made in the
// temporary folder instead and Commit copies it over the destination,
// holding an exclusive lock on it (flock) for the copy, so that runs in
// parallel over one file leave one whole document.
// Abandon (and destruction, and a termination signal) removes the temporary
// file, so a failed run keeps the old destination as it was and never
// leaves half a document that looks whole.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "host/HostSignals.h"

namespace velm::host {

class AtomicReplacement {
 public:
  // True when `path` is a disk file to replace this way: a regular file, or
  // a name that does not exist yet. Devices, FIFOs, sockets and the files
  // under /dev and /proc are written in place.
  static bool Applies(const std::string& path);

  AtomicReplacement() = default;
  ~AtomicReplacement();
  AtomicReplacement(AtomicReplacement&& other) noexcept;
  AtomicReplacement& operator=(AtomicReplacement&& other) noexcept;
  AtomicReplacement(const AtomicReplacement&) = delete;
  AtomicReplacement& operator=(const AtomicReplacement&) = delete;

  // Creates the temporary file for the destination (a symbolic link is
  // followed: the file it names is replaced). Beside the destination it
  // gets the destination's owner, group and mode when that exists, else the
  // mode of a new file there; in the temporary folder it is private to the
  // user. Returns 0 or the errno value; EACCES when the destination exists
  // but may not be written.
  int Begin(const std::string& destination);
  // The document is copied over the destination at Commit (it is built in
  // the temporary folder), not renamed.
  bool copiedBack() const { return copyBack_; }

  bool active() const { return fd_ >= 0 || !temporary_.empty(); }
  int descriptor() const { return fd_; }
  // Where the bytes go until Commit; a program started to write the
  // document (by name) may be given this path (for a file without a name,
  // its entry in /proc/PID/fd, which opens the same file).
  const std::string& temporaryPath() const { return unnamed_ ? procPath_ : temporary_; }
  const std::string& destination() const { return destination_; }
  // Device and inode of the temporary file, to recognise it as an input.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // Told after each write to the descriptor: starts the disk's writing of
  // every full step of kWriteBehindStep bytes. ext4 writes a file renamed
  // over another out whole at the rename (its guard against an empty file
  // after a crash); waiting for that at the end of a large run costs more
  // than letting the disk take the document while it is being made. A
  // document for a new name is left to the system's own pace.
  void Wrote(std::size_t count);

  // Closes the descriptor (if still open) and renames the temporary file
  // over the destination, or copies it over the destination's bytes. The
  // copy first reserves the room the document needs (a full disk leaves the
  // old file as it was) and holds the termination signals until it is
  // done. Returns 0 or the errno value; the temporary file is removed.
  int Commit();
  // Closes the descriptor and removes the temporary file.
  void Abandon();

 private:
  int BeginInFolder(const std::string& folder, bool exists, const struct stat& old);
  // Opens the file without a name in `folder`: 0, or the errno of a
  // failure that is not the file system's lack of O_TMPFILE (ENOTSUP
  // then: the named scheme is used).
  int OpenUnnamed(const std::string& folder);
  int CopyOver();
  // Links the unnamed file in as the destination.
  int LinkInPlace();

  int fd_ = -1;
  bool copyBack_ = false;
  bool unnamed_ = false;  // O_TMPFILE: fd_ is the only way to the file
  std::string folder_;    // the folder an unnamed file is linked into
  std::string procPath_;  // /proc/PID/fd/N of the unnamed file
  std::string temporary_;
  std::string destination_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  PathRemovedOnSignal onSignal_;
  static constexpr off_t kWriteBehindStep = off_t{8} << 20;
  off_t written_ = 0;
  off_t sentToDisk_ = 0;
  bool writesBehind_ = false;  // the destination exists: it is renamed over
};

}  // namespace velm::host
