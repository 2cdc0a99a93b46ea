// The program's main sequence and the file loop.
#pragma once

namespace velm {

class Platform;
struct RunContext;

// Runs the whole program on the platform; returns the exit code.
int RunVelm(Platform& platform);

void ProcessFileSpecs(RunContext& rc);
void ProcessFile(RunContext& rc);

}  // namespace velm
