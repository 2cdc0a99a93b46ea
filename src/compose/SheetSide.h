// The start and end of a sheet side: its page comment, and at its end the
// feed, the copies and the showpage that prints it.
#pragma once

namespace velm {

struct RunContext;

// Counts a new sheet side and writes its page comment. Also used for a side
// whose first cell stays blank (an empty page of a booklet or a two-pass
// feed), so that every side printed is a page of the document.
void StartSheet(RunContext& rc);

// Ends the current sheet side. For PostScript input the page about to be
// copied into the last cell ends with its own showpage, which then prints
// the sheet; `closing` says that no such page follows and the sheet is
// printed at once.
void EndSheet(RunContext& rc, bool closing);

// After a page was placed: the next cell, or the end of the full sheet.
void AdvanceCell(RunContext& rc);

}  // namespace velm
