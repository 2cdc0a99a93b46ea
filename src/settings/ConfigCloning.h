// /CLone: writes the switch table into the program's own executable so that
// it becomes the defaults of later runs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace velm {

struct RunContext;

// Never returns: exit code 0 after a successful write, FatalError otherwise.
[[noreturn]] void CloneSettings(RunContext& rc);

// An existing file opened for reading and writing with a block buffer; gives
// back its time stamp and read-only attribute when closed.
struct PatchFile {
  FileHandle file = kNoHandle;
  std::string name;
  uint32_t savedTime = 0;
  int64_t foundPosition = 0;
  uint16_t bufferSize = 0;
  PlatformError status;  // the first failure since the last TakeStatus
  std::vector<uint8_t> buffer;
  uint16_t savedAttributes = 0;
  bool attributesCleared = false;  // read-only was lifted to open the file
  bool timeSaved = false;          // savedTime holds the file's stamp
  int64_t fileSize = 0;            // as found by FindMarker
};

constexpr uint16_t kCloneBufferSize = 4096;

bool OpenPatchFile(FileSystem& platform, std::string_view name, uint16_t bufferSize, PatchFile& pf);
bool FindMarker(FileSystem& platform, PatchFile& pf, const uint8_t* pattern, int length);
void WriteAt(FileSystem& platform, PatchFile& pf, int64_t position, const uint8_t* bytes, int count);
PlatformError TakeStatus(PatchFile& pf);
void ClosePatchFile(FileSystem& platform, PatchFile& pf);

}  // namespace velm
