// Shared set-up of the fuzz targets: one fresh simulated DOS machine per
// input, so that nothing carries over between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "job/JobDriver.h"
#include "platform/SimulatedDos.h"

namespace velm::fuzz {

// Splits the input at the first newline: the command tail before it, the
// file content after it.
inline void SplitInput(const uint8_t* data, std::size_t size, std::string& tail,
                       std::string& content) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t nl = all.find('\n');
  if (nl == std::string_view::npos) {
    tail.assign(all);
    content.clear();
  } else {
    tail.assign(all.substr(0, nl));
    content.assign(all.substr(nl + 1));
  }
}

// Runs the whole program; a wait for a key or line nobody scripted is the
// only accepted way out besides a normal end.
inline int RunProgramOn(SimulatedDos& dos, const std::string& tail) {
  dos.SetCommandTail(tail);
  // Bounds the output, so that a huge /Copies ends with "Disk full"
  // instead of running for minutes.
  dos.SetFreeSpace(1 << 22);
  for (int i = 0; i < 64; ++i) dos.QueueKey('A');
  try {
    return RunVelm(dos);
  } catch (const SimulationStalled&) {
    return -1;
  }
}

}  // namespace velm::fuzz
