// Files, devices and directories: opening, reading, writing and positioning
// files, their sizes, attributes and times, names expanded and searched,
// and the critical errors a failing device or drive raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/PlatformError.h"

namespace velm {

// DOS file attribute bits.
namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kAll = 0x3F;
}  // namespace attr

struct DirEntry {
  DirEntry() = default;
  DirEntry(std::string entryName, uint8_t entryAttributes, uint32_t packed)
      : name(std::move(entryName)), attributes(entryAttributes), packedTime(packed) {}
  std::string name;  // name with extension, no directory
  uint8_t attributes = 0;
  uint32_t packedTime = 0;
  // The modification time to the second and in any year, where the
  // platform knows more than the packed form (the host).
  bool exactTime = false;
  DateTime modified;
};

// An entry's date and time: exact where known, else from the packed form.
inline DateTime EntryDateTime(const DirEntry& e) {
  return e.exactTime ? e.modified : UnpackDosDateTime(e.packedTime);
}

// A full path split into its parts: directory with drive and trailing
// separator, name without extension, extension with its dot.
struct PathParts {
  std::string directory;
  std::string name;
  std::string extension;
};

enum class OpenMode { kRead, kCreate, kReadWrite };

using FileHandle = int;
constexpr FileHandle kNoHandle = -1;

// What DOS hands the critical-error handler.
struct CriticalErrorInfo {
  int code = 0;   // DOS critical-error code 0..15 (or more)
  int drive = 0;  // 0 = A
  bool characterDevice = false;
  char deviceName[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

// What DOS tells of the error behind a critical error: its kind, and its
// code and class as DOS numbers them.
struct ExtendedError {
  FailureKind kind = FailureKind::kNone;
  int code = 0;
  int errorClass = 0;
};

enum class CriticalAnswer { kIgnore, kRetry, kFail };

using CriticalErrorHandlerFn = std::function<CriticalAnswer(const CriticalErrorInfo&)>;

// Told the bytes kept so far while an input is copied at its open.
using SpoolProgressFn = std::function<void(int64_t bytes)>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- Critical errors ------------------------------------------------
  // Installed once at start-up; the platform calls it from inside a failing
  // file or device operation. The handler may throw to end the run.
  virtual void SetCriticalErrorHandler(CriticalErrorHandlerFn handler) = 0;
  virtual ExtendedError GetExtendedError() = 0;

  // --- Files and devices ----------------------------------------------
  // Each returns an empty record on success, else why it failed.
  // An empty name opens standard input (kRead) or standard output (kCreate).
  virtual PlatformError Open(std::string_view name, OpenMode mode, FileHandle& handle) = 0;
  virtual PlatformError Close(FileHandle handle) = 0;
  // The host copies inputs that cannot be positioned (pipes, devices) at
  // their open and reports how far it got; DOS reads them where they are.
  virtual void SetSpoolProgress(SpoolProgressFn) {}
  // True when the input (a name as Open takes it for reading; empty, "STDIN"
  // or "CON" for standard input) is the disk file that the output (a name as
  // Open takes it for creating; empty or "CON" for standard output) writes,
  // or the file an open output of the run is being written to. Devices are
  // never the same file.
  virtual bool IsOutputFile(std::string_view output, std::string_view input) = 0;
  // Closes a file when the run has failed. DOS just closes it; the host
  // drops a disk file that was being written to replace another, which
  // keeps its old content.
  virtual PlatformError CloseUnfinished(FileHandle handle) { return Close(handle); }
  virtual PlatformError Read(FileHandle handle, uint8_t* buffer, std::size_t count,
                             std::size_t& delivered) = 0;
  virtual PlatformError Write(FileHandle handle, const uint8_t* data, std::size_t count,
                              std::size_t& written) = 0;
  // Positions the file at the byte offset (from 0) from its beginning.
  virtual PlatformError Seek(FileHandle handle, int64_t offset) = 0;
  virtual PlatformError FileSize(FileHandle handle, int64_t& size) = 0;
  // True for a character device (printer port, NUL, console).
  virtual bool IsCharacterDevice(FileHandle handle) = 0;
  virtual PlatformError GetFileTime(FileHandle handle, uint32_t& packed) = 0;
  virtual PlatformError SetFileTime(FileHandle handle, uint32_t packed) = 0;
  virtual PlatformError GetAttributes(std::string_view name, uint8_t& attributes) = 0;
  virtual PlatformError SetAttributes(std::string_view name, uint8_t attributes) = 0;
  // A name under which a library can open the same file itself; empty
  // where there is none.
  virtual std::string SystemPathOf(FileHandle /*handle*/) { return {}; }
  // The first bytes (up to `count`) of a regular file (the name empty:
  // standard input, when it is one), read without opening it for the run:
  // never a device or a pipe, which the reading would disturb or wait on.
  // Empty for those, for a failure, and where the platform does not look
  // ahead (DOS).
  virtual std::string PeekRegularFile(std::string_view /*name*/, std::size_t /*count*/) {
    return {};
  }
  // The program of one of the system's Type 1 fonts, by family and style
  // ("Nimbus Mono PS", "Bold"), or by its PostScript name alone (an empty
  // family): the whole file as stored. False where the system has none.
  virtual bool ReadSystemFont(std::string_view /*family*/, std::string_view /*style*/,
                              std::string_view /*postScriptName*/, std::string& /*program*/) {
    return false;
  }
  // The first bytes of standard input when it is the run's only input: of a
  // file as above, and of a pipe too, whose bytes read ahead are kept for
  // the run's copy of it (the run reads it anyway); never of a terminal.
  virtual std::string PeekStandardInput(std::size_t count) { return PeekRegularFile({}, count); }

  // --- Names and directories ------------------------------------------
  // Expands a file spec to a full path (upper case on DOS; "." and ".."
  // resolved). False when it cannot be expanded.
  virtual bool ExpandPath(std::string_view spec, std::string& fullPath) = 0;
  virtual char PathSeparator() = 0;
  // Entries of the directory that match the pattern (the last component of
  // the path may hold * and ?), admitting the attributes of the mask, in the
  // order the search reports them.
  virtual std::vector<DirEntry> FindFiles(std::string_view pathPattern, uint8_t attributeMask) = 0;
  // A file spec without wildcards that names nothing, or a folder: the
  // system's reason, stated with the spec; no failure where such a spec is
  // skipped without a word (DOS).
  virtual PlatformError UnmatchedFileSpec(std::string_view spec, std::string_view fullPath) {
    (void)spec;
    (void)fullPath;
    return {};
  }
};

}  // namespace velm
