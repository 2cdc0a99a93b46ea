// The formatter's byte loop: runs of bytes taken straight from the reader's
// buffer into the line (the fast path), and every other byte by its rule.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
#include <emmintrin.h>
#endif

#include "compose/ShowLine.h"
#include "compose/SystemGlyphs.h"
#include "runtime/CharWidth.h"
#include "runtime/RightToLeft.h"
#include "runtime/Utf8.h"
#include "text/TextRun.h"

namespace velm::textrun {
namespace {

// The glyph names of printable ASCII, from the blank on, as every text
// font has them (the quote and grave as velm's encoding prints them).
// clang-format off
constexpr const char* kAsciiGlyphNames[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quotesingle",
    "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero",
    "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "colon", "semicolon",
    "less", "equal", "greater", "question", "at", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
    "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "bracketleft",
    "backslash", "bracketright", "asciicircum", "underscore", "grave", "a", "b", "c", "d", "e",
    "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x",
    "y", "z", "braceleft", "bar", "braceright", "asciitilde",
};
// clang-format on

bool IsAsciiAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes that go into the line buffer unchanged: printable ASCII needing no
// escape. They are what the fast path copies in runs; a byte above 127
// begins a character that must be decoded.
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> t{};
  for (int c = 32; c < 128; ++c) t[c] = true;
  t['('] = t[')'] = t['\\'] = false;
  return t;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

// The bytes of eight (in memory order) that are not plain: below 32, above
// 127, "(", ")" or "\\". Only the lowest flag is exact, which is all the
// caller needs: where the first such byte stands.
constexpr uint64_t SpecialBytes(uint64_t eight) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto zeroBytes = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t control = (eight - kOnes * 0x20) & ~eight & kHighs;
  return control | (eight & kHighs) | zeroBytes((eight | kOnes) ^ (kOnes * ')')) |
         zeroBytes(eight ^ (kOnes * '\\'));
}

// The end of the blanks and ASCII signs from q that stand between two words
// asked by name (a character above ASCII follows them); q where none do.
const uint8_t* NamedSignsEnd(const uint8_t* q, const uint8_t* stop) {
  const uint8_t* r = q;
  while (r < stop && *r >= 32 && *r < 127 && !IsAsciiAlnum(*r)) ++r;
  return r > q && r < stop && *r >= 0x80 ? r : q;
}

}  // namespace

const TextRun::NamedGlyphEntry* TextRun::NamedAsciiFits(uint8_t b) {
  NamedGlyphEntry& e = namedAscii_[b];
  if (e.c == 0) {
    e.c = b;
    const uint16_t slot = NamedGlyphSlot(rc_.namedGlyphs, b);
    if (slot != 0) {
      // Asked for by the names every text font has.
      char pair[32];
      const int n = std::snprintf(pair, sizeof pair, "/uni%04X/%s", b, kAsciiGlyphNames[b - 32]);
      rc_.namedGlyphs.names[slot].assign(pair, static_cast<std::size_t>(n));
      const uint8_t code = static_cast<uint8_t>(slot & 0xFF);
      e.slot = slot;
      e.byte = code >= 32 && code != 127 && code != '(' && code != ')' && code != '\\' ? code : 0;
    }
  }
  return e.byte != 0 && tl_.line.namedSet == e.slot >> 8 ? &e : nullptr;
}

// Takes the bytes from the reader's buffer that need no rule beyond the
// line buffer itself: printable ASCII characters, escaped ones and tabs, as
// long as the line neither reaches its right edge nor the flush length.
// Exactly what the byte-by-byte rules would do with them.
bool TextRun::TakeRun() {
  if (!RunStyleReady()) return false;
  const uint8_t* const begin = in_.BufferedBegin();
  // A run ends where the highlighting's style does.
  const Pos runEnd = highlighter_ ? std::min(end_, highlightUntil_) : end_;
  const uint8_t* const stop =
      begin + std::min<int64_t>(in_.BufferedEnd() - begin, runEnd - in_.position());
  const uint8_t* q = begin;
  int length = tl_.line.length;
  int column = tl_.column;
  // Inside a named run, the end of the blanks and signs ahead that stay in it.
  const uint8_t* namedUntil = q;
  while (q < stop) {
    if (tl_.line.face != Face::Base && *q < 0x80) {
      if (!TakeAsciiInOtherFace(q, stop, namedUntil, length, column)) break;
      continue;
    }
    const int limit = static_cast<int>(
        std::min<int64_t>(stop - q, std::min(tl_.textWidth - column, kFlushAt - length)));
    if (limit <= 0) break;
    // An escaped character taken inside the sixteen-byte loop uses one more
    // byte of the line: the run ends a byte earlier for each.
    const uint8_t* stepEnd = q + limit;
    const uint8_t* const r = CopyPlainBytes(q, stepEnd, tl_.line.data, length);
    column += static_cast<int>(r - q);
    q = r;
    // An escape taken as the last byte of a step may leave the run a byte
    // past its shortened end: the next byte is then beyond the edge, or
    // the block, and the limits are worked out again.
    if (q >= stepEnd) continue;
    const uint8_t c = *q;
    if (c == '(' || c == ')' || c == '\\') {
      tl_.line.data[length++] = '\\';
      tl_.line.data[length++] = static_cast<char>(c);
      ++column;
      ++q;
      continue;
    }
    if (c >= 0x80) {
      if (!TakeAboveAscii(q, stop, length, column)) break;
      continue;
    }
    if (c != kTab || !TakeTab(length, column)) break;
    ++q;
    UpdatePercent(in_.position() + (q - begin));
  }
  const int n = static_cast<int>(q - begin);
  if (n == 0) return false;
  previous_ = begin[n - 1];
  tl_.line.length = length;
  tl_.column = column;
  in_.Consume(n);
  return true;
}

// A new style starts a run of its own: false where the run must not start.
bool TextRun::RunStyleReady() {
  if (overstruck_) return false;
  if (tl_.line.style != tl_.style) {
    // A listing changes style every few words: the run of the new style
    // starts here rather than by the slow way.
    if (!highlighter_) return false;
    ChangeStyle();
  }
  return true;
}

// After a run of another font an ASCII character opens a run of the page's
// font; false where the run ends before it.
bool TextRun::TakeAsciiInOtherFace(const uint8_t*& q, const uint8_t* stop,
                                   const uint8_t*& namedUntil, int& length, int& column) {
  char* const data = tl_.line.data;
  const uint8_t b = *q;
  if (b < 32 || b == 127 || column >= tl_.textWidth || length + kGlyphRoom > kFlushAt) return false;
  if (tl_.line.face == Face::Named) {
    // Blanks and signs between two words asked by name stay in their
    // run, as the font's own glyphs asked by name: a Greek or Cyrillic
    // text is then a run a line rather than one a word.
    if (q >= namedUntil) namedUntil = NamedSignsEnd(q, stop);
    if (q < namedUntil && column < tl_.textWidth && length < kFlushAt) {
      if (const NamedGlyphEntry* e = NamedAsciiFits(b); e != nullptr) {
        if (e->stamp != namedStamp_) {
          tl_.line.namedFresh = true;
          namedAscii_[b].stamp = namedStamp_;
        }
        data[length++] = static_cast<char>(e->byte);
        tl_.line.lastEnd = -1;  // nothing a mark composes with
        ++column;
        ++q;
        return true;
      }
    }
    // The run of glyphs asked by name ends; the character is then taken
    // as any in the page's font.
    std::memcpy(data + length, ") VELM$x (", 10);
    length += 10;
    tl_.line.face = Face::Base;
    return true;
  }
  tl_.line.length = length;
  AppendGlyph(tl_.line, Glyph{Face::Base, b}, b);
  length = tl_.line.length;
  ++column;
  ++q;
  return true;
}

// Copies the plain bytes from q on into the line, up to stepEnd or the
// first byte that is not plain; "(", ")" and "\\" met in the sixteen-byte
// loop are escaped on the way, each shortening stepEnd by a byte. Returns
// where it stopped.
const uint8_t* TextRun::CopyPlainBytes(const uint8_t* q, const uint8_t*& stepEnd, char* data,
                                       int& length) {
  const uint8_t* r = q;
  // A byte that is not plain ends the run where it stands.
  bool special = false;
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
  // Sixteen bytes at a time where the processor has the instructions for
  // it, then eight at a time while they last.
  {
    const __m128i below = _mm_set1_epi8(31);
    const __m128i open = _mm_set1_epi8('(');
    const __m128i close = _mm_set1_epi8(')');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (stepEnd - r >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(data + length), v);
      const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
      const __m128i escaped =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                       _mm_cmpeq_epi8(v, backslash));
      // The sign bit marks a byte above 127.
      const unsigned mask =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, escaped), v)));
      if (mask != 0) {
        const int plain = std::countr_zero(mask);
        length += plain;
        r += plain;
        if ((static_cast<unsigned>(_mm_movemask_epi8(escaped)) >> plain) & 1u) {
          // "(", ")" or "\\": escaped here, and the run goes on.
          data[length] = '\\';
          data[length + 1] = static_cast<char>(*r);
          length += 2;
          ++r;
          --stepEnd;
          continue;
        }
        special = true;
        break;
      }
      length += 16;
      r += 16;
    }
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    while (!special && stepEnd - r >= 8) {
      uint64_t eight;
      std::memcpy(&eight, r, sizeof eight);
      std::memcpy(data + length, r, sizeof eight);
      const uint64_t flags = SpecialBytes(eight);
      if (flags != 0) {
        const int plain = std::countr_zero(flags) / 8;
        length += plain;
        r += plain;
        special = true;
        break;
      }
      length += 8;
      r += 8;
    }
  }
  if (!special)
    while (r < stepEnd && kPlain[*r]) data[length++] = static_cast<char>(*r++);
  return r;
}

// Characters above ASCII one after another, taken without going round the
// run's loop: each decoded in place and put as the byte rules put it where
// that needs no rule of its own. False where the run ends at q.
bool TextRun::TakeAboveAscii(const uint8_t*& q, const uint8_t* stop, int& length, int& column) {
  uint8_t c = *q;
  for (;;) {
    // A Latin character of the base font, decoded in place; anything
    // else goes the slow way.
    if (job_.textEncoding == TextEncoding::Undecided) return false;
    char32_t decoded;
    int bytes = 1;
    if (job_.textEncoding == TextEncoding::CodePage) {
      decoded = rc_.textCodePage[c - 0x80];
    } else {
      bytes = DecodeUtf8(q, stop, decoded);
      if (decoded == kReplacementChar || IsRightToLeft(decoded)) return false;
    }
    if (!TakeDecoded(decoded, length, column)) return false;
    // Past the character; the next one above ASCII is taken at once.
    q += bytes;
    if (tl_.line.face == Face::Named && job_.textEncoding == TextEncoding::Utf8)
      TakeKeptTwoByteChars(q, stop, length, column);
    if (!(q < stop && *q >= 0x80 && column < tl_.textWidth && length < kFlushAt)) return true;
    c = *q;
  }
}

// One decoded character of the run: the base font's own, one asked by name
// before, a wide substitute, or one placed; false (nothing done) where it
// needs the slow way.
bool TextRun::TakeDecoded(char32_t decoded, int& length, int& column) {
  char* const data = tl_.line.data;
  const int width = tl_.textWidth;
  // Inside a run of another font the base font's code does not matter.
  const uint8_t code = tl_.line.face == Face::Base ? CommonBaseCode(decoded) : 0;
  if (code == 0) {
    // Any other character, where it takes one column and needs no
    // flush: placed as the byte rules place it. One asked by name
    // before, after another such, is its kept names added.
    NamedGlyphEntry& kept = namedGlyphs_[NamedGlyphHash(decoded)];
    const Face face = tl_.line.face;
    const bool inRun = face == Face::Named && tl_.line.namedSet == kept.slot >> 8;
    // Or it opens a run of them after the page's font (the first set).
    const bool opens = face == Face::Base && kept.slot >> 8 == 0 && length + 9 <= kFlushAt;
    if (kept.c == decoded && kept.byte != 0 && (inRun || opens) && column < width &&
        length < kFlushAt && tl_.line.joinAt != length) {
      if (opens) {
        if (length > 0) {
          std::memcpy(data + length, ") show (", 8);
          length += 8;
        }
        tl_.line.face = Face::Named;
        tl_.line.namedSet = 0;
        tl_.line.named = true;
      }
      if (kept.stamp != namedStamp_) {
        // Its first time in a line of this page: the side may not have it.
        tl_.line.namedFresh = true;
        kept.stamp = namedStamp_;
      }
      tl_.line.lastStart = length;
      data[length++] = static_cast<char>(kept.byte);
      tl_.line.lastChar = decoded;
      tl_.line.lastEnd = length;
      ++column;
      return true;
    }
    // A wide character without a glyph after another, as in a Chinese
    // text: its wide substitute, put as PutDecoded puts it (not an emoji:
    // it may begin or join a cluster).
    if (face == Face::Own && decoded >= 0x1100 && (decoded < 0x1F000 || decoded > 0x1FAFF) &&
        column + 2 <= width && length < kFlushAt && length + kGlyphRoom <= LineBuffer::kCapacity &&
        ClassifyChar(decoded) == CharKind::Wide) {
      if (pass_ == Pass::Printing && job_.pageSelected) ++job_.substitutedChars;
      tl_.line.lastStart = length;
      data[length++] = static_cast<char>(kWideSubstituteCode);
      tl_.line.lastChar = kReplacementChar;
      tl_.line.lastEnd = length;
      column += 2;
      return true;
    }
    return TakePlacedChar(decoded, length, column);
  }
  if (code < 32 && length > kFlushAt - 4) return false;
  tl_.line.lastStart = length;
  if (code < 32) {
    data[length++] = '\\';
    data[length++] = static_cast<char>('0' + (code >> 6));
    data[length++] = static_cast<char>('0' + ((code >> 3) & 7));
    data[length++] = static_cast<char>('0' + (code & 7));
  } else {
    data[length++] = static_cast<char>(code);
  }
  tl_.line.lastChar = decoded;
  tl_.line.lastEnd = length;
  ++column;
  return true;
}

// Inside a run asked by name (Greek, Cyrillic), two-byte characters asked
// before on this page, one after another: exactly as TakeDecoded puts
// them, without the rules they do not need.
void TextRun::TakeKeptTwoByteChars(const uint8_t*& q, const uint8_t* stop, int& length,
                                   int& column) {
  char* const data = tl_.line.data;
  const uint8_t set = tl_.line.namedSet;
  while (stop - q >= 2 && q[0] >= 0xC2 && q[0] < 0xE0 && (q[1] & 0xC0) == 0x80 &&
         column < tl_.textWidth && length < kFlushAt) {
    const char32_t two = (char32_t{q[0] & 0x1Fu} << 6) | (q[1] & 0x3Fu);
    const NamedGlyphEntry& next = namedGlyphs_[NamedGlyphHash(two)];
    if (next.c != two || next.byte == 0 || next.slot >> 8 != set || next.stamp != namedStamp_)
      break;
    tl_.line.lastStart = length;
    data[length++] = static_cast<char>(next.byte);
    tl_.line.lastChar = two;
    tl_.line.lastEnd = length;
    ++column;
    q += 2;
  }
}

// A tab within the line and the flush length: its blanks; false where it
// needs the slow way.
bool TextRun::TakeTab(int& length, int& column) {
  char* const data = tl_.line.data;
  const int tabStop = (column / tabSize_ + 1) * tabSize_;
  if (tabStop > tl_.textWidth || length + (tabStop - column) > kFlushAt) return false;
  const int blanks = tabStop - column;
  if (blanks <= 8 && length + 8 <= LineBuffer::kCapacity)
    std::memcpy(data + length, "        ", 8);  // one fixed store for the usual tab
  else
    std::memset(data + length, ' ', static_cast<std::size_t>(blanks));
  length += blanks;
  column = tabStop;
  return true;
}

// A character of one column that is neither a substitute nor a mark, put
// as PutDecoded puts it when that needs neither a flush nor a wrap; false
// (nothing done) otherwise. Kept out of the run's loop.
bool TextRun::TakePlacedChar(char32_t c, int& length, int& column) {
  if (column >= tl_.textWidth || length >= kFlushAt) return false;
  tl_.line.length = length;
  // A character asked by name before is put from its kept names.
  NamedGlyphEntry& kept = namedGlyphs_[NamedGlyphHash(c)];
  if (kept.c == c && kept.slot != 0 && tl_.line.joinAt != length) {
    if (length + kNamedGlyphRoom > LineBuffer::kCapacity) return false;
    AppendNamedGlyph(tl_.line, c, kept.slot);
    length = tl_.line.length;
    ++column;
    return true;
  }
  PlacedChar placed = PlaceChar(tl_.line, c);
  PlaceSystemGlyph(rc_, tl_.line, c, placed);
  if (placed.glyph.face == Face::Named && placed.action == PlacedChar::Action::Add &&
      !placed.substituted) {
    const uint16_t slot = NamedGlyphSlot(rc_.namedGlyphs, c);
    if (slot != 0) {
      const uint8_t code = static_cast<uint8_t>(slot & 0xFF);
      kept.c = c;
      kept.slot = slot;
      kept.byte =
          code >= 32 && code != 127 && code != '(' && code != ')' && code != '\\' ? code : 0;
    }
  }
  if (placed.action != PlacedChar::Action::Add) return false;
  if (placed.columns == 2 && placed.substituted) {
    // A wide character without a glyph, as in a Chinese text: its wide
    // substitute where the line has the two columns, counted as
    // PutDecoded counts it.
    if (column + 2 > tl_.textWidth || length + kGlyphRoom > LineBuffer::kCapacity) return false;
    if (pass_ == Pass::Printing && job_.pageSelected) ++job_.substitutedChars;
    PutPlacedChar(tl_.line, placed);
    length = tl_.line.length;
    column += 2;
    return true;
  }
  if (placed.columns != 1 || placed.substituted) return false;
  const int room = placed.glyph.face == Face::Named ? kNamedGlyphRoom : kGlyphRoom;
  if (length + room > LineBuffer::kCapacity) return false;
  PutPlacedChar(tl_.line, placed);
  length = tl_.line.length;
  ++column;
  return true;
}

// Drops the rest of a truncated line up to its end.
bool TextRun::SkipTruncatedRun() {
  const uint8_t* const begin = in_.BufferedBegin();
  const int64_t room = std::min<int64_t>(in_.BufferedEnd() - begin, end_ - in_.position());
  int n = 0;
  while (n < room && begin[n] >= 32) ++n;
  if (n == 0) return false;
  previous_ = begin[n - 1];
  in_.Consume(n);
  UpdatePercent();
  return true;
}
// Page-bottom test, then the pending line is written and emptied.
void TextRun::Flush() {
  flushed_ = true;
  const SheetGeometry& g = g_;
  bool pageStarted = false;
  if (cell_.penY < g.textBottom) {
    ReportProgress(rc_, ProgressEvent::PageStatus, kRepeatPercent, pass_);
    if (pass_ == Pass::Counting) {
      // The new page begins with the output line being flushed.
      AddSpan(rc_, outputLineBegin_);
      rc_.pages[rc_.pages.count].continuesLine = outputLineContinues_;
      rc_.pages[rc_.pages.count].style = outputLineStyle_;
      if (highlighter_) highlighter_->RecordPage(rc_.pages[rc_.pages.count]);
      cell_.penY = g.textTop;
    } else {
      StartVirtualPage(rc_);
    }
    pageStarted = true;
  }
  if (!pageStarted && job_.lineNumber % 16 == 0)
    ReportProgress(rc_, ProgressEvent::PageStatus, kRepeatPercent, pass_);

  // Glyphs put in lines of another page, or in lines not written, may not
  // be defined where this line prints: it is looked at whole.
  const int64_t key = int64_t{job_.sheetsInRun} << 32 ^ static_cast<uint32_t>(job_.vpageCounter);
  if (key != stampKey_) {
    stampKey_ = key;
    ++namedStamp_;
    tl_.line.namedFresh = true;
  }
  if (tl_.line.edited) tl_.line.namedFresh = true;
  if (job_.pageSelected && pass_ == Pass::Printing) {
    // A "+" 1.5 character widths left of the text edge; the current point
    // stays on the stack meanwhile.
    if (tl_.continuation)
      rc_.device->ContinuationMark(rc_, g.textLeft - 1.5 * g.charWidth, cell_.penY);
    WriteShowLine(rc_, tl_.line);
    if (tl_.line.edited) ++namedStamp_;
  } else if (tl_.line.named) {
    ++namedStamp_;
  }
  tl_.continuation = false;
  tl_.line.Clear();
}

// A new style ends the run of the old one.
void TextRun::ChangeStyle() {
  if (!tl_.line.Empty()) Flush();
  tl_.line.style = tl_.style;
}

// Flushes the line when `room` more bytes might not fit.
void TextRun::MakeRoom(int room) {
  if (tl_.line.length >= kFlushAt || tl_.line.length + room > LineBuffer::kCapacity) Flush();
}

// The right-edge rule for a character of `columns` columns: false when the
// line is truncated and the character is dropped; otherwise the line has
// wrapped if the character would not fit. A wide character wraps when its
// second column would not fit, unless it begins the line.
bool TextRun::FitToWidth(int columns) {
  const bool overflows = tl_.column >= tl_.textWidth ||
                         (columns > 1 && tl_.column > 0 && tl_.column + columns > tl_.textWidth);
  if (!overflows) return true;
  if (truncate_) {
    // The mark is set once per line; whatever follows is dropped.
    if (!tl_.truncated) {
      if (tl_.line.face == Face::Base) {
        tl_.line.Append(' ');
        tl_.line.Append('+');
      } else {
        AppendGlyph(tl_.line, Glyph{Face::Base, ' '}, ' ');
        AppendGlyph(tl_.line, Glyph{Face::Base, '+'}, '+');
      }
      tl_.truncated = true;
    }
    return false;
  }
  Flush();
  cell_.penY -= g_.lineHeight;
  MoveToLineStart(rc_, pass_);
  BeginContinuationLine();
  LineBeginsAt(charStart_, true);
  return true;
}

// One ASCII character of one column.
void TextRun::Put(uint8_t c) {
  EndOverstrike();
  if (tl_.line.style != tl_.style) ChangeStyle();
  MakeRoom(tl_.line.face == Face::Base ? 2 : kGlyphRoom);
  if (!FitToWidth(1)) return;
  if (tl_.line.face == Face::Base)
    AppendShowChar(tl_.line, c);
  else
    AppendGlyph(tl_.line, Glyph{Face::Base, c}, c);
}

// A character that begins with a byte above 127: decoded, then put as its
// glyph, composed with the character before it, or as the substitute.
void TextRun::PutCharacter(uint8_t lead) {
  StrayBytes stray;
  const char32_t c = ReadCharacter(lead, rc_.everydayText ? &stray : nullptr);
  if (stray.count == 0) {
    if (IsRightToLeft(c) && rc_.everydayText && job_.textEncoding == TextEncoding::Utf8)
      PutRightToLeftRun(c);
    else
      PutDecoded(c);
    return;
  }
  // Stray bytes in UTF-8 text: each its code page's character, counted as
  // a substitute.
  for (int i = 0; i < stray.count; ++i) {
    if (pass_ == Pass::Printing && job_.pageSelected) ++job_.substitutedChars;
    PutDecoded(rc_.textCodePage[stray.bytes[i] - 0x80]);
  }
}

// A character of any code, as the byte rules put it.
void TextRun::PutAny(char32_t c) {
  if (c < 0x80) {
    Put(static_cast<uint8_t>(c));
    ++tl_.column;
  } else {
    PutDecoded(c);
  }
}

void TextRun::PutDecoded(char32_t c) {
  EndOverstrike();
  if (tl_.line.style != tl_.style) ChangeStyle();
  MakeRoom(kGlyphRoom);
  PlacedChar placed = PlaceChar(tl_.line, c);
  PlaceSystemGlyph(rc_, tl_.line, c, placed);
  if (placed.glyph.face == Face::Named &&
      tl_.line.length + kNamedGlyphRoom > LineBuffer::kCapacity) {
    Flush();
    placed = PlaceChar(tl_.line, c);
    PlaceSystemGlyph(rc_, tl_.line, c, placed);
  }
  const bool counted = pass_ == Pass::Printing && job_.pageSelected;
  if (placed.action == PlacedChar::Action::Add && !FitToWidth(placed.columns)) return;
  if (placed.substituted && counted) {
    ++job_.substitutedChars;
    if (job_.firstSubstituted == 0) job_.firstSubstituted = c;
  }
  PutPlacedChar(tl_.line, placed);
  tl_.column += placed.columns;
}

// The rest of the character whose first byte was just read. A sequence
// cut short or invalid gives U+FFFD, with the bytes it took in `stray`.
char32_t TextRun::ReadCharacter(uint8_t lead, StrayBytes* stray) {
  if (job_.textEncoding == TextEncoding::Undecided) DecideEncoding(lead);
  if (job_.textEncoding == TextEncoding::CodePage) return rc_.textCodePage[lead - 0x80];
  uint8_t bytes[4] = {lead};
  int n = 1;
  const int wanted = Utf8SequenceLength(lead);
  while (n < wanted && in_.position() < end_) {
    const int b = in_.PeekByte(rc_);
    if (b < 0 || !IsContinuationByte(static_cast<char>(b))) break;
    bytes[n++] = in_.ReadByte(rc_);
  }
  char32_t c;
  if (DecodeUtf8(bytes, bytes + n, c) != n) c = kReplacementChar;
  if (c == kReplacementChar && stray != nullptr &&
      !(n == 3 && bytes[0] == 0xEF && bytes[1] == 0xBF && bytes[2] == 0xBD)) {
    std::memcpy(stray->bytes, bytes, static_cast<std::size_t>(n));
    stray->count = n;
  }
  return c;
}

// The style of the bytes ahead, as far as it reaches; an escape's or an
// overstrike's style stays in force meanwhile.
void TextRun::Highlight() {
  highlightStyle_ = highlighter_->StyleAhead(rc_, highlightUntil_);
  if (!overstruck_) tl_.style = StyleInForce();
}

// The byte loop over the range: runs where they can be taken, every other
// byte by its rule.
void TextRun::TypesetRange() {
  // A run ends at a byte it cannot take, so the byte after a run goes the
  // slow way without asking for another run first.
  bool afterRun = false;
  for (;;) {
    if (in_.atEnd() || (!job_.pageSelected && job_.pagesStarted) || in_.position() >= end_) break;
    if (highlighter_ && in_.position() >= highlightUntil_) Highlight();

    // Runs of bytes that need no rule of their own are taken straight
    // from the reader's buffer. Only the first byte of a line (number
    // field) and the byte after a carriage return (blank field) must go
    // the slow way.
    if (!afterRun && !(tl_.column == 0 && numberOn_ && numberPending_) &&
        !(previous_ == kCarriageReturn && numberOn_) &&
        (tl_.truncated ? SkipTruncatedRun() : TakeRun())) {
      inWrappedTab_ = false;
      afterRun = true;
      continue;
    }
    afterRun = false;

    charStart_ = in_.position();
    uint8_t c = in_.ReadByte(rc_);
    if (in_.atEnd()) break;
    if (c == kCarriageReturn && job_.crTextLines) c = kLineFeed;
    if (tl_.column == 0 && numberOn_ && numberPending_) {
      PutLineNumber();
      numberPending_ = false;
    }
    if (c >= 32 && !tl_.truncated) {
      PutPrintable(c);
    } else if (ControlByte(c)) {
      // The byte after the backspace was struck over the one before.
      inWrappedTab_ = false;
      continue;
    }
    inWrappedTab_ = false;
    previous_ = c;
  }
  EndRange();
}

// A printable byte by the byte rules.
void TextRun::PutPrintable(uint8_t c) {
  if (previous_ == kCarriageReturn && numberOn_) PutBlankNumberField();
  if (c < 0x80) {
    Put(c);
    ++tl_.column;
  } else {
    PutCharacter(c);
  }
}

// A control byte (or any byte of a truncated line's rest); true when a
// backspace struck the next character over the one before it.
bool TextRun::ControlByte(uint8_t c) {
  UpdatePercent();
  switch (c) {
    case kTab:
      if (tl_.truncated) break;
      if (previous_ == kCarriageReturn && numberOn_) PutBlankNumberField();
      PutTab();
      break;
    case kCarriageReturn:
      Flush();
      tl_.column = 0;
      MoveToLineStart(rc_, pass_);  // the next text overprints this line
      tl_.truncated = false;
      break;
    case kLineFeed:
      Flush();
      cell_.penY -= g_.lineHeight;
      MoveToLineStart(rc_, pass_);
      tl_.column = 0;
      numberPending_ = true;
      ++job_.lineNumber;
      tl_.truncated = false;
      LineBeginsAt(in_.position(), false);
      break;
    case kBackspace:
      if (tl_.truncated || !rc_.everydayText) break;
      return Overstrike();
    case kEscape:
      if (rc_.everydayText) EscapeSequence();
      break;
    case kFormFeed:
      FormFeed();
      break;
    default:
      break;  // other control bytes and the rest of a truncated line
  }
  return false;
}

// A form feed ends the page, unless it stands on the first baseline at the
// start of a line, where it has nothing to end.
void TextRun::FormFeed() {
  Flush();
  LineBeginsAt(in_.position(), false);
  if (tl_.column == 0 && cell_.penY >= g_.textTop - 0.1) return;
  cell_.penY = PageStartPending(g_);
  tl_.column = 0;
  numberPending_ = true;
  ++job_.lineNumber;
  tl_.truncated = false;
}

// A counted page ends where the counting pass started the next one:
// after its last line feed or form feed the pen stands below the page
// or on a new one, but that page is the next span's. With nothing left
// to write, the final flush must not set up another page in this cell.
void TextRun::EndRange() {
  const bool nothingPending = tl_.line.Empty() && !tl_.continuation;
  if (index_ == 0 || !flushed_ || !nothingPending || cell_.penY >= g_.textBottom) Flush();
}

}  // namespace velm::textrun
