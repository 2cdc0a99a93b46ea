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
  const char* damage = nullptr;
  if (block.size() != kConfigBlockSize)
    damage = "wrong size";
  else if (!std::equal(marker, marker + kMarkerSize, block.begin()))
    damage = "no settings marker";
  if (damage != nullptr)
    return "VELM: Ignored the damaged settings in " + path + " (" + damage + ").";
  rc.switches.LoadBlock(block.data());
  return {};
}

}  // namespace

std::string LoadUserDefaults(RunContext& rc) {
  Platform& p = rc.platform;
  std::vector<uint8_t> block;
  // The system's defaults first, then the user's own over them.
  std::string warning;
  if (p.ReadSystemConfigBlock(kConfigBlockSize, block))
    warning = LoadBlock(rc, block, p.SystemConfigPath());
  if (!p.ReadUserConfigBlock(kConfigBlockSize, block)) return warning;
  const std::string userWarning = LoadBlock(rc, block, p.UserConfigPath());
  if (warning.empty()) return userWarning;
  return userWarning.empty() ? warning : warning + "\n" + userWarning;
}

}  // namespace velm
