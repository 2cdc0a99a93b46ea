#include "compose/SystemGlyphs.h"

#include "compose/GlyphSet.h"
#include "runtime/RunContext.h"
#include "runtime/Utf8.h"

namespace velm {

void PlaceSystemGlyph(RunContext& rc, char32_t c, PlacedChar& placed) {
  if (!rc.everydayText || placed.action != PlacedChar::Action::Add) return;
  const bool wide = placed.glyph.face == Face::Own && placed.glyph.code == kWideSubstituteCode &&
                    c != kReplacementChar;
  const bool unnamed = placed.glyph.face == Face::Named && ListedGlyphName(c) == nullptr;
  if (!wide && !unnamed) return;
  if (rc.systemGlyphs.Find(rc.platform, c) == nullptr) {
    placed.substituted = true;
    return;
  }
  placed.glyph = Glyph{Face::Named, 0};
  placed.shown = c;
  placed.substituted = false;
}

}  // namespace velm
