// The part of the document prologue that lets text print as its
// characters: the body and header fonts re-encoded with glyph names of the
// Adobe Glyph List, and velm's own font of box-drawing characters, block
// elements and the substitute glyph, shown through "VELM$gshow".
#pragma once

#include "device/Device.h"

namespace velm {

struct RunContext;

// Written once, after the sheet geometry is known (the own font's cells
// are as high as the text's line pitch).
void WriteTextFonts(RunContext& rc);

// The same fonts for a device that defines them itself (a PDF).
TextFontSet TextFontsOfRun(const RunContext& rc);

}  // namespace velm
