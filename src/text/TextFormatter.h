// Plain text typeset byte by byte into "(" text ") show" lines.
#pragma once

#include "runtime/TextStyle.h"

namespace velm {

struct RunContext;

// The styled-run mechanism: every character the formatter puts from now on
// takes this style (face, colour, underline, background), until it is set
// again; the text already on the line keeps its own. A change ends the
// show run at once, and the output puts the new style in force before the
// next run (the body font's bold and italic faces, the colour, the
// underline and background drawn under the text). Columns and positions
// never change. Man-page overstrike and colour escapes set it from the
// text itself; other sources of style call it between characters.
void SetTextStyle(RunContext& rc, const TextStyle& style);

// index 0: the whole file; index >= 1: the page of PageTable entry index.
void TypesetText(RunContext& rc, int index);
void CountTextPages(RunContext& rc);
// The virtual pages the whole file will fill, counted without printing
// (for page totals in a layout that prints the file in one pass); nothing
// of the run's state changes but the number field's width, which the count
// widens as printing would.
int CountPagesAhead(RunContext& rc);

}  // namespace velm
