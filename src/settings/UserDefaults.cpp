#include "settings/UserDefaults.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/RunContext.h"

namespace velm {

std::string LoadUserDefaults(RunContext& rc) {
  Platform& p = rc.platform;
  std::vector<uint8_t> block;
  if (!p.ReadUserConfigBlock(kConfigBlockSize, block)) return {};
  const uint8_t* marker = BuiltInConfigBlock();
  const char* damage = nullptr;
  if (block.size() != kConfigBlockSize)
    damage = "wrong size";
  else if (!std::equal(marker, marker + kMarkerSize, block.begin()))
    damage = "no settings marker";
  if (damage != nullptr)
    return "VELM: Ignored the damaged settings in " + p.UserConfigPath() + " (" + damage + ").";
  rc.switches.LoadBlock(block.data());
  return {};
}

}  // namespace velm
