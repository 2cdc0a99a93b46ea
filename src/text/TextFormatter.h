// Plain text typeset byte by byte into "(" text ") show" lines.
#pragma once

#include <string_view>

namespace velm {

struct RunContext;

void PutTextChar(RunContext& rc, unsigned char c);
void PutTextString(RunContext& rc, std::string_view s);
void FlushTextLine(RunContext& rc);
// index 0: the whole file; index >= 1: the page of PageTable entry index.
void TypesetText(RunContext& rc, int index);
void CountTextPages(RunContext& rc);

}  // namespace velm
