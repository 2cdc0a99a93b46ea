// The PostScript of styled runs and of glyphs asked by name: the
// procedures (written the first time a virtual page needs them, guarded so
// that they are defined once and every page still prints on its own), the
// line that puts a style in force, and a line whose runs are styled.
//   face underline colour background VELM$sty   puts a style in force
//     (face 0 regular, 1 bold, 2 italic, 3 both; colours 16#RRGGBB or -1);
//   (text) VELM$sshow, VELM$sgshow   a styled run of the base or own font;
//   (/uniXXXX/name ...) VELM$x, VELM$sx   glyphs asked by name, plain or
//     styled, each of the pair tried in turn, else the substitute.
// A styled run keeps the advance the regular face gives its text, so that
// nothing after it moves.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/Composition.h"
#include "runtime/TextStyle.h"

namespace velm {

struct RunContext;

// The procedures, which the writer writes once per sheet side (again after a
// document's page) before the first line that needs them; `bodyFont` is the font whose faces a style
// selects.
void WriteTextStyleProcedures(RunContext& rc, std::string_view bodyFont);
// The line that puts the style in force (the procedures written).
void WriteTextStyle(RunContext& rc, const TextStyle& style);
// Defines codes of the twins for glyphs asked by name (the run's slots).
void WriteNamedGlyphDefinitions(RunContext& rc, std::span<const uint16_t> slots);
// A line of runs ending in `face`, shown with the styled operators.
void WriteStyledRuns(RunContext& rc, std::string_view runs, Face face);

}  // namespace velm
