// Placeholder until the real implementation lands.
#include "psinput/PageTableFinishing.h"
#include "job/RunContext.h"

namespace velm {

void PrepareContentsMatch(RunContext&) {}
void MatchContentsLabel(RunContext&, std::string_view) {}
void FinishPostScriptTable(RunContext&) {}
void FinishTextTable(RunContext&) {}

}  // namespace velm
