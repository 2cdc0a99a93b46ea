// The part of the document prologue that lets text print as its
// characters: the body and header fonts re-encoded with glyph names of the
// Adobe Glyph List, and velm's own font of box-drawing characters, block
// elements and the substitute glyph, shown through "VELM$gshow".
#pragma once

namespace velm {

struct RunContext;

// Written once, after the sheet geometry is known (the own font's cells
// are as high as the text's line pitch).
void WriteTextFonts(RunContext& rc);

// The procedures of styled runs and of glyphs asked by name, written the
// first time a virtual page needs them (and guarded, so that they are
// defined once and every page still prints on its own):
//   face underline colour background VELM$sty   puts a style in force
//     (face 0 regular, 1 bold, 2 italic, 3 both; colours 16#RRGGBB or -1);
//   (text) VELM$sshow, VELM$sgshow   a styled run of the base or own font;
//   (/uniXXXX/name ...) VELM$x, VELM$sx   glyphs asked by name, plain or
//     styled, each of the pair tried in turn, else the substitute.
// A styled run keeps the advance the regular face gives its text, so that
// nothing after it moves.
void WriteTextExtras(RunContext& rc);

}  // namespace velm
