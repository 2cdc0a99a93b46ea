// Placeholder until the real implementation lands.
#include "runtime/CriticalError.h"
#include "job/RunContext.h"

namespace velm {

CriticalAnswer CriticalErrorHandler(RunContext&, const CriticalErrorInfo&) { return CriticalAnswer::kFail; }
void FlushKeyboard(Platform&) {}

}  // namespace velm
