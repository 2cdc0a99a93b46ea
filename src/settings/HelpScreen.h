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
// with `hostSwitches` the lines of the host's own switches, as /Help shows
// them there.
std::string HelpText(std::string_view lineEnd, bool hostSwitches = false);
// What --help prints: the usage text with each switch's long option beside
// its slash form, both made from the switch table, and the options of the
// Unix command line and the one-letter options of other tools; each line
// ended by `lineEnd`. The defaults are the host's: the paper is the
// system's (`systemPaper`, a name as the system gives it; empty: Letter).
std::string LongHelpText(std::string_view lineEnd, std::string_view systemPaper = {});
// ">> hit any key to continue ...", a key (an extended key read whole), a
// carriage return.
void PauseForKey(RunContext& rc);

}  // namespace velm
