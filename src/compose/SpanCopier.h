// Copies a byte range of the open input to the output, leaving out bytes 4
// and ending it with a line end.
#pragma once

#include "runtime/InputReader.h"

namespace velm {

struct RunContext;

void CopySpan(RunContext& rc, Pos start, Pos end);

}  // namespace velm
