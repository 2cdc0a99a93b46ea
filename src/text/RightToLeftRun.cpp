// Right-to-left runs of a text line, put in the order they are shown.
#include <algorithm>
#include <cstdint>

#include "runtime/CharWidth.h"
#include "runtime/Utf8.h"
#include "text/TextRun.h"

namespace velm::textrun {

// A right-to-left character and the rest of the line after it, as far as
// the line's columns, the next control (a tab, a line end, an escape) and
// the block read go: put in the order the bidirectional algorithm shows it
// (the line read left to right), one cell to a character as read.
void TextRun::PutRightToLeftRun(char32_t first) {
  constexpr int kMostChars = 256;
  char32_t logical[kMostChars], visual[kMostChars];
  logical[0] = first;
  int n = 1, taken = 0;
  int columns = tl_.textWidth - tl_.column;
  if (columns <= 0) columns = tl_.textWidth;  // the first character wraps
  columns -= ClassifyChar(first) == CharKind::Wide ? 2 : 1;
  const uint8_t* const begin = in_.BufferedBegin();
  // Not past the highlighted token: the style changes there.
  const Pos until = highlighter_ ? std::min(end_, highlightUntil_) : end_;
  const int64_t room = std::min<int64_t>(in_.BufferedEnd() - begin, until - in_.position());
  for (int64_t at = 0; at < room && n < kMostChars;) {
    char32_t c;
    const int bytes = DecodeUtf8(begin + at, begin + room, c);
    if (c == kReplacementChar || c < 0x20 || (c >= 0x7F && c < 0xA0)) break;
    const CharKind kind = c < 0x80 ? CharKind::Narrow : ClassifyChar(c);
    const int width = kind == CharKind::Wide ? 2 : kind == CharKind::Narrow ? 1 : 0;
    if (width > columns) break;
    columns -= width;
    logical[n++] = c;
    at += bytes;
    taken = static_cast<int>(at);
  }
  if (!rc_.platform.RightToLeftVisualOrder(logical, n, visual))
    std::copy(logical, logical + n, visual);
  if (taken > 0) {
    previous_ = begin[taken - 1];
    in_.Consume(taken);
  }
  for (int i = 0; i < n; ++i) PutAny(visual[i]);
}

}  // namespace velm::textrun
