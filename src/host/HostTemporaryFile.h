// Anonymous temporary files of the host: no name in any folder, so nothing
// is left behind however the run ends.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace velm::host {

// A new, empty file opened for reading and writing in TMPDIR (else /tmp),
// without a name. The descriptor, or -1 with errno set. `folder`, when
// given, is set to the folder used (the first one tried on failure), for
// messages.
int OpenAnonymousTemporaryFile(std::string* folder = nullptr);

// The temporary folder: TMPDIR, else /tmp.
std::string TemporaryFolder();

// A new private folder in the temporary folder for a child's own files,
// "velm-PID-XXXXXX" (PID: this process's). The child gets it as its TMPDIR
// and it is removed with what it holds when the child has ended, or by the
// signal that ends velm, and by its keeper when velm is killed by SIGKILL
// (see StartFolderKeeper). One left even so (no keeper could be started)
// is removed by a later run: every call first removes such folders of the
// user's whose velm is no longer running. Empty when it cannot be made
// (errno set).
std::string MakeChildTemporaryFolder();

// What may fill the temporary folder (a copied input, a converted file, a
// print job) stops while its file system still has 5 % of its size or
// 1 GiB free, whichever is smaller. `allowance` is set to the bytes that may
// still be written to the file system of `fd` before only that reserve is
// left (negative when it is below that already). False when the system
// does not tell: the writing then runs until the disk is full.
bool TemporaryFolderAllowance(int fd, int64_t& allowance);

// A failure that means the file system is full.
inline bool FullError(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG; }

}  // namespace velm::host
