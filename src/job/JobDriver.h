// The program's main sequence and the file loop.
#pragma once

namespace velm {

class Platform;
struct RunContext;

// Runs the whole program on the platform; returns the exit code.
int RunVelm(Platform& platform);

// Gives the context the job's events (the progress line), as a run does
// first; for tests that drive the lower layers directly.
void InstallJobEvents(RunContext& rc);

}  // namespace velm
