// Man-page overstrike: a character struck over itself or an underscore.
#include <cstdint>

#include "text/TextRun.h"

namespace velm::textrun {

// The character the line ends with, where it begins in the line and the
// columns it takes; false when the line ends in none that can be struck
// over (nothing yet, a blank of a tab, a number field, a flushed part).
bool TextRun::TakeLastChar(char32_t& c, int& start, int& columns) {
  const LineBuffer& line = tl_.line;
  if (line.length == 0 || tl_.column == 0) return false;
  columns = 1;
  if (line.lastEnd >= 0 && line.lastEnd == line.length) {
    c = line.lastChar;
    start = line.lastStart;
    if (line.face == Face::Own && static_cast<uint8_t>(line.data[start]) == kWideSubstituteCode)
      columns = 2;
    return true;
  }
  // An ASCII character the byte rules or a run put: the byte before the
  // backspace, as it stands escaped at the end of the line.
  if (line.face != Face::Base || previous_ < 33 || previous_ >= 127) return false;
  const char last = static_cast<char>(previous_);
  const bool escaped = previous_ == '(' || previous_ == ')' || previous_ == '\\';
  if (line.data[line.length - 1] != last) return false;
  if (escaped && (line.length < 2 || line.data[line.length - 2] != '\\')) return false;
  c = previous_;
  start = line.length - (escaped ? 2 : 1);
  return true;
}

// Overstrike as nroff writes it: a character, a backspace and the same
// character is bold; an underscore and a character (either way round) is
// underlined, and both together are both. The character takes its columns
// once. A backspace after anything else is dropped, as any control is, and
// both characters print.
bool TextRun::Overstrike() {
  char32_t last = 0;
  int start = 0, columns = 1;
  if (!TakeLastChar(last, start, columns) || in_.position() >= end_) return false;
  const int peeked = in_.PeekByte(rc_);
  if (peeked < 32 || peeked == 127) return false;
  charStart_ = in_.position();
  const uint8_t lead = in_.ReadByte(rc_);
  const char32_t next = lead < 0x80 ? lead : ReadCharacter(lead);
  TextStyle style = tl_.style;
  char32_t shown = next;
  if (next == last && next != '_') {
    style.bold = true;
  } else if (last == '_') {
    style.underline = true;
  } else if (next == '_') {
    style.underline = true;
    shown = last;
  } else {
    PutAny(next);
    previous_ = lead;
    return true;
  }
  // The struck character leaves the line and comes back in its style (the
  // line up to it is flushed first when that changes the style).
  tl_.line.length = start;
  tl_.line.edited = true;
  tl_.line.lastEnd = -1;
  tl_.column -= columns;
  if (!overstruck_) styleBeforeOverstrike_ = tl_.style;
  overstruck_ = false;
  tl_.style = style;
  PutAny(shown);
  overstruck_ = true;
  previous_ = shown < 0x80 ? static_cast<uint8_t>(shown) : 0;
  return true;
}

}  // namespace velm::textrun
