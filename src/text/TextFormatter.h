// Plain text typeset byte by byte into "(" text ") show" lines.
#pragma once

namespace velm {

struct RunContext;

// index 0: the whole file; index >= 1: the page of PageTable entry index.
void TypesetText(RunContext& rc, int index);
void CountTextPages(RunContext& rc);

}  // namespace velm
