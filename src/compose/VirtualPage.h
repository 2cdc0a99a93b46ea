// The set-up and decoration of every virtual page.
#pragma once

#include <cstddef>
#include <string_view>


namespace velm {

struct RunContext;

// Font names are written whole up to this length, the length /FOnt and
// /HFont accept.
constexpr std::size_t kFontNameMax = 40;

// The cell, frame and header of the next virtual page. A document's page
// (PostScript or PDF input) goes into that cell after the call, and
// FinishDocumentPage follows it.
void StartVirtualPage(RunContext& rc);
// After a document's page was put into its cell: the next cell, or the end
// of the full side, where the device did not need it before the page.
void FinishDocumentPage(RunContext& rc);
// The font by name and size, when the page is selected.
void WriteFontSelection(RunContext& rc, std::string_view name, double size);
// The pen to a point, when the page is selected.
void WriteMoveTo(RunContext& rc, double x, double y);

}  // namespace velm
