// Placeholder until the real implementation lands.
#include "settings/SettingsResolution.h"
#include "job/RunContext.h"
#include "runtime/FatalError.h"

namespace velm {

void ResolveSettings(RunContext& rc) {
  if (rc.fileSpecList.empty()) FatalError(rc, "");
  rc.derived.gridColumns = 2;
  rc.derived.gridRows = 2;
  rc.derived.cellsPerSheet = 4;
}

}  // namespace velm
