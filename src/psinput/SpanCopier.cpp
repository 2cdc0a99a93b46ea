// Placeholder until the real implementation lands.
#include "psinput/SpanCopier.h"
#include "job/RunContext.h"

namespace velm {

void CopySpan(RunContext&, Pos, Pos) {}

}  // namespace velm
