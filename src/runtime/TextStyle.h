// How a run of text looks: its face, its line, its colours. Set by the
// text formatter from man-page overstrike, colour escapes and source
// highlighting, and drawn by the output device; it never moves a
// character.
#pragma once

#include <cstdint>

namespace velm {

// 0xRRGGBB, or none: the default ink (black) or no background.
constexpr uint32_t kNoColor = 0xFFFFFFFFu;

struct TextStyle {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  uint32_t color = kNoColor;
  uint32_t background = kNoColor;

  bool Plain() const { return !bold && !italic && !underline && color == kNoColor &&
                              background == kNoColor; }
  // It changes the font or draws beside the text (colour alone does not).
  bool Decorated() const { return bold || italic || underline || background != kNoColor; }
  bool operator==(const TextStyle&) const = default;
};

}  // namespace velm
