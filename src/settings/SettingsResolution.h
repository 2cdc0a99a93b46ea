// Finishes the settings step: help, /CLone, booklet presets, the grid, the
// /Pages check and the run-wide derived values.
#pragma once

namespace velm {

struct RunContext;

void ResolveSettings(RunContext& rc);

}  // namespace velm
