#include "compose/SystemGlyphs.h"

#include "compose/GlyphSet.h"
#include "runtime/CharWidth.h"
#include "runtime/RunContext.h"
#include "runtime/Utf8.h"

namespace velm {

namespace {

// A mark PlaceChar made the substitute, or left out after a glyph asked by
// name; not one that belongs to a substitute before it.
bool MarkOnAGlyph(const LineBuffer& line, char32_t c, const PlacedChar& placed) {
  if (!placed.substituted || ClassifyChar(c) != CharKind::Combining) return false;
  if (placed.action == PlacedChar::Action::Add) return placed.glyph.face == Face::Own;
  return placed.action == PlacedChar::Action::Nothing && line.face == Face::Named &&
         line.length > 0 && line.lastEnd == line.length && line.lastChar != kReplacementChar;
}

}  // namespace

void PlaceSystemGlyph(RunContext& rc, const LineBuffer& line, char32_t c, PlacedChar& placed) {
  if (!rc.everydayText) return;
  if (MarkOnAGlyph(line, c, placed)) {
    if (rc.systemGlyphs.Find(rc.platform, c) == nullptr) return;
    placed.action = PlacedChar::Action::Add;
    placed.glyph = Glyph{Face::Named, 0};
    placed.shown = c;
    placed.columns = 0;
    placed.substituted = false;
    return;
  }
  if (placed.action != PlacedChar::Action::Add) return;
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
