// Plain text typeset byte by byte into "(" text ") show" lines.
#pragma once

namespace velm {

struct RunContext;

// index 0: the whole file; index >= 1: the page of PageTable entry index.
void TypesetText(RunContext& rc, int index);
void CountTextPages(RunContext& rc);
// The virtual pages the whole file will fill, counted without printing
// (for page totals in a layout that prints the file in one pass); nothing
// of the run's state changes but the number field's width, which the count
// widens as printing would.
int CountPagesAhead(RunContext& rc);

}  // namespace velm
