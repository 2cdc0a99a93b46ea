// The set-up and decoration of every virtual page.
#pragma once

#include <cstddef>
#include <string_view>

#include "compose/NumberFormat.h"

namespace velm {

struct RunContext;

// Font names are written whole up to this length, the length /FOnt and
// /HFont accept.
constexpr std::size_t kFontNameMax = 40;

void StartVirtualPage(RunContext& rc);
// "/" name " findfont " size{6.3} " scalefont setfont", when the page is selected.
void WriteFontSelection(RunContext& rc, std::string_view name, double size);
// x{5.2} " " y{5.2} " moveto", when the page is selected.
void WriteMoveTo(RunContext& rc, double x, double y);
// The moveto of WriteMoveTo, added to a line being built.
LineBuilder& AppendMoveTo(LineBuilder& line, double x, double y);

}  // namespace velm
