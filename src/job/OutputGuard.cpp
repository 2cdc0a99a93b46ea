/*
 * Compares inputs with the output destination through the platform's own test, in two stages: one
 * pass over the settings before the file loop starts, then a check on each directory entry the
 * loop finds.
 */
#include "job/OutputGuard.h"

#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/StringHelpers.h"

namespace velm {

bool IsTheOutput(RunContext& rc, const std::string& path) {
  return rc.platform.IsOutputFile(rc.switches.Text(Sw::Output), path);
}

void RefuseInputsThatAreTheOutput(RunContext& rc) {
  Platform& p = rc.platform;
  const std::string output(rc.switches.Text(Sw::Output));
  // Only walked here; ProcessFileSpecs later takes the same list and empties it.
  ListItems items(rc.fileSpecList, '|');
  for (std::string_view listed; items.Next(listed);) {
    const std::string name = FileSpecOfItem(listed);
    const std::string_view item = name;
    const std::string upper = Upcased(item);
    if (NamesStandardInput(upper)) {
      if (p.IsOutputFile(output, ""))
        FatalError(rc, "Standard input is the output file: " + output);
      continue;
    }
    std::string full;
    // Wildcard matches are left to IsTheOutput, which skips the one file instead of ending the
    // run.
    if (item.find_first_of("*?") != std::string::npos || !p.ExpandPath(item, full)) continue;
    if (p.IsOutputFile(output, full)) FatalError(rc, "Input file is the output file: " + full);
  }
  if (rc.switches.On(Sw::Prologue)) {
    std::string full;
    std::string_view given = rc.switches.Text(Sw::Prologue);
    // A path that cannot be expanded is still compared, as typed.
    if (!p.ExpandPath(given, full)) full.assign(given);
    if (p.IsOutputFile(output, full)) FatalError(rc, "Prologue file is the output file: " + full);
  }
}

}  // namespace velm
