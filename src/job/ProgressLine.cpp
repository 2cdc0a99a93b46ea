// Placeholder until the real implementation lands.
#include "job/ProgressLine.h"
#include "job/RunContext.h"

namespace velm {

void ShowProgress(RunContext&, ProgressEvent, int) {}

}  // namespace velm
