// Characters that neither the page's font nor velm's own glyphs draw,
// drawn from the system's fonts: asked of the page's font by name as any
// other, and where it has no glyph of that name, drawn from the outline
// velm defines with the sheet side's glyph names.
#pragma once

#include "compose/ShowLine.h"

namespace velm {

struct RunContext;

// Reconsiders a character that PlaceChar made a wide substitute or left to
// the page's font by its "uniXXXX" name alone (a name the printers' fonts
// do not have): with a glyph of the system's fonts it is asked by name and
// is no substitute; without one it is the substitute, counted. A combining
// mark that makes no precomposed character with the one before it on the
// line is, with a glyph of the system's fonts, drawn over that character
// in no column of its own. Only where the platform reads text as people
// write it today; a character the glyph list names, and every other
// placement, is left as it is.
// An emoji sequence (characters joined by a zero-width joiner, a skin
// tone) is one cluster of the columns of its first character, drawn as
// that character; the line keeps where the cluster stands.
void PlaceSystemGlyph(RunContext& rc, LineBuffer& line, char32_t c, PlacedChar& placed);

// The skin-tone modifiers.
bool IsSkinTone(char32_t c);

}  // namespace velm
