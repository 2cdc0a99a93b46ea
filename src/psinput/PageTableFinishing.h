// The /Pages cut and release, the contents move, and the filling to whole
// sheets.
#pragma once

#include <string>
#include <string_view>

namespace velm {

struct RunContext;
class SwitchTable;

// The contents page a PostScript scan looks for (/TOCFrom) among the page
// labels, and the table entry of the one it found (0: none).
struct ContentsMatch {
  std::string label;
  bool bySubstring = false;
  int index = 0;
};

ContentsMatch PrepareContentsMatch(const SwitchTable& sw);
// The label of table entry `page`.
void MatchContentsLabel(ContentsMatch& m, std::string_view label, int page);
// `contentsPage`: the table entry of the contents page, 0: none.
void FinishPostScriptTable(RunContext& rc, int contentsPage);
void FinishTextTable(RunContext& rc);

}  // namespace velm
