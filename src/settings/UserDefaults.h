// The user's own defaults: a settings block that the platform keeps for a
// user who may not rewrite the executable (the host keeps it in the user's
// configuration folder). Start-up takes it in place of the executable's;
// /CLone writes it (ConfigCloning).
#pragma once

#include <string>

namespace velm {

struct RunContext;

// Loads the stored user block into the switch table. A block of the wrong
// size or without the marker is not used: the result is then the warning
// line to show, otherwise empty.
std::string LoadUserDefaults(RunContext& rc);

}  // namespace velm
