// Where the settings blocks are kept: in the executable (which /CLone
// rewrites), and on the host also the system's and the user's own block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace velm {

// The size of the stored settings block. The platform keeps the block
// (inside the executable or on the simulated machine); the switch table
// gives its bytes their meaning.
constexpr std::size_t kConfigBlockSize = 3871;

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The configuration block the program starts with: on the host the block
  // in the executable's data, on the simulated machine whatever the test
  // stored. Exactly kConfigBlockSize bytes, or none: then the program keeps
  // the block built into it.
  virtual std::vector<uint8_t> StoredConfigBlock() = 0;
  // The name under which the program opens its own executable for /CLone:
  // "VELM.EXE" in the current directory on DOS.
  virtual std::string OwnExecutableName() = 0;
  // The executable belongs to the package manager (the host: dpkg lists
  // it): /CLone does not rewrite it but stores the system's block.
  virtual bool OwnExecutableIsPackaged() { return false; }
  // The user's own settings block, kept apart from the executable's where
  // the user may not rewrite the executable (the host: in the user's
  // configuration folder). Empty when the platform keeps none: on DOS the
  // executable holds the only block.
  virtual std::string UserConfigPath() { return {}; }
  // The stored user block as found (at most `limit` + 1 bytes, so that one
  // too long shows); false when there is none.
  virtual bool ReadUserConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
    (void)limit;
    bytes.clear();
    return false;
  }
  // Stores the block as the user's, whole or not at all.
  virtual PlatformError WriteUserConfigBlock(const uint8_t* data, std::size_t size) {
    (void)data;
    (void)size;
    return PlatformError::Because(FailureKind::kAccessDenied, {});
  }
  // The system's settings block, which every user's run reads after the
  // executable's and before the user's own (the host: /etc/velm/defaults).
  // Empty where there is none: on DOS the executable holds the only block.
  virtual std::string SystemConfigPath() { return {}; }
  virtual bool ReadSystemConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
    (void)limit;
    bytes.clear();
    return false;
  }
  virtual PlatformError WriteSystemConfigBlock(const uint8_t* data, std::size_t size) {
    (void)data;
    (void)size;
    return PlatformError::Because(FailureKind::kAccessDenied, {});
  }
};

}  // namespace velm
