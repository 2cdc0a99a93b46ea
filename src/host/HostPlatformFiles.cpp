// Files and devices of the host platform: DOS device names, standard output, failures as the system
// says them, critical errors of printer ports, and the copy-and-rename through which the running
// executable is patched.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/HostChildProcess.h"
#include "host/HostInputSpool.h"
#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

namespace velm {

std::string host::DosDeviceForm(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

namespace {

constexpr std::size_t kCopyBlock = 64 * 1024;

PlatformError BadHandle() { return PlatformError::System(EBADF); }

struct DosDevice {
  const char* name;
  const char* hostPath;
  bool printer;
};

constexpr DosDevice kDosDevices[] = {
    {"NUL", "/dev/null", false},  {"PRN", "/dev/lp0", true},    {"LPT1", "/dev/lp0", true},
    {"LPT2", "/dev/lp1", true},   {"LPT3", "/dev/lp2", true},   {"AUX", "/dev/ttyS0", true},
    {"COM1", "/dev/ttyS0", true}, {"COM2", "/dev/ttyS1", true}, {"COM3", "/dev/ttyS2", true},
    {"COM4", "/dev/ttyS3", true},
};

const DosDevice* FindDosDevice(const std::string& upper) {
  for (const DosDevice& d : kDosDevices)
    if (upper == d.name) return &d;
  return nullptr;
}

}  // namespace

bool host::WaitUntilReady(int fd, short events) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = host::Sys().poll(&p, 1, -1);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}

bool host::WriteAll(int fd, const uint8_t* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = host::Sys().write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitUntilReady(fd, POLLOUT)) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

using host::RealPath;
using host::WaitUntilReady;
using host::WriteAll;

void SetDeviceName(char (&out)[8], std::string_view name) {
  for (std::size_t i = 0; i < 8; ++i) out[i] = i < name.size() ? name[i] : ' ';
}

// An output that takes every write at once, as a printer does: a printer
// or serial port, a terminal, any character device but the null device.
// Pipes, FIFOs and sockets are read by a program, which wants blocks, and
// /dev/null wants nothing: they are files.
bool TakesWritesAtOnce(const struct stat& st, bool printer) {
  if (printer) return true;
  if (!S_ISCHR(st.st_mode)) return false;
  struct stat null;
  return host::Sys().stat("/dev/null", &null) != 0 || null.st_rdev != st.st_rdev;
}

// Copies everything that can still be read from `from` into `to`.
PlatformError CopyStream(int from, int to) {
  std::vector<uint8_t> block(kCopyBlock);
  for (;;) {
    ssize_t n = host::Sys().read(from, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && WaitUntilReady(from, POLLIN)) continue;
    if (n < 0) return PlatformError::System(errno, false);
    if (n == 0) return {};
    if (!WriteAll(to, block.data(), static_cast<std::size_t>(n)))
      return PlatformError::System(errno, true);
  }
}

int ApplyModificationTime(int fd, const timespec& modified) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = modified;
  return host::Sys().futimens(fd, times);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return host::NormalisePath(path, "");
  char cwd[PATH_MAX];
  if (host::Sys().getcwd(cwd, sizeof cwd) == nullptr) return path;
  return host::NormalisePath(path, cwd);
}

}  // namespace

std::string host::RealPath(const std::string& path) {
  char* resolved = host::Sys().realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string out(resolved);
  free(resolved);
  return out;
}

HostPlatform::OpenFile* HostPlatform::Find(FileHandle handle) {
  if (handle < 0 || static_cast<std::size_t>(handle) >= files_.size()) return nullptr;
  OpenFile& f = files_[static_cast<std::size_t>(handle)];
  return f.inUse ? &f : nullptr;
}

FileHandle HostPlatform::AddOpenFile(OpenFile file) {
  file.inUse = true;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i].inUse) {
      files_[i] = std::move(file);
      return static_cast<FileHandle>(i);
    }
  }
  files_.push_back(std::move(file));
  return static_cast<FileHandle>(files_.size() - 1);
}

void HostPlatform::RecordOpenTime(OpenFile& file, const struct stat* known) {
  struct stat st;
  if (known != nullptr)
    st = *known;
  else if (host::Sys().fstat(file.fd, &st) != 0)
    return;
  file.openTime = st.st_mtim;
  file.openPacked = host::PackHostTime(st.st_mtime);
}

PlatformError HostPlatform::ErrorForPath(int err, const std::string& path) {
  PlatformError failure = PlatformError::System(err);
  if (err == ENOENT) {
    // DOS tells a missing directory on the way from a missing file.
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    struct stat st;
    if (host::Sys().stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      failure.kind = FailureKind::kPathNotFound;
  }
  return failure;
}

bool HostPlatform::IsPrinterPath(const std::string& path) {
  static constexpr std::string_view kPrinterPrefixes[] = {"/dev/lp", "/dev/usb/lp", "/dev/ttyS"};
  std::string candidates[] = {AbsolutePath(path), RealPath(path)};
  for (const std::string& c : candidates) {
    if (c.empty()) continue;
    for (std::string_view prefix : kPrinterPrefixes)
      if (c.compare(0, prefix.size(), prefix) == 0) return true;
    for (const std::string& p : printerPaths_)
      if (c == AbsolutePath(p)) return true;
  }
  return false;
}

bool HostPlatform::IsOwnExecutable(const std::string& path) {
  if (ownExecutable_.empty()) return false;
  struct stat a, b;
  if (host::Sys().stat(path.c_str(), &a) != 0 || host::Sys().stat(ownExecutable_.c_str(), &b) != 0)
    return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

namespace {

// The standard streams by name: empty, "-" (the Unix name: read, standard
// input; written, standard output), CON, and STDIN for reading.
bool NamesStandardStream(std::string_view name, const std::string& dosName, OpenMode mode) {
  return name.empty() || name == "-" || dosName == "CON" ||
         (dosName == "STDIN" && mode == OpenMode::kRead);
}

}  // namespace

PlatformError HostPlatform::Open(std::string_view name, OpenMode mode, FileHandle& handle) {
  handle = kNoHandle;
  std::string dosName = host::DosDeviceForm(name);
  if (NamesStandardStream(name, dosName, mode))
    return mode == OpenMode::kRead ? OpenStandardInput(handle) : OpenStandardOutput(handle);
  if (const DosDevice* device = FindDosDevice(dosName))
    return OpenPath(device->hostPath, mode, true, device->name, handle);
  std::string path(name);
  if (mode == OpenMode::kReadWrite && IsOwnExecutable(path)) return OpenClone(path, handle);
  return OpenPath(path, mode, false, {}, handle);
}

PlatformError HostPlatform::OpenStandardOutput(FileHandle& handle) {
  // Held on /dev/null, a closed standard output would swallow the document.
  if (standardClosed_[STDOUT_FILENO]) {
    PlatformError closed = BadHandle();
    closed.path = "standard output";
    closed.stated = true;
    return closed;
  }
  OpenFile file;
  file.fd = host::Sys().fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (file.fd < 0) return PlatformError::System(errno);
  struct stat st;
  const bool known = host::Sys().fstat(file.fd, &st) == 0;
  file.characterDevice = known && TakesWritesAtOnce(st, false);
#if defined(F_SETPIPE_SZ)
  // A pipe that holds a whole output block takes it in one write, without
  // waiting for the reader in between; a refusal keeps the pipe as it is.
  if (known && S_ISFIFO(st.st_mode))
    (void)host::Sys().fcntl(file.fd, F_SETPIPE_SZ, host::kOutputPipeSize);
#endif
  RecordOpenTime(file);
  handle = AddOpenFile(std::move(file));
  return {};
}

PlatformError HostPlatform::OpenPath(const std::string& path, OpenMode mode, bool dosDevice,
                                     std::string_view dosName, FileHandle& handle) {
  // Only a write can meet a printer's faults: an input is never looked up.
  bool printer = dosDevice ? FindDosDevice(std::string(dosName))->printer
                           : mode != OpenMode::kRead && IsPrinterPath(path);
  if (mode == OpenMode::kCreate && !dosDevice && !printer &&
      host::AtomicReplacement::Applies(path)) {
    // A disk file is written beside its destination and replaces it only
    // when the run succeeds.
    OpenFile file;
    const int err = file.replacement.Begin(path);
    if (err != 0) return ErrorForPath(err, path);
    file.fd = file.replacement.descriptor();
    RecordOpenTime(file);
    handle = AddOpenFile(std::move(file));
    return {};
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      break;
    case OpenMode::kCreate:
      // A device is opened, never created: a missing /dev/lp0 fails to open
      // instead of turning into a file.
      flags |= O_WRONLY | (dosDevice || printer ? 0 : O_CREAT | O_TRUNC);
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  int fd;
  do {
    fd = host::Sys().open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Every file says why it cannot be opened; a DOS name says which host
    // path it stands for.
    PlatformError failed = ErrorForPath(errno, path);
    if (dosDevice) failed.path = path;
    return failed;
  }

  struct stat st;
  if (host::Sys().fstat(fd, &st) != 0) {
    const int err = errno;
    host::Sys().close(fd);
    return PlatformError::System(err);
  }
  if (S_ISDIR(st.st_mode)) {
    host::Sys().close(fd);
    return PlatformError::System(EISDIR);
  }
  OpenFile file;
  file.fd = fd;
  file.characterDevice = mode == OpenMode::kCreate
                             ? TakesWritesAtOnce(st, printer)
                             : S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  if (mode == OpenMode::kRead) {
    // `<(cmd)`, /dev/zero and /proc files are read like files: their bytes
    // are kept, within what the temporary folder can hold.
    PlatformError err = KeepReadable(fd, false, file, &st);
    if (err) return err;
  }
  file.printer = printer;
  if (dosDevice) {
    SetDeviceName(file.deviceName, dosName);
  } else if (printer) {
    std::size_t slash = path.rfind('/');
    SetDeviceName(file.deviceName,
                  std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1));
  }
  // The status read at open, where the file read is the file opened.
  RecordOpenTime(file, file.fd == fd ? &st : nullptr);
  handle = AddOpenFile(std::move(file));
  return {};
}

// Linux refuses writes to a running executable: the bytes go to a private
// copy in the same folder, which Close renames over the original.
PlatformError HostPlatform::OpenClone(const std::string& path, FileHandle& handle) {
  std::string target = RealPath(path);
  if (target.empty()) return ErrorForPath(errno, path);
  struct stat st;
  if (host::Sys().stat(target.c_str(), &st) != 0) return ErrorForPath(errno, target);
  if (!S_ISREG(st.st_mode)) return PlatformError::System(EACCES);
  // A read-only file is not opened for writing, as on DOS.
  if ((st.st_mode & S_IWUSR) == 0) return PlatformError::System(EACCES);
  if (host::Sys().access(target.c_str(), W_OK) != 0 && errno != ETXTBSY)
    return PlatformError::System(errno);

  int source = host::Sys().open(target.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (source < 0) return PlatformError::System(errno);
  std::string copyPath = target.substr(0, target.rfind('/') + 1) + ".velm-clone-XXXXXX";
  host::PathRemovedOnSignal copyOnSignal;
  int fd;
  {
    host::TerminationSignalsHeld held;
    fd = host::Sys().mkostemp(copyPath.data(), O_CLOEXEC);
    if (fd >= 0) copyOnSignal = host::PathRemovedOnSignal(copyPath);
  }
  if (fd < 0) {
    const int err = errno;
    host::Sys().close(source);
    return PlatformError::System(err, true);
  }
  PlatformError error = CopyStream(source, fd);
  host::Sys().close(source);
  if (!error) {
    // The copy replaces the binary: it must keep its owner and group, or a
    // group member cloning a shared binary would make it theirs. Where that
    // is not permitted the clone fails and the binary stays as it is.
    struct stat copy;
    if (host::Sys().fstat(fd, &copy) != 0)
      error = PlatformError::System(errno);
    else if ((copy.st_uid != st.st_uid || copy.st_gid != st.st_gid) &&
             host::Sys().fchown(fd, st.st_uid, st.st_gid) != 0)
      error = PlatformError::System(errno);
    if (!error && host::Sys().fchmod(fd, st.st_mode & 07777) != 0)
      error = PlatformError::System(errno);
  }
  timespec times[2] = {st.st_atim, st.st_mtim};
  if (!error && host::Sys().futimens(fd, times) != 0) error = PlatformError::System(errno);
  if (!error && host::Sys().lseek(fd, 0, SEEK_SET) < 0) error = PlatformError::System(errno);
  if (error) {
    host::Sys().close(fd);
    host::Sys().unlink(copyPath.c_str());
    return error;
  }
  OpenFile file;
  file.fd = fd;
  file.clone = true;
  file.clonePath = std::move(copyPath);
  file.cloneOnSignal = std::move(copyOnSignal);
  file.targetPath = std::move(target);
  file.openTime = st.st_mtim;
  file.openPacked = host::PackHostTime(st.st_mtime);
  handle = AddOpenFile(std::move(file));
  return {};
}

PlatformError HostPlatform::CloseClone(OpenFile& file) {
  PlatformError error;
  // The original's mode as it is now (the caller may have changed it while
  // the copy was open), its modification time as set or as it was.
  struct stat st;
  if (host::Sys().stat(file.targetPath.c_str(), &st) == 0 &&
      host::Sys().fchmod(file.fd, st.st_mode & 07777) != 0)
    error = PlatformError::System(errno);
  if (!error && host::Sys().fsync(file.fd) != 0) error = PlatformError::System(errno, true);
  if (!error &&
      ApplyModificationTime(file.fd, file.timePending ? file.pendingTime : file.openTime) != 0)
    error = PlatformError::System(errno);
  if (host::Sys().close(file.fd) != 0 && !error) error = PlatformError::System(errno, true);
  if (!error && host::Sys().rename(file.clonePath.c_str(), file.targetPath.c_str()) != 0)
    error = PlatformError::System(errno, true);
  if (error) host::Sys().unlink(file.clonePath.c_str());
  file.cloneOnSignal.Release();
  return error;
}

PlatformError HostPlatform::Close(FileHandle handle) {
  OpenFile* found = Find(handle);
  if (found == nullptr) return BadHandle();
  OpenFile file = std::move(*found);
  *found = OpenFile{};
  if (file.clone) return CloseClone(file);
  if (file.spooler) {
    if (PlatformError refused = file.spooler->EndJob()) return SpoolerError(std::move(refused));
    delivered_ = file.spooler->Delivery();
    return {};
  }
  const PlatformError err = CloseWritten(file);
  if (!err) delivered_ = std::move(file.delivery);
  return err;
}

PlatformError HostPlatform::CloseWritten(OpenFile& file) {
  if (file.pdf) {
    if (PlatformError failed = file.pdf->Finish()) {
      // A failed conversion keeps the old PDF.
      if (file.replacement.active()) file.replacement.Abandon();
      return failed;
    }
    if (!file.replacement.active()) return {};
  }
  // Writes since SetFileTime moved the time again: set it once more.
  if (file.timePending) ApplyModificationTime(file.fd, file.pendingTime);
  if (file.replacement.active()) {
    const int err = file.replacement.Commit();
    if (err != 0) return PlatformError::System(err, true);
    return {};
  }
  if (host::Sys().close(file.fd) != 0 && errno != EINTR) return PlatformError::System(errno, true);
  return {};
}

void HostPlatform::SetCriticalErrorHandler(CriticalErrorHandlerFn handler) {
  criticalHandler_ = std::move(handler);
}

ExtendedError HostPlatform::GetExtendedError() { return {}; }

void HostPlatform::SetSpoolProgress(SpoolProgressFn progress) {
  spoolProgress_ = std::move(progress);
}

bool HostPlatform::StatNamed(std::string_view name, OpenMode mode, struct stat& st) {
  // A file the last search found, or the output already looked at: known.
  const auto known = statusByName_.find(std::string(name));
  if (known != statusByName_.end()) {
    st = known->second.Status();
    return true;
  }
  std::string dosName = host::DosDeviceForm(name);
  if (NamesStandardStream(name, dosName, mode)) {
    const int fd = mode == OpenMode::kRead ? STDIN_FILENO : STDOUT_FILENO;
    return !standardClosed_[fd] && host::Sys().fstat(fd, &st) == 0;
  }
  if (FindDosDevice(dosName) != nullptr) return false;
  std::string path(name);
  if (host::Sys().stat(path.c_str(), &st) != 0) return false;
  // An input looked at before the run is looked at again by its search.
  if (mode == OpenMode::kRead && S_ISREG(st.st_mode))
    namedStatus_[std::move(path)] = KeptStatus::Of(st);
  return true;
}

void HostPlatform::RememberStatus(std::string name, const struct stat& st) {
  statusByName_[std::move(name)] = KeptStatus::Of(st);
}

bool HostPlatform::IsOutputFile(std::string_view output, std::string_view input) {
  struct stat in, out;
  if (!StatNamed(input, OpenMode::kRead, in) || !S_ISREG(in.st_mode)) return false;
  // The output file stays where it is for the whole run (a new one only
  // replaces it at the end): looked at once.
  if (outputLookedAt_ != output) {
    outputLookedAt_.assign(output);
    outputStatus_ = StatNamed(output, OpenMode::kCreate, outputStatusValue_);
  }
  out = outputStatusValue_;
  if (outputStatus_ && S_ISREG(out.st_mode) && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
    return true;
  // The document being written, beside the file it will replace.
  for (const OpenFile& f : files_) {
    if (f.inUse && f.replacement.active() && f.replacement.device() == in.st_dev &&
        f.replacement.inode() == in.st_ino)
      return true;
  }
  return false;
}

PlatformError HostPlatform::CloseUnfinished(FileHandle handle) {
  OpenFile* found = Find(handle);
  if (found == nullptr) return BadHandle();
  // Ghostscript stops before its file goes: it finishes no PDF.
  if (found->pdf) found->pdf->Stop();
  if (found->spooler) {
    // A print job is whole or not at all: what was composed before the run
    // failed never reaches the spooler.
    found->spooler->Withdraw();
  } else if (found->replacement.active()) {
    found->replacement.Abandon();
  } else if (found->clone) {
    // The executable stays as it was.
    host::Sys().close(found->fd);
    host::Sys().unlink(found->clonePath.c_str());
  } else if (!found->pdf) {
    return Close(handle);
  }
  *found = OpenFile{};
  return {};
}

PlatformError HostPlatform::Read(FileHandle handle, uint8_t* buffer, std::size_t count,
                                 std::size_t& delivered) {
  delivered = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return BadHandle();
  ssize_t n;
  do {
    n = host::Sys().read(f->fd, buffer, count);
  } while (n < 0 && (errno == EINTR || (errno == EAGAIN && WaitUntilReady(f->fd, POLLIN))));
  if (n < 0) return PlatformError::System(errno, false);
  delivered = static_cast<std::size_t>(n);
  return {};
}

PlatformError HostPlatform::Write(FileHandle handle, const uint8_t* data, std::size_t count,
                                  std::size_t& written) {
  written = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return BadHandle();
  if (f->spooler) {
    if (PlatformError failed = f->spooler->Write(data, count))
      return SpoolerError(std::move(failed));
    written = count;
    return {};
  }
  if (f->pdf) {
    if (PlatformError failed = f->pdf->Write(data, count)) return failed;
    written = count;
    return {};
  }
  while (written < count) {
    ssize_t n = host::Sys().write(f->fd, data + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      if (f->replacement.active()) f->replacement.Wrote(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return {};  // nothing taken and no error: a short write
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN && !f->printer && WaitUntilReady(f->fd, POLLOUT)) continue;
    int criticalCode = -1;
    if (f->printer) {
      if (err == EIO || err == EAGAIN || err == EBUSY || err == ENXIO) criticalCode = 2;
      if (err == ENOSPC) criticalCode = 9;  // the printer driver's "out of paper"
    }
    if (criticalCode < 0 || !criticalHandler_) {
      // The reader of a pipe went away (EPIPE): not a fault of the
      // document; the kind tells it.
      PlatformError failed = PlatformError::System(err, true);
      // A document built in the temporary folder to be copied over the
      // output filled that folder, not the output's disk.
      if (f->replacement.copiedBack() && host::FullError(err))
        failed.reason = "temporary folder " + host::TemporaryFolder() + " is full";
      return failed;
    }
    CriticalErrorInfo info;
    info.code = criticalCode;
    info.characterDevice = true;
    std::memcpy(info.deviceName, f->deviceName, sizeof info.deviceName);
    // The handler may end the run by throwing; nothing here needs undoing.
    CriticalErrorHandlerFn handler = criticalHandler_;
    CriticalAnswer answer = handler(info);
    f = Find(handle);
    if (f == nullptr) return BadHandle();
    if (answer == CriticalAnswer::kIgnore) {
      written = count;
      return {};
    }
    if (answer == CriticalAnswer::kFail) {
      PlatformError failed = PlatformError::System(err, true);
      failed.kind = FailureKind::kCriticalFail;
      return failed;
    }
  }
  return {};
}

PlatformError HostPlatform::Seek(FileHandle handle, int64_t offset) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return BadHandle();
  if (host::Sys().lseek(f->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return PlatformError::System(errno);
  return {};
}

PlatformError HostPlatform::FileSize(FileHandle handle, int64_t& size) {
  size = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return BadHandle();
  if (f->knownSize >= 0) {
    size = f->knownSize;
    return {};
  }
  struct stat st;
  if (host::Sys().fstat(f->fd, &st) != 0) return PlatformError::System(errno);
  if (S_ISREG(st.st_mode)) size = st.st_size;
  return {};
}

bool HostPlatform::IsCharacterDevice(FileHandle handle) {
  OpenFile* f = Find(handle);
  return f != nullptr && f->characterDevice;
}

PlatformError HostPlatform::GetFileTime(FileHandle handle, uint32_t& packed) {
  packed = 0;
  OpenFile* f = Find(handle);
  if (f == nullptr) return BadHandle();
  struct stat st;
  if (host::Sys().fstat(f->fd, &st) != 0) return PlatformError::System(errno);
  packed = host::PackHostTime(st.st_mtime);
  return {};
}

PlatformError HostPlatform::SetFileTime(FileHandle handle, uint32_t packed) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return BadHandle();
  if (f->characterDevice) return {};  // devices keep no date
  timespec when{};
  if (packed == f->openPacked) {
    when = f->openTime;  // the time read at open, to the nanosecond
  } else {
    DateTime dt = UnpackDosDateTime(packed);
    tm parts{};
    parts.tm_year = dt.year - 1900;
    parts.tm_mon = dt.month - 1;
    parts.tm_mday = dt.day;
    parts.tm_hour = dt.hour;
    parts.tm_min = dt.minute;
    parts.tm_sec = dt.second;
    parts.tm_isdst = -1;
    time_t seconds = mktime(&parts);
    if (seconds == static_cast<time_t>(-1)) return PlatformError::System(EINVAL);
    when.tv_sec = seconds;
  }
  f->pendingTime = when;
  f->timePending = true;
  if (f->clone) return {};  // the copy gets its time when it replaces the original
  if (ApplyModificationTime(f->fd, when) != 0) return PlatformError::System(errno);
  return {};
}

PlatformError HostPlatform::GetAttributes(std::string_view name, uint8_t& attributes) {
  attributes = 0;
  std::string dosName = host::DosDeviceForm(name);
  if (name.empty() || name == "-" || dosName == "CON" || dosName == "STDIN") return {};
  std::string path(name);
  if (const DosDevice* device = FindDosDevice(dosName)) path = device->hostPath;
  struct stat st;
  if (host::Sys().stat(path.c_str(), &st) != 0) return ErrorForPath(errno, path);
  if (S_ISCHR(st.st_mode)) return {};
  attributes = host::AttributesOfMode(st.st_mode);
  return {};
}

PlatformError HostPlatform::SetAttributes(std::string_view name, uint8_t attributes) {
  std::string dosName = host::DosDeviceForm(name);
  if (name.empty() || name == "-" || dosName == "CON" || dosName == "STDIN" ||
      FindDosDevice(dosName) != nullptr)
    return {};  // devices have no attributes to change
  std::string path(name);
  struct stat st;
  if (host::Sys().stat(path.c_str(), &st) != 0) return ErrorForPath(errno, path);
  mode_t mode = st.st_mode & 07777;
  mode_t wanted = (attributes & attr::kReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  if (wanted != mode && host::Sys().chmod(path.c_str(), wanted) != 0)
    return PlatformError::System(errno);
  return {};
}

}  // namespace velm
