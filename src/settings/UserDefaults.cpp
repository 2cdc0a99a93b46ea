#include "settings/UserDefaults.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/RunContext.h"

namespace velm {

namespace {

// Loads a stored block read as `bytes`; the warning when it is damaged.
std::string LoadBlock(RunContext& rc, const std::vector<uint8_t>& block, const std::string& path) {
  const uint8_t* marker = BuiltInConfigBlock();
  const uint8_t* hostMarker = BuiltInHostBlock();
  const char* damage = nullptr;
  // The stored block, then the host's own switches (a block written before
  // they existed has none).
  const bool withHost = block.size() == kConfigBlockSize + kHostBlockSize;
  if (block.size() != kConfigBlockSize && !withHost)
    damage = "wrong size";
  else if (!std::equal(marker, marker + kMarkerSize, block.begin()))
    damage = "no settings marker";
  else if (withHost && !std::equal(hostMarker, hostMarker + kMarkerSize,
                                   block.begin() + kConfigBlockSize))
    damage = "no settings marker";
  if (damage != nullptr)
    return std::string(rc.platform.MessageTag()) + "Ignored the damaged settings in " + path +
           " (" + damage + ").";
  rc.switches.LoadBlock(block.data());
  if (withHost) rc.switches.LoadHostBlock(block.data() + kConfigBlockSize);
  return {};
}

}  // namespace

std::string LoadUserDefaults(RunContext& rc) {
  Platform& p = rc.platform;
  std::vector<uint8_t> block;
  // The system's defaults first, then the user's own over them.
  std::string warning;
  if (p.ReadSystemConfigBlock(kConfigBlockSize + kHostBlockSize, block))
    warning = LoadBlock(rc, block, p.SystemConfigPath());
  if (!p.ReadUserConfigBlock(kConfigBlockSize + kHostBlockSize, block)) return warning;
  const std::string userWarning = LoadBlock(rc, block, p.UserConfigPath());
  if (warning.empty()) return userWarning;
  return userWarning.empty() ? warning : warning + "\n" + userWarning;
}

}  // namespace velm
