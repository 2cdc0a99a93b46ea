#include "settings/ConfigCloning.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"

namespace velm {
namespace {

// Offset of the first occurrence of the pattern in the first n bytes, or -1.
int64_t FindIn(const std::vector<uint8_t>& buffer, int64_t n, const uint8_t* pattern, int length) {
  auto end = buffer.begin() + n;
  auto hit = std::search(buffer.begin(), end, pattern, pattern + length);
  return hit == end ? -1 : hit - buffer.begin();
}

void ReleaseBuffer(PatchFile& pf) { std::vector<uint8_t>().swap(pf.buffer); }

}  // namespace

bool OpenPatchFile(FileSystem& platform, std::string_view name, uint16_t bufferSize, PatchFile& pf) {
  pf = PatchFile{};
  pf.name = std::string(name);
  pf.bufferSize = bufferSize;
  try {
    pf.buffer.resize(bufferSize);
  } catch (const std::bad_alloc&) {
    RaiseRuntimeError(runtime_error::kHeapOverflow);
  }

  uint8_t attributes = 0;
  if (platform.GetAttributes(name, attributes)) attributes = 0;
  pf.savedAttributes = attributes;
  if ((attributes & attr::kReadOnly) != 0) {
    platform.SetAttributes(name, 0);
    pf.attributesCleared = true;
  }

  FileHandle handle = kNoHandle;
  if (platform.Open(name, OpenMode::kReadWrite, handle)) {
    if (pf.attributesCleared) platform.SetAttributes(name, attributes);
    ReleaseBuffer(pf);
    return false;
  }
  pf.file = handle;
  // Without the stamp the close must not invent one.
  pf.timeSaved = !platform.GetFileTime(handle, pf.savedTime);
  pf.status = {};
  return true;
}

bool FindMarker(FileSystem& platform, PatchFile& pf, const uint8_t* pattern, int length) {
  const int64_t size = pf.bufferSize;
  bool found = false;
  int64_t pos = 0;
  int64_t hit = -1;
  PlatformError err = platform.FileSize(pf.file, pf.fileSize);
  if (!err && length > 0 && length < size) {
    const int64_t step = size - length;
    pos = std::max<int64_t>(pf.fileSize - size, 0);
    std::size_t n = 0;
    err = platform.Seek(pf.file, pos);
    if (!err) err = platform.Read(pf.file, pf.buffer.data(), static_cast<std::size_t>(size), n);
    if (!err) hit = FindIn(pf.buffer, static_cast<int64_t>(n), pattern, length);
    while (!err && hit < 0 && pos > 0) {
      // The start of the block just read becomes the end of the next
      // window, so that a pattern across the two blocks is seen whole.
      std::memmove(pf.buffer.data() + step, pf.buffer.data(), static_cast<std::size_t>(length));
      // Only the bytes before the previous window: at the start of the file
      // that is less than a step, and the window must stay contiguous.
      int64_t next = std::max<int64_t>(pos - step, 0);
      int64_t want = pos - next;
      pos = next;
      err = platform.Seek(pf.file, pos);
      if (err) break;
      err = platform.Read(pf.file, pf.buffer.data(), static_cast<std::size_t>(want), n);
      if (err) break;
      if (static_cast<int64_t>(n) < step) {
        std::memmove(pf.buffer.data() + n, pf.buffer.data() + step,
                     static_cast<std::size_t>(length));
      }
      if (n > 0) hit = FindIn(pf.buffer, static_cast<int64_t>(n) + length, pattern, length);
    }
  }
  if (err) {
    pf.status = std::move(err);
  } else if (hit >= 0) {
    pf.foundPosition = pos + hit;
    found = true;
  }
  if (!found) ClosePatchFile(platform, pf);
  return found;
}

void WriteAt(FileSystem& platform, PatchFile& pf, int64_t position, const uint8_t* bytes, int count) {
  PlatformError err = platform.Seek(pf.file, position);
  if (!err) {
    std::size_t written = 0;
    err = platform.Write(pf.file, bytes, static_cast<std::size_t>(count), written);
    if (!err && written < static_cast<std::size_t>(count))
      err = PlatformError::Because(FailureKind::kDiskFull, {});
  }
  if (err) pf.status = std::move(err);
}

PlatformError TakeStatus(PatchFile& pf) {
  PlatformError s = std::move(pf.status);
  pf.status = {};
  return s;
}

void ClosePatchFile(FileSystem& platform, PatchFile& pf) {
  if (pf.file == kNoHandle) return;
  ReleaseBuffer(pf);
  if (pf.timeSaved) platform.SetFileTime(pf.file, pf.savedTime);
  FileHandle handle = pf.file;
  pf.file = kNoHandle;
  pf.status = platform.Close(handle);
  // Read-only again whether or not the new content took its place.
  if (pf.attributesCleared)
    platform.SetAttributes(pf.name, static_cast<uint8_t>(pf.savedAttributes));
}

namespace {

// Closes the file leaving it as it was: nothing written is kept.
void AbandonPatchFile(FileSystem& platform, PatchFile& pf) {
  if (pf.file == kNoHandle) return;
  ReleaseBuffer(pf);
  FileHandle handle = pf.file;
  pf.file = kNoHandle;
  platform.CloseUnfinished(handle);
  if (pf.attributesCleared)
    platform.SetAttributes(pf.name, static_cast<uint8_t>(pf.savedAttributes));
}

}  // namespace

namespace {

constexpr std::string_view kCannotClone = "Could not clone VELM.EXE; must be in current directory";

[[noreturn]] void ReportCloned(Console& p, const std::string& text) {
  p.ConsoleWrite(text);
  p.ConsoleNewLine();
  throw RunEnded{0};
}

struct Block {
  const uint8_t* bytes;
  std::size_t size;
};

// Writes each block over the one with the same marker in the executable,
// all in one replacement of the file: either every block is written or
// the executable stays as it was. False when the executable cannot be
// opened for writing; true when it was written; any later failure ends the
// run.
bool PatchExecutable(RunContext& rc, std::initializer_list<Block> blocks) {
  Platform& p = rc.platform;
  PatchFile pf;
  if (!OpenPatchFile(p, p.OwnExecutableName(), kCloneBufferSize, pf)) return false;
  bool success = true;
  std::vector<int64_t> at;
  for (const Block& b : blocks) {
    // FindMarker closes the file (unchanged yet) when the marker is missing.
    // A block that would run past the end of the file is not ours: writing
    // it would grow the executable.
    if (!FindMarker(p, pf, b.bytes, static_cast<int>(kMarkerSize)) ||
        pf.foundPosition + static_cast<int64_t>(b.size) > pf.fileSize) {
      success = false;
      break;
    }
    at.push_back(pf.foundPosition);
  }
  if (success) {
    std::size_t i = 0;
    for (const Block& b : blocks) {
      WriteAt(p, pf, at[i++], b.bytes, static_cast<int>(b.size));
      if (TakeStatus(pf)) {
        success = false;
        break;
      }
    }
  }
  if (success) {
    ClosePatchFile(p, pf);
    success = !TakeStatus(pf);
  } else {
    AbandonPatchFile(p, pf);
  }
  if (!success) FatalError(rc, std::string(kCannotClone));
  return true;
}

// The stored block, and on the host the block of its own switches.
bool CloneIntoExecutable(RunContext& rc, const std::array<uint8_t, kConfigBlockSize>& block) {
  if (!rc.platform.HasHostSwitches()) return PatchExecutable(rc, {{block.data(), block.size()}});
  const auto host = rc.switches.HostBlockBytes();
  return PatchExecutable(rc, {{block.data(), block.size()}, {host.data(), host.size()}});
}

}  // namespace

void CloneSettings(RunContext& rc) {
  Platform& p = rc.platform;
  // A stored entry holds 90 characters: a longer path would be kept cut,
  // and name another file in every later run.
  for (Sw s : {Sw::Output, Sw::Prologue})
    if (rc.switches.LongText(s))
      FatalError(rc, "/" + std::string(rc.switches.Name(static_cast<std::size_t>(s))) +
                         " is too long to be stored (at most 90 characters)");
  const std::array<uint8_t, kConfigBlockSize> block = rc.switches.Block();
  // Where the platform keeps defaults per user (the host), a user who may
  // not rewrite the executable clones into their own block; and once that
  // block exists, start-up reads it, so /CLone writes it from then on.
  const std::string userPath = p.UserConfigPath();
  // A packaged executable is the package manager's: rewriting it would
  // fail its checks and be undone by the next upgrade. Whoever may write
  // the system's block (root) changes the defaults of every user there;
  // anyone else keeps their own.
  const bool packaged = p.OwnExecutableIsPackaged();
  // A block of the system's or the user's holds the host's own switches
  // after the stored ones.
  std::vector<uint8_t> bytes(block.begin(), block.end());
  const auto host = rc.switches.HostBlockBytes();
  bytes.insert(bytes.end(), host.begin(), host.end());
  if (packaged) {
    const std::string systemPath = p.SystemConfigPath();
    if (!systemPath.empty() && !p.WriteSystemConfigBlock(bytes.data(), bytes.size()))
      ReportCloned(p, "VELM successfully cloned into " + systemPath +
                          " (every user's defaults); no files processed.");
    if (userPath.empty()) FatalError(rc, "Could not clone into " + systemPath);
  }
  std::vector<uint8_t> kept;
  const bool userBlockKept = !userPath.empty() && p.ReadUserConfigBlock(0, kept);
  if (!userBlockKept && !packaged) {
    if (CloneIntoExecutable(rc, block))
      ReportCloned(p, "VELM successfully cloned; no files processed.");
    if (userPath.empty()) FatalError(rc, std::string(kCannotClone));
  }
  if (p.WriteUserConfigBlock(bytes.data(), bytes.size()))
    FatalError(rc, "Could not clone into " + userPath);
  ReportCloned(p, "VELM successfully cloned into " + userPath + "; no files processed.");
}

}  // namespace velm
