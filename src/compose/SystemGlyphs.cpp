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

constexpr char32_t kZeroWidthJoiner = 0x200D;

// Emoji that begin a cluster (the pictographs of the emoji tables, near
// enough): not the regional indicators, which pair by their own columns,
// nor the skin-tone modifiers.
bool IsEmoji(char32_t c) {
  if (c < 0x2300) return c == 0x203C || c == 0x2049 || c == 0x2122 || c == 0x2139;
  if (c <= 0x27BF) return c <= 0x23FF || c >= 0x2600 || (c >= 0x25A0 && c <= 0x25FF);
  if (c >= 0x2B00 && c <= 0x2BFF) return true;
  if (c == 0x3030 || c == 0x303D || c == 0x3297 || c == 0x3299) return true;
  if (c < 0x1F000 || c > 0x1FAFF) return false;
  return !(c >= 0x1F1E6 && c <= 0x1F1FF) && !IsSkinTone(c);
}

}  // namespace

bool IsSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

void PlaceSystemGlyph(RunContext& rc, LineBuffer& line, char32_t c, PlacedChar& placed) {
  if (!rc.everydayText) return;
  // An emoji sequence is one cluster, drawn as its first character in its
  // columns: what a joiner joins to it, and a skin tone on it, take none.
  if (line.clusterEnd == line.length && line.length > 0) {
    if (c == kZeroWidthJoiner) {
      line.joinAt = line.length;
      return;
    }
    if (line.joinAt == line.length || IsSkinTone(c)) {
      placed = PlacedChar{};
      return;
    }
  }
  if (placed.action == PlacedChar::Action::Add && IsEmoji(c)) placed.cluster = c;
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
