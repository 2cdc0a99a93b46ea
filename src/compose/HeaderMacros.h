// Header templates with their macros, shown as one line.
#pragma once

#include <string>
#include <string_view>

namespace velm {

struct RunContext;
class SwitchTable;

// Expands the template, fills and cuts it to width and shows it on the
// current line; a pending body line of the formatter is not touched.
void PrintHeaderLine(RunContext& rc, std::string_view headerTemplate, int width);

// Whether the headers in force print a page total (PTotal or VTotal), which
// is known only when the pages are counted before they are printed.
bool HeadersShowTotals(const SwitchTable& sw);

// The expanded, filled and cut text alone (what PrintHeaderLine shows).
std::string ExpandHeader(RunContext& rc, std::string_view headerTemplate, int width);

}  // namespace velm
