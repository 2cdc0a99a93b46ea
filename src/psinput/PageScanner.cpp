// Placeholder until the real implementation lands.
#include "psinput/PageScanner.h"
#include "job/RunContext.h"
#include "runtime/FatalError.h"

namespace velm {

void ScanPostScriptPages(RunContext& rc) {
  FatalError(rc, "PostScript page boundaries not recognized");
}

}  // namespace velm
