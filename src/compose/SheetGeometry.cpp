// Placeholder until the real implementation lands.
#include "compose/SheetGeometry.h"
#include "job/RunContext.h"

namespace velm {

void ComputeSheetGeometry(RunContext&) {}
void ValidateLayoutValues(RunContext&) {}

}  // namespace velm
