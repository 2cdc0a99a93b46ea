// Glyphs of the system's fonts in the PostScript output: where the page's
// font has no glyph of a slot's name, the slot is drawn from a Type 3 font
// of velm's, one to a set of slots, that the sheet side defines with the
// outlines its lines use (so that every side prints alone). The glyphs
// bear the characters' "uniXXXX" names: text extraction gets them back.
#pragma once

#include <cstdint>
#include <span>

namespace velm {

struct RunContext;

// The side's procedures of the system's glyphs, unless `proceduresWritten`
// (then set). Where the setup defines glyphs, they are written before the
// side's first definitions of named slots, which then give the setup's
// glyphs their codes.
void WriteSystemGlyphProcedures(RunContext& rc, bool& proceduresWritten);

// After the definitions of the named slots a line needs on the side: the
// outlines of those whose character has a glyph of the system's fonts, and
// the side's procedures for them first when `proceduresWritten` is false
// (it is then set).
void WriteSystemGlyphDefinitions(RunContext& rc, std::span<const uint16_t> slots,
                                 bool& proceduresWritten);

// In the document's setup: the procedures and the outlines of the
// characters the run defines there (nothing where it defines none).
void WriteSetupSystemGlyphs(RunContext& rc);

}  // namespace velm
