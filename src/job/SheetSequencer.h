// The order in which virtual pages are emitted onto sheet sides and passes,
// and the sheet end with its feed and copies settings.
#pragma once

namespace velm {

struct RunContext;

void PrintTextFile(RunContext& rc);
void PrintPostScriptFile(RunContext& rc);
// A PDF document's pages, placed as they are (a device that reads PDF).
void PrintPdfFile(RunContext& rc);

}  // namespace velm
