// The console progress line of the current file and the reload prompt.
#pragma once

#include <cstdint>

#include "runtime/JobEvents.h"
#include "runtime/JobState.h"

namespace velm {

struct RunContext;

// percent: 0..100, or 128 and above to show the previous percentage again.
// A counting pass shows "Prescanning" and keeps a waiting printer busy.
void ShowProgress(RunContext& rc, ProgressEvent event, int percent, Pass pass = Pass::Printing);

// While an input that cannot be positioned is copied at its open: the
// bytes kept so far.
void ShowSpooling(RunContext& rc, int64_t bytes);

}  // namespace velm
