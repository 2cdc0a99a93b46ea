// What the composing folders (compose, text, psinput) report while they
// work. The job driver installs its implementation in the run context, so
// that they call down or sideways only.
#pragma once

#include "runtime/JobState.h"

namespace velm {

struct RunContext;

// A percentage of 128 or more shows the previous percentage again.
constexpr int kRepeatPercent = 255;

// Whether a pass prints or only counts pages (a prescan, the counting pass
// of a booklet or two-pass job): a counting pass shows "Prescanning".
enum class Pass : uint8_t { Printing, Counting };

class JobEvents {
 public:
  // The progress line of the current file; percent: 0..100 or kRepeatPercent.
  virtual void ShowProgress(RunContext& rc, ProgressEvent event, int percent, Pass pass) const = 0;

 protected:
  ~JobEvents() = default;
};

}  // namespace velm
