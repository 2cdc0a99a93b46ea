// The program's main sequence and the file loop.
#pragma once

#include <memory>

namespace velm {

struct CompositionState;
class Device;
class Platform;
struct RunContext;

// Runs the whole program on the platform; returns the exit code.
int RunVelm(Platform& platform);

// The records of the layers above the runtime that live as long as one
// run, made for it and installed in its context: the job's events (the
// progress line), the PostScript writer and what composition keeps. A run
// makes them first; tests that drive the lower layers directly make them
// as well.
class RunLayers {
 public:
  explicit RunLayers(RunContext& rc);
  ~RunLayers();
  RunLayers(const RunLayers&) = delete;
  RunLayers& operator=(const RunLayers&) = delete;

 private:
  std::unique_ptr<Device> postScript_;
  std::unique_ptr<CompositionState> composition_;
};

}  // namespace velm
