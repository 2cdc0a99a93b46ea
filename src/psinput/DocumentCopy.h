// Copies the parts of a PostScript input (its prologue, a page, its
// trailer) into the output, each enclosed as an embedded document, so that
// readers of the output's structuring comments see velm's sheets only.
#pragma once

#include "runtime/InputReader.h"

namespace velm {

struct RunContext;

// The range [start, end) of the open input between "%%BeginDocument:" and
// "%%EndDocument"; nothing for an empty range. Sections of counted data are
// copied exactly as they are.
void CopyDocumentPart(RunContext& rc, Pos start, Pos end);

}  // namespace velm
