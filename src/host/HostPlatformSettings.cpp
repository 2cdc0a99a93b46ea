// The settings blocks on the host: the executable's own, the system's in
// /etc/velm and the user's in the configuration folder.
#include <cerrno>

#include "host/HostPlatform.h"
#include "host/HostUserSettings.h"

namespace velm {

std::vector<uint8_t> HostPlatform::StoredConfigBlock() { return configBlock_; }

std::string HostPlatform::OwnExecutableName() { return ownExecutable_; }

std::string HostPlatform::UserConfigPath() { return host::UserSettingsPath(); }

bool HostPlatform::ReadUserConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
  // No path means no place for the user's settings: the call then gives false without reading.
  std::string path = host::UserSettingsPath();
  return !path.empty() && host::ReadUserSettings(path, limit, bytes);
}

PlatformError HostPlatform::WriteUserConfigBlock(const uint8_t* data, std::size_t size) {
  std::string path = host::UserSettingsPath();
  // Reading treats a missing path as no settings, but a write has to report it, so ENOENT is
  // returned before anything is touched.
  if (path.empty()) return PlatformError::System(ENOENT);
  return PlatformError::Result(host::WriteUserSettings(path, data, size));
}

std::string HostPlatform::SystemConfigPath() { return host::SystemSettingsPath(); }

bool HostPlatform::ReadSystemConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
  return host::ReadUserSettings(host::SystemSettingsPath(), limit, bytes);
}

PlatformError HostPlatform::WriteSystemConfigBlock(const uint8_t* data, std::size_t size) {
  // The system's block goes through the user's writer but passes its own mode: 0755 lets the owner
  // write and everyone else read and enter.
  return PlatformError::Result(
      host::WriteUserSettings(host::SystemSettingsPath(), data, size, 0755));
}

bool HostPlatform::OwnExecutableIsPackaged() {
  // Links are resolved first, so that the question is asked of the file itself and not of a link
  // that leads to it.
  return host::OwnedByPackageManager(host::RealPath(ownExecutable_));
}

}  // namespace velm
