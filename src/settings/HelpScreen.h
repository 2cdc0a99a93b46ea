// The usage text of /Help, in three screens.
#pragma once

#include <string>
#include <string_view>

namespace velm {

struct RunContext;

// The usage text on the console, with a pause after each full screen when
// the console is a terminal.
void ShowHelp(RunContext& rc);
// The usage text as one block: its 48 lines, each ended by `lineEnd`, and
// with `hostSwitches` the lines of the host's own switches.
std::string HelpText(std::string_view lineEnd, bool hostSwitches = false);
// ">> hit any key to continue ...", a key (an extended key read whole), a
// carriage return.
void PauseForKey(RunContext& rc);

}  // namespace velm
