#include "text/ColourEscapes.h"

#include <algorithm>
#include <string_view>

#include "text/TextRun.h"

namespace velm::textrun {

// The colours of the 256-colour palette of terminals: the 16 of xterm,
// a 6x6x6 cube, 24 grays.
uint32_t PaletteColor(int n) {
  static constexpr uint32_t kSixteen[16] = {
      0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
      0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  if (n < 16) return kSixteen[std::max(n, 0)];
  if (n < 232) {
    static constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    n -= 16;
    return kLevels[n / 36] << 16 | kLevels[n / 6 % 6] << 8 | kLevels[n % 6];
  }
  const uint32_t gray = 8 + 10 * static_cast<uint32_t>(std::min(n, 255) - 232);
  return gray << 16 | gray << 8 | gray;
}

// An escape sequence is removed whole: a control sequence (ESC "[" ...
// final byte; "m" sets the style), a string (OSC, DCS ... up to BEL or
// ESC "\\"), or ESC and its one final byte. A sequence broken off by a
// byte that cannot belong to it ends there, and that byte is read as text;
// a line feed or form feed always ends it.
void TextRun::EscapeSequence() {
  auto more = [this] { return in_.position() < end_ && in_.PeekByte(rc_) >= 0; };
  if (!more()) return;
  const int first = in_.PeekByte(rc_);
  if (first == '[') {
    in_.ReadByte(rc_);
    char parameters[64];
    int n = 0;
    bool intermediate = false, overlong = false;
    while (more()) {
      const int b = in_.PeekByte(rc_);
      if (b >= 0x30 && b <= 0x3F) {
        if (n < static_cast<int>(sizeof parameters))
          parameters[n++] = static_cast<char>(b);
        else
          overlong = true;
      } else if (b >= 0x20 && b <= 0x2F) {
        intermediate = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        in_.ReadByte(rc_);
        if (b == 'm' && !intermediate && !overlong)
          SelectGraphicRendition(std::string_view(parameters, static_cast<std::size_t>(n)));
        return;
      } else {
        return;
      }
      in_.ReadByte(rc_);
    }
    return;
  }
  if (first == ']' || first == 'P' || first == 'X' || first == '^' || first == '_') {
    in_.ReadByte(rc_);
    for (int i = 0; i < 4096 && more(); ++i) {
      const int b = in_.PeekByte(rc_);
      if (b == kLineFeed || b == kFormFeed) return;
      in_.ReadByte(rc_);
      if (b == 7) return;
      if (b == kEscape) {
        if (more() && in_.PeekByte(rc_) == '\\') in_.ReadByte(rc_);
        return;
      }
    }
    return;
  }
  while (more()) {
    const int b = in_.PeekByte(rc_);
    if (b < 0x20 || b > 0x7E) return;
    in_.ReadByte(rc_);
    if (b >= 0x30) return;  // the final byte after any intermediates
  }
}

// "ESC [ ... m": weight, slant, underline, reverse video, and the colours
// of the text and its background (the 8 and 16 of terminals, the 256 of
// the palette, 24-bit ones), by ";" or ":" separated parameters.
void TextRun::SelectGraphicRendition(std::string_view parameters) {
  int values[32];
  bool joined[32];  // the value followed a ":" (a sub-parameter)
  int count = 0;
  {
    int value = 0;
    bool sub = false;
    for (std::size_t i = 0; i <= parameters.size() && count < 32; ++i) {
      const char c = i < parameters.size() ? parameters[i] : ';';
      if (c >= '0' && c <= '9') {
        value = std::min(value * 10 + (c - '0'), 100000);
      } else if (c == ';' || c == ':') {
        values[count] = value;
        joined[count++] = sub;
        value = 0;
        sub = c == ':';
      } else {
        return;  // private parameters ("<", "=", ">", "?"): not a style
      }
    }
  }
  SgrState& st = sgr_;
  for (int i = 0; i < count; ++i) {
    const int code = values[i];
    if (code == 38 || code == 48) {
      // A colour of the palette (5;n) or of 24 bits (2;r;g;b); with ":"
      // the 24-bit form may carry an empty colour space first.
      int k = i + 1;
      const bool colon = k < count && joined[k];
      auto has = [&](int index) { return index < count && (!colon || joined[index]); };
      uint32_t color = kNoColor;
      if (has(k) && values[k] == 5 && has(k + 1)) {
        color = PaletteColor(std::min(values[k + 1], 255));
        i = k + 1;
      } else if (has(k) && values[k] == 2) {
        int last = k;
        while (has(last + 1) && (colon || last < k + 3)) ++last;
        if (last - k >= 3) {
          auto level = [&](int index) {
            return static_cast<uint32_t>(std::min(values[index], 255));
          };
          color = level(last - 2) << 16 | level(last - 1) << 8 | level(last);
        }
        i = last;
      } else {
        i = k - 1 + (has(k) ? 1 : 0);
      }
      if (color != kNoColor) (code == 38 ? st.foreground : st.background) = color;
      continue;
    }
    if (i > 0 && joined[i]) continue;  // a sub-parameter of something else
    if (code == 0) {
      st = SgrState{};
    } else if (code == 1) {
      st.bold = true;
    } else if (code == 3) {
      st.italic = true;
    } else if (code == 4 || code == 21) {
      st.underline = !(i + 1 < count && joined[i + 1] && values[i + 1] == 0);
    } else if (code == 7) {
      st.reverse = true;
    } else if (code == 22) {
      st.bold = false;
    } else if (code == 23) {
      st.italic = false;
    } else if (code == 24) {
      st.underline = false;
    } else if (code == 27) {
      st.reverse = false;
    } else if (code >= 30 && code <= 37) {
      st.foreground = PaletteColor(code - 30);
    } else if (code == 39) {
      st.foreground = kNoColor;
    } else if (code >= 40 && code <= 47) {
      st.background = PaletteColor(code - 40);
    } else if (code == 49) {
      st.background = kNoColor;
    } else if (code >= 90 && code <= 97) {
      st.foreground = PaletteColor(code - 90 + 8);
    } else if (code >= 100 && code <= 107) {
      st.background = PaletteColor(code - 100 + 8);
    }
  }
  overstruck_ = false;
  tl_.style = StyleInForce();
}

}  // namespace velm::textrun
