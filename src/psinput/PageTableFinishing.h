// The /Pages cut and release, the contents move, and the filling to whole
// sheets.
#pragma once

#include <string_view>

namespace velm {

struct RunContext;

void PrepareContentsMatch(RunContext& rc);
void MatchContentsLabel(RunContext& rc, std::string_view label);
void FinishPostScriptTable(RunContext& rc);
void FinishTextTable(RunContext& rc);

}  // namespace velm
