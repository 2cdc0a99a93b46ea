// A run context with the run's layers installed, as a run has them, for
// tests that drive the composing layers directly.
#pragma once

#include "job/JobDriver.h"
#include "runtime/RunContext.h"

namespace velm::test {

struct JobContext : RunContext {
  explicit JobContext(Platform& p) : RunContext(p), layers(*this) {}
  RunLayers layers;
};

}  // namespace velm::test
