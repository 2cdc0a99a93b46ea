// The set-up and decoration of every virtual page.
#pragma once

#include <cstddef>
#include <string_view>


namespace velm {

struct RunContext;

// Font names are written whole up to this length, the length /FOnt and
// /HFont accept.
constexpr std::size_t kFontNameMax = 40;

void StartVirtualPage(RunContext& rc);
// The font by name and size, when the page is selected.
void WriteFontSelection(RunContext& rc, std::string_view name, double size);
// The pen to a point, when the page is selected.
void WriteMoveTo(RunContext& rc, double x, double y);

}  // namespace velm
