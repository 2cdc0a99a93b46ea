// The set-up and decoration of every virtual page.
#pragma once

#include <string_view>

#include "compose/NumberFormat.h"

namespace velm {

struct RunContext;

void StartVirtualPage(RunContext& rc);
// Counts a new sheet side and writes its page comment. Also used for a side
// whose first cell stays blank (an empty page of a booklet or a two-pass
// feed), so that every side printed is a page of the document.
void StartSheet(RunContext& rc);
// "/" name " findfont " size{6.3} " scalefont setfont", when the page is selected.
void WriteFontSelection(RunContext& rc, std::string_view name, double size);
// x{5.2} " " y{5.2} " moveto", when the page is selected and nothing is counted.
void WriteMoveTo(RunContext& rc, double x, double y);
// The moveto of WriteMoveTo, added to a line being built.
LineBuilder& AppendMoveTo(LineBuilder& line, double x, double y);

}  // namespace velm
