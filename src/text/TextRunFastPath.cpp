// The formatter's fast path: runs of bytes taken straight from the
// reader's buffer into the line, as the byte rules would put them.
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
#include "runtime/Utf8.h"
#include "text/TextRun.h"

namespace velm::textrun {
namespace {


// The glyph names of printable ASCII, from the blank on, as every text
// font has them (the quote and grave as velm's encoding prints them).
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
  // A new style starts a run of its own.
  if (overstruck_) return false;
  if (tl_.line.style != tl_.style) {
    // A listing changes style every few words: the run of the new style
    // starts here rather than by the slow way.
    if (!highlighter_) return false;
    ChangeStyle();
  }
  const uint8_t* const begin = in_.BufferedBegin();
  // A run ends where the highlighting's style does.
  const Pos runEnd = highlighter_ ? std::min(end_, highlightUntil_) : end_;
  const uint8_t* const stop =
      begin + std::min<int64_t>(in_.BufferedEnd() - begin, runEnd - in_.position());
  const uint8_t* q = begin;
  char* const data = tl_.line.data;
  int length = tl_.line.length;
  int column = tl_.column;
  const int width = tl_.textWidth;
  // Inside a named run, the end of the blanks and signs ahead that stay in it.
  const uint8_t* namedUntil = q;
  while (q < stop) {
    if (tl_.line.face != Face::Base && *q < 0x80) {
      // After a run of another font an ASCII character opens a run of the
      // page's font.
      const uint8_t b = *q;
      if (b < 32 || b == 127 || column >= width || length + kGlyphRoom > kFlushAt) break;
      if (tl_.line.face == Face::Named) {
        // Blanks and signs between two words asked by name stay in their
        // run, as the font's own glyphs asked by name: a Greek or Cyrillic
        // text is then a run a line rather than one a word.
        if (q >= namedUntil) namedUntil = NamedSignsEnd(q, stop);
        if (q < namedUntil && column < width && length < kFlushAt) {
          if (const NamedGlyphEntry* e = NamedAsciiFits(b); e != nullptr) {
            if (e->stamp != namedStamp_) {
              tl_.line.namedFresh = true;
              namedAscii_[b].stamp = namedStamp_;
            }
            data[length++] = static_cast<char>(e->byte);
            tl_.line.lastEnd = -1;  // nothing a mark composes with
            ++column;
            ++q;
            continue;
          }
        }
        // The run of glyphs asked by name ends; the character is then taken
        // as any in the page's font.
        std::memcpy(data + length, ") VELM$x (", 10);
        length += 10;
        tl_.line.face = Face::Base;
        continue;
      }
      tl_.line.length = length;
      AppendGlyph(tl_.line, Glyph{Face::Base, b}, b);
      length = tl_.line.length;
      ++column;
      ++q;
      continue;
    }
    const int limit =
        static_cast<int>(std::min<int64_t>(stop - q, std::min(width - column, kFlushAt - length)));
    if (limit <= 0) break;
    // An escaped character taken inside the sixteen-byte loop uses one more
    // byte of the line: the run ends a byte earlier for each.
    const uint8_t* runEnd = q + limit;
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
      while (runEnd - r >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + length), v);
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
        const __m128i escaped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
                         _mm_cmpeq_epi8(v, backslash));
        // The sign bit marks a byte above 127.
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, escaped), v)));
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
            --runEnd;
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
      while (!special && runEnd - r >= 8) {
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
      while (r < runEnd && kPlain[*r]) data[length++] = static_cast<char>(*r++);
    column += static_cast<int>(r - q);
    q = r;
    // An escape taken as the last byte of a step may leave the run a byte
    // past its shortened end: the next byte is then beyond the edge, or
    // the block, and the limits are worked out again.
    if (q >= runEnd) continue;
    uint8_t c = *q;
    if (c == '(' || c == ')' || c == '\\') {
      data[length++] = '\\';
      data[length++] = static_cast<char>(c);
      ++column;
      ++q;
      continue;
    }
  // Characters above ASCII one after another are taken without going
  // round the run's loop.
  above_ascii:
    if (c >= 0x80) {
      // A Latin character of the base font, decoded in place; anything
      // else goes the slow way.
      if (job_.textEncoding == TextEncoding::Undecided) break;
      char32_t decoded;
      int bytes = 1;
      if (job_.textEncoding == TextEncoding::CodePage) {
        decoded = rc_.textCodePage[c - 0x80];
      } else {
        bytes = DecodeUtf8(q, stop, decoded);
        if (decoded == kReplacementChar) break;
      }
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
            length < kFlushAt) {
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
          goto taken;
        }
        // A wide character without a glyph after another, as in a Chinese
        // text: its wide substitute, put as PutDecoded puts it.
        if (face == Face::Own && decoded >= 0x1100 && column + 2 <= width && length < kFlushAt &&
            length + kGlyphRoom <= LineBuffer::kCapacity &&
            ClassifyChar(decoded) == CharKind::Wide) {
          if (pass_ == Pass::Printing && job_.pageSelected) ++job_.substitutedChars;
          tl_.line.lastStart = length;
          data[length++] = static_cast<char>(kWideSubstituteCode);
          tl_.line.lastChar = kReplacementChar;
          tl_.line.lastEnd = length;
          column += 2;
          goto taken;
        }
        if (!TakePlacedChar(decoded, length, column)) break;
        goto taken;
      }
      if (code < 32 && length > kFlushAt - 4) break;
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
    taken:
      // Past the character; the next one above ASCII is taken at once.
      q += bytes;
      if (tl_.line.face == Face::Named && job_.textEncoding == TextEncoding::Utf8) {
        // Inside a run asked by name (Greek, Cyrillic), two-byte characters
        // asked before on this page, one after another: exactly as above,
        // without the rules they do not need.
        const uint8_t set = tl_.line.namedSet;
        while (stop - q >= 2 && q[0] >= 0xC2 && q[0] < 0xE0 && (q[1] & 0xC0) == 0x80 &&
               column < width && length < kFlushAt) {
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
      if (q < stop && *q >= 0x80 && column < width && length < kFlushAt) {
        c = *q;
        goto above_ascii;
      }
      continue;
    }
    if (c != kTab) break;
    const int tabStop = (column / tabSize_ + 1) * tabSize_;
    if (tabStop > width || length + (tabStop - column) > kFlushAt) break;
    const int blanks = tabStop - column;
    if (blanks <= 8 && length + 8 <= LineBuffer::kCapacity)
      std::memcpy(data + length, "        ", 8);  // one fixed store for the usual tab
    else
      std::memset(data + length, ' ', static_cast<std::size_t>(blanks));
    length += blanks;
    column = tabStop;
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

// A character of one column that is neither a substitute nor a mark, put
// as PutDecoded puts it when that needs neither a flush nor a wrap; false
// (nothing done) otherwise. Kept out of the run's loop.
bool TextRun::TakePlacedChar(char32_t c, int& length, int& column) {
  if (column >= tl_.textWidth || length >= kFlushAt) return false;
  tl_.line.length = length;
  // A character asked by name before is put from its kept names.
  NamedGlyphEntry& kept = namedGlyphs_[NamedGlyphHash(c)];
  if (kept.c == c && kept.slot != 0) {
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
      kept.byte = code >= 32 && code != 127 && code != '(' && code != ')' && code != '\\' ? code : 0;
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
}  // namespace velm::textrun
