// Placeholder until the real implementation lands.
#include "settings/ConfigCloning.h"
#include "job/RunContext.h"
#include "runtime/FatalError.h"

namespace velm {

void CloneSettings(RunContext& rc) {
  FatalError(rc, "Could not clone VELM.EXE; must be in current directory");
}

}  // namespace velm
