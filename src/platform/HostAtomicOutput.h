// A disk file replaced only by a run that succeeds: the new bytes go to a
// temporary file in the destination's folder, which Commit renames over the
// destination. Abandon (and destruction, and a termination signal) removes
// the temporary file, so a failed run keeps the old destination as it was
// and never leaves half a document that looks whole.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/HostSignals.h"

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
  // followed: the file it names is replaced). It gets the destination's
  // owner, group and mode when that exists, else the mode of a new file
  // there. Returns 0 or the errno value; EACCES when the destination exists
  // but may not be written. `inPlace` is set when the destination may be
  // written but not replaced (the folder takes no new file, or its owner or
  // group cannot be given to the new one): the caller then writes the
  // destination directly.
  int Begin(const std::string& destination, bool& inPlace);

  bool active() const { return fd_ >= 0 || !temporary_.empty(); }
  int descriptor() const { return fd_; }
  // Where the bytes go until Commit; a program started to write the
  // document (by name) may be given this path.
  const std::string& temporaryPath() const { return temporary_; }
  const std::string& destination() const { return destination_; }
  // Device and inode of the temporary file, to recognise it as an input.
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

  // Told after each write to the descriptor: starts the disk's writing of
  // every full step of kWriteBehindStep bytes. ext4 writes a file renamed
  // over another out whole at the rename (its guard against an empty file
  // after a crash); waiting for that at the end of a large run costs more
  // than letting the disk take the document while it is being made.
  void Wrote(std::size_t count);

  // Closes the descriptor (if still open) and renames the temporary file
  // over the destination. Returns 0 or the errno value; on failure the
  // temporary file is removed.
  int Commit();
  // Closes the descriptor and removes the temporary file.
  void Abandon();

 private:
  int fd_ = -1;
  std::string temporary_;
  std::string destination_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  PathRemovedOnSignal onSignal_;
  static constexpr off_t kWriteBehindStep = off_t{8} << 20;
  off_t written_ = 0;
  off_t sentToDisk_ = 0;
};

}  // namespace velm::host
