// The handler DOS calls when a file or device operation meets a hardware or
// sharing problem.
#pragma once

#include "platform/Platform.h"

namespace velm {

struct RunContext;

// Never answers Abort: an Abort ends the run itself (throws CriticalAbort
// after setting rc.critical.abort).
CriticalAnswer CriticalErrorHandler(RunContext& rc, const CriticalErrorInfo& info);
void FlushKeyboard(Console& console);

}  // namespace velm
