// Placeholder until the real implementation lands.
#include "settings/HelpScreen.h"
#include "job/RunContext.h"

namespace velm {

void ShowHelp(RunContext&) {}
void PauseForKey(RunContext&) {}

}  // namespace velm
