// The order in which virtual pages are emitted onto sheet sides and passes,
// and the sheet end with its feed and copies settings.
#pragma once

#include "psinput/PageScanner.h"

namespace velm {

struct RunContext;

void PrintTextFile(RunContext& rc);
void PrintPostScriptFile(RunContext& rc);
// A PDF document's pages, placed as they are (a device that reads PDF).
// `contents`: for a PDF made of PostScript input, the contents page its
// labels named.
void PrintPdfFile(RunContext& rc, const ContentsPage& contents = {});

}  // namespace velm
