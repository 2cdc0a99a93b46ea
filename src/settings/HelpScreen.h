// The usage text of /Help, in three screens.
#pragma once

namespace velm {

struct RunContext;

void ShowHelp(RunContext& rc);
// ">> hit any key to continue ...", a key (an extended key read whole), a
// carriage return.
void PauseForKey(RunContext& rc);

}  // namespace velm
