// What the colour escapes of a text (ESC "[" ... "m") have set, and the
// style they make on paper.
#pragma once

#include <cstdint>

#include "runtime/TextStyle.h"

namespace velm::textrun {

// What the colour escapes of the text have set so far.
struct SgrState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  uint32_t foreground = kNoColor;
  uint32_t background = kNoColor;

  static SgrState Of(const TextStyle& s) {
    SgrState state;
    state.bold = s.bold;
    state.italic = s.italic;
    state.underline = s.underline;
    state.foreground = s.color;
    state.background = s.background;
    return state;
  }
  // A colour as light as a terminal's white would not show on paper: with
  // no background of its own the text keeps the ink.
  static bool TooLightForPaper(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 255, b = c & 255;
    return 299 * r + 587 * g + 114 * b > 200 * 1000;
  }
  TextStyle Style() const {
    TextStyle t;
    t.bold = bold;
    t.italic = italic;
    t.underline = underline;
    t.color = foreground;
    t.background = background;
    if (reverse) {
      t.color = background == kNoColor ? 0xFFFFFF : background;
      t.background = foreground == kNoColor ? 0x000000 : foreground;
    }
    if (t.background == kNoColor && t.color != kNoColor && TooLightForPaper(t.color))
      t.color = kNoColor;
    return t;
  }
};

// The colour of the terminals' 256-colour palette numbered n.
uint32_t PaletteColor(int n);

}  // namespace velm::textrun
