// The console progress line of the current file and the reload prompt.
#pragma once

#include "job/JobState.h"

namespace velm {

struct RunContext;

// percent: 0..100, or 128 and above to show the previous percentage again.
void ShowProgress(RunContext& rc, ProgressEvent event, int percent);

constexpr int kRepeatPercent = 255;

}  // namespace velm
