// Finds the pages of PostScript input by the markers of its generator.
#pragma once

#include <cstdint>
#include <string_view>

namespace velm {

struct RunContext;

void ScanPostScriptPages(RunContext& rc);

// The contents page of a booklet as ScanPostScriptPages finds it: its entry
// in the table of the pages printed (0: none), and the pages the document
// marks. For PostScript input printed from a PDF made of it, whose pages
// have no labels; the table is left to be filled again.
struct ContentsPage {
  int entry = 0;
  int64_t pages = 0;
};
ContentsPage FindContentsPage(RunContext& rc);

}  // namespace velm
