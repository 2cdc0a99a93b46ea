// Finds the pages of PostScript input by the markers of its generator.
#pragma once

#include <string_view>

namespace velm {

struct RunContext;

void ScanPostScriptPages(RunContext& rc);

}  // namespace velm
