#include "text/TextFormatter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
#include <emmintrin.h>
#endif

#include "compose/SheetSide.h"
#include "compose/ShowLine.h"
#include "compose/SystemGlyphs.h"
#include "compose/VirtualPage.h"
#include "device/Device.h"
#include "device/NumberFormat.h"
#include "highlight/SourceHighlighter.h"
#include "psinput/PageTableFinishing.h"
#include "runtime/CharWidth.h"
#include "runtime/RightToLeft.h"
#include "runtime/RunContext.h"
#include "runtime/Utf8.h"
#include "text/TextFileKind.h"

namespace velm {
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


constexpr int kFlushAt = kShowFlushAt;
// Platform::ForcedTextEncoding's number for UTF-8.
constexpr int kForcedUtf8 = 65001;

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;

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

bool NumberOn(const SwitchTable& sw) { return sw.On(Sw::Number); }
int NumberWidth(const SwitchTable& sw) { return sw.Value1(Sw::Number); }

// The value of penY that makes the next flush start a virtual page. It is
// 0 as a rule; with a bottom margin so small that the text bottom is at or
// below 0 it must lie lower still, or no page would ever be started.
double PageStartPending(const SheetGeometry& pc) { return std::min(0.0, pc.textBottom - 1.0); }

// The columns left to the text beside the number field.
int TextWidth(const SwitchTable& sw) {
  int width = sw.Value1(Sw::Columns);
  if (NumberOn(sw)) width -= NumberWidth(sw) + 2;
  return width;
}

void AppendBlanks(LineBuffer& line, int n) {
  for (int i = 0; i < n; ++i) line.Append(' ');
}

int DecimalDigits(int64_t v) {
  int digits = 1;
  while (v >= 10 || v <= -10) {
    v /= 10;
    ++digits;
  }
  return digits + (v < 0 ? 1 : 0);
}

// Back to the left edge on the current baseline.
void MoveToLineStart(RunContext& rc, Pass pass) {
  if (!rc.job.pageSelected || pass == Pass::Counting) return;
  rc.device->MoveTo(rc, rc.geometry.textLeft, rc.placement.penY);
}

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

// The formatter's line: what is pending, where it stands, and the width it
// wraps at. Nothing of it outlives a call of TypesetText, which starts it
// afresh.
struct TextLine {
  LineBuffer line;
  bool continuation = false;
  int column = 0;
  int textWidth = 0;
  bool truncated = false;
  // The style of what the formatter puts from now on (face, colour,
  // underline, background), until it is set again; the text already on the
  // line keeps its own. A change ends the show run at once, and the output
  // puts the new style in force before the next run. Columns and positions
  // never change. Man-page overstrike, colour escapes and the highlighting
  // set it.
  TextStyle style;
};

// One call of TypesetText: the byte loop with its per-line state. Every
// output line knows where in the input it begins, so that a page the
// counting pass starts in the middle of a wrapped line is typeset from its
// span exactly as the whole file would have put it.
class TextRun {
 public:
  TextRun(RunContext& rc, int index, Pass pass)
      : rc_(rc),
        job_(rc.job),
        g_(rc.geometry),
        cell_(rc.placement),
        in_(rc.input),
        index_(index),
        pass_(pass),
        numberOn_(NumberOn(rc.switches)),
        truncate_(rc.switches.On(Sw::Truncate)),
        tabSize_(std::max<int>(1, rc.switches.Value1(Sw::TabSize))) {
    tl_.line.namedSlots = &rc.namedGlyphs;
  }

  void Run();

 private:
  bool TakeRun();
  [[gnu::noinline]] bool TakePlacedChar(char32_t c, int& length, int& column);
  bool SkipTruncatedRun();
  void Flush();
  void MakeRoom(int room);
  void ChangeStyle();
  bool FitToWidth(int columns);
  void BeginContinuationLine();
  void Put(uint8_t c);
  void PutCharacter(uint8_t lead);
  void PutDecoded(char32_t c);
  void PutRightToLeftRun(char32_t first);
  void PutAny(char32_t c);
  bool Overstrike();
  bool TakeLastChar(char32_t& c, int& start, int& columns);
  // A character followed by a backspace is about to be struck over itself:
  // it keeps the style meanwhile, so that a struck word stays one run.
  void EndOverstrike() {
    if (overstruck_ && !(in_.position() < end_ && in_.PeekByte(rc_) == kBackspace)) {
      overstruck_ = false;
      tl_.style = styleBeforeOverstrike_;
    }
  }
  void EscapeSequence();
  void SelectGraphicRendition(std::string_view parameters);
  struct StrayBytes {
    uint8_t bytes[4];
    int count = 0;
  };
  char32_t ReadCharacter(uint8_t lead, StrayBytes* stray = nullptr);
  void DecideEncoding(uint8_t lead);
  void PutLineNumber();
  void PutBlankNumberField();
  void PutTab();
  // Where the reader stands (or `at`, a byte of the run being taken) as a
  // percentage of the range, every eighth line.
  void UpdatePercent(Pos at) {
    if (job_.lineNumber % 8 == 0)
      job_.percentDone = static_cast<uint8_t>((at - start_) * 100 / (end_ - start_));
  }
  void UpdatePercent() { UpdatePercent(in_.position()); }
  void LineBeginsAt(Pos p, bool continues) {
    outputLineBegin_ = p;
    outputLineContinues_ = continues;
    // A page keeps what the escapes set; its highlighting is found again.
    outputLineStyle_ = highlighter_ ? sgr_.Style() : tl_.style;
  }

  RunContext& rc_;
  JobState& job_;
  const SheetGeometry& g_;
  CellPlacement& cell_;
  TextLine tl_;
  InputReader& in_;
  const int index_;
  const Pass pass_;
  const bool numberOn_;
  const bool truncate_;
  const int tabSize_;
  Pos start_ = 0;
  Pos end_ = 0;
  bool numberPending_ = true;
  uint8_t previous_ = 0;
  bool flushed_ = false;  // a line has been written out, so a page was started
  // The input byte being handled, and where the pending output line began:
  // at the start of an input line, or at the character that wrapped.
  Pos charStart_ = 0;
  Pos outputLineBegin_ = 0;
  bool outputLineContinues_ = false;
  TextStyle outputLineStyle_;
  // A page that begins inside a wrapped tab continues that tab.
  bool inWrappedTab_ = false;
  // The last character put was struck over (bold, underlined): the style
  // goes back to the one before with the next character.
  bool overstruck_ = false;
  TextStyle styleBeforeOverstrike_;
  // The slots of the glyphs asked by name lately, by their code point;
  // `byte` is the code where it stands for itself in a string of the
  // slot's set, else 0.
  struct NamedGlyphEntry {
    char32_t c = 0;
    uint16_t slot = 0;
    uint8_t byte = 0;
    // Equal to namedStamp_: put in a line written on this virtual page
    // since, so defined on its side.
    uint32_t stamp = 0;
  };
  // Changed wherever a glyph put since may not have been defined on the
  // side: a new virtual page or side, a line not written, a line that took
  // a character back.
  uint32_t namedStamp_ = 1;
  int64_t stampKey_ = -1;
  static constexpr int kNamedGlyphBits = 8;
  static std::size_t NamedGlyphHash(char32_t c) { return (c * 0x9E3779B1u) >> (32 - kNamedGlyphBits); }
  NamedGlyphEntry namedGlyphs_[std::size_t{1} << kNamedGlyphBits];
  // The blanks and ASCII signs asked by name, by their code (the slot
  // given at the first one between two words asked by name); whether one
  // can stand in the current named run: in its set, as a byte of its own.
  NamedGlyphEntry namedAscii_[128];
  const NamedGlyphEntry* NamedAsciiFits(uint8_t b) {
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
  // What colour escapes have set (kept apart from the style, as reverse
  // video swaps the colours only when the style is made).
  SgrState sgr_;
  // A source listing's highlighting: the style of the bytes ahead, up to
  // highlightUntil_. Escapes and overstrike win where they set a style.
  std::optional<SourceHighlighter> highlighter_;
  Pos highlightUntil_ = 0;
  TextStyle highlightStyle_;
  void StartHighlighting();
  void Highlight();
  // The style the escapes leave in force, or the highlighting's where they
  // leave it plain.
  TextStyle StyleInForce() const {
    const TextStyle escaped = sgr_.Style();
    return highlighter_ && escaped.Plain() ? highlightStyle_ : escaped;
  }
};

namespace {

// The end of the blanks and ASCII signs from q that stand between two words
// asked by name (a character above ASCII follows them); q where none do.
const uint8_t* NamedSignsEnd(const uint8_t* q, const uint8_t* stop) {
  const uint8_t* r = q;
  while (r < stop && *r >= 32 && *r < 127 && !IsAsciiAlnum(*r)) ++r;
  return r > q && r < stop && *r >= 0x80 ? r : q;
}

}  // namespace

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
        if (decoded == kReplacementChar || IsRightToLeft(decoded)) break;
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
          goto taken;
        }
        // A wide character without a glyph after another, as in a Chinese
        // text: its wide substitute, put as PutDecoded puts it (not an emoji:
        // it may begin or join a cluster).
        if (face == Face::Own && decoded >= 0x1100 && (decoded < 0x1F000 || decoded > 0x1FAFF) &&
            column + 2 <= width && length < kFlushAt &&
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

// The start of the line a wrapped line continues on: an empty number field
// with /NUmber, else the continuation mark.
void TextRun::BeginContinuationLine() {
  tl_.column = 0;
  if (numberOn_) {
    AppendBlanks(tl_.line, NumberWidth(rc_.switches));
    tl_.line.Append(':');
    tl_.line.Append(' ');
  } else {
    tl_.continuation = true;
  }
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
  if (placed.glyph.face == Face::Named && tl_.line.length + kNamedGlyphRoom > LineBuffer::kCapacity) {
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

// At the first byte above 127 of a file: UTF-8 when the rest of the file
// is UTF-8 (a character cut short by the end of the file does not count
// against it), else the platform's code page; an encoding the user forced
// without looking. Text read as people write it today is UTF-8 when it is
// mostly so, and its stray bytes are read in the code page.
void TextRun::DecideEncoding(uint8_t lead) {
  if (rc_.everydayText) {
    if (const int forced = rc_.platform.ForcedTextEncoding(); forced != 0) {
      job_.textEncoding = forced == kForcedUtf8 ? TextEncoding::Utf8 : TextEncoding::CodePage;
      return;
    }
    Utf8Tally tally;
    tally.Feed(&lead, 1);
    in_.ScanAhead(rc_, [&tally](const uint8_t* p, std::size_t n) {
      tally.Feed(p, n);
      return true;
    });
    job_.textEncoding = tally.MostlyUtf8() ? TextEncoding::Utf8 : TextEncoding::CodePage;
    return;
  }
  Utf8Validator validator;
  validator.Feed(&lead, 1);
  in_.ScanAhead(rc_,
                [&validator](const uint8_t* p, std::size_t n) { return validator.Feed(p, n); });
  job_.textEncoding = validator.ValidButCutShort() ? TextEncoding::Utf8 : TextEncoding::CodePage;
}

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
        if (n < static_cast<int>(sizeof parameters)) parameters[n++] = static_cast<char>(b);
        else overlong = true;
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
          auto level = [&](int index) { return static_cast<uint32_t>(std::min(values[index], 255)); };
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

// The number field at the start of an input line; widens the field for the
// rest of the run when the number needs more digits.
void TextRun::PutLineNumber() {
  const int64_t number = job_.lineNumber;
  const int digits = DecimalDigits(number);
  if (digits > NumberWidth(rc_.switches)) {
    rc_.switches.SetValue1(Sw::Number, static_cast<int16_t>(digits));
    tl_.textWidth = TextWidth(rc_.switches);
  }
  LineBuilder field;
  field.Int(number, NumberWidth(rc_.switches)).Add(": ");
  for (char c : field.View()) Put(static_cast<uint8_t>(c));
}

// Overprinted text after a bare carriage return lines up with the text,
// not with the number field.
void TextRun::PutBlankNumberField() {
  const int n = std::max(0, NumberWidth(rc_.switches)) + 2;
  for (int i = 0; i < n; ++i) Put(' ');
}

// One tab: blanks up to the next tab stop. A tab that wraps continues to
// the next stop of the continuation line; when that line is narrower than
// a tab stop, the tab ends at its right edge instead of wrapping forever.
void TextRun::PutTab() {
  bool wrapped = inWrappedTab_;
  inWrappedTab_ = false;
  do {
    if (wrapped && tl_.column >= tl_.textWidth) break;
    const bool atEdge = tl_.column >= tl_.textWidth;
    Put(' ');
    if (tl_.truncated) break;
    if (atEdge) wrapped = true;
    ++tl_.column;
  } while (tl_.column % tabSize_ != 0);
}

// A source listing in the language of its file (or the one the switch
// names), when highlighting is on.
void TextRun::StartHighlighting() {
  highlighter_.reset();
  highlightUntil_ = 0;
  const HighlightChoice choice = ReadHighlightChoice(rc_);
  if (!choice.on) return;
  if (const Language* language = HighlightLanguage(rc_)) highlighter_.emplace(*language, choice.style);
}

// The style of the bytes ahead, as far as it reaches; an escape's or an
// overstrike's style stays in force meanwhile.
void TextRun::Highlight() {
  highlightStyle_ = highlighter_->StyleAhead(rc_, highlightUntil_);
  if (!overstruck_) tl_.style = StyleInForce();
}

void TextRun::Run() {
  tl_.continuation = false;
  cell_.penY = PageStartPending(g_);
  tl_.line.Clear();
  tl_.column = 0;
  tl_.truncated = false;
  tl_.style = TextStyle{};
  tl_.textWidth = TextWidth(rc_.switches);

  if (index_ == 0) {
    end_ = in_.WholeFileEnd(rc_);  // moves the reading position
    in_.Seek(rc_, 0);
    job_.crTextLines = rc_.everydayText && HasCarriageReturnLinesOnly(rc_);
    if (job_.crTextLines && end_ > in_.fileSize()) {
      // A final carriage return ends the last line, as a final line feed
      // does, and is not read.
      in_.Seek(rc_, in_.fileSize());
      if (in_.ReadByte(rc_) == kCarriageReturn) end_ = in_.fileSize();
      in_.Seek(rc_, 0);
    }
    StartHighlighting();
    if (highlighter_) highlighter_->BeginFile(in_.position(), job_.crTextLines);
    LineBeginsAt(in_.position(), false);
  } else {
    const PageSpan& span = rc_.pages[index_];
    StartHighlighting();
    if (highlighter_) highlighter_->BeginPage(rc_, span, job_.crTextLines);
    in_.Seek(rc_, span.start, span.end);
    start_ = span.start;
    end_ = span.end;
    job_.lineNumber = span.firstLine;
    tl_.style = span.style;
    sgr_ = SgrState::Of(span.style);
    LineBeginsAt(span.start, span.continuesLine);
    if (span.continuesLine && start_ < end_) {
      // The page goes on with a line wrapped at the end of the page before.
      numberPending_ = false;
      BeginContinuationLine();
      inWrappedTab_ = true;
    }
  }
  tl_.line.style = tl_.style;
  ReportProgress(rc_, ProgressEvent::PageStatus, 0, pass_);

  if (start_ < end_) {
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
        if (previous_ == kCarriageReturn && numberOn_) PutBlankNumberField();
        if (c < 0x80) {
          Put(c);
          ++tl_.column;
        } else {
          PutCharacter(c);
        }
      } else {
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
            if (Overstrike()) {
              inWrappedTab_ = false;
              continue;
            }
            break;
          case kEscape:
            if (rc_.everydayText) EscapeSequence();
            break;
          case kFormFeed:
            Flush();
            LineBeginsAt(in_.position(), false);
            // On the first baseline at the start of a line it has nothing
            // to end.
            if (tl_.column == 0 && cell_.penY >= g_.textTop - 0.1) break;
            cell_.penY = PageStartPending(g_);
            tl_.column = 0;
            numberPending_ = true;
            ++job_.lineNumber;
            tl_.truncated = false;
            break;
          default:
            break;  // other control bytes and the rest of a truncated line
        }
      }
      inWrappedTab_ = false;
      previous_ = c;
    }
    // A counted page ends where the counting pass started the next one:
    // after its last line feed or form feed the pen stands below the page
    // or on a new one, but that page is the next span's. With nothing left
    // to write, the final flush must not set up another page in this cell.
    const bool nothingPending = tl_.line.Empty() && !tl_.continuation;
    if (index_ == 0 || !flushed_ || !nothingPending || cell_.penY >= g_.textBottom) Flush();
  }

  ReportProgress(rc_, job_.currentEvent, 100, pass_);
  if (pass_ == Pass::Counting) return;

  if (index_ >= 1) {
    // An empty page stays blank, but a sheet side that begins with it is
    // still a page of the document.
    if (start_ >= end_ && cell_.cellIndex == 0) StartSheet(rc_);
    // The sequencer places counted pages itself; only the cell advances.
    AdvanceCell(rc_);
  } else {
    cell_.penY = 0;
    ++cell_.cellIndex;
  }
}

}  // namespace

void TypesetText(RunContext& rc, int index) { TextRun(rc, index, Pass::Printing).Run(); }

namespace {

// The counting pass over the whole file, from the line it starts at. When
// the number field widened during the pass, the pages will be typeset with
// the wider field: they are counted again with it, so that every page's
// text still fits its page.
void CountingPass(RunContext& rc, int64_t firstLine) {
  const int16_t numberWidth = rc.switches.Value1(Sw::Number);
  rc.pages.count = 0;
  TextRun(rc, 0, Pass::Counting).Run();
  if (rc.switches.Value1(Sw::Number) != numberWidth) {
    rc.pages.count = 0;
    rc.job.lineNumber = firstLine;
    TextRun(rc, 0, Pass::Counting).Run();
  }
}

}  // namespace

int CountPagesAhead(RunContext& rc) {
  JobState& job = rc.job;
  const int64_t firstLine = job.lineNumber;
  CountingPass(rc, firstLine);
  const int pages = rc.pages.count;
  rc.pages.count = 0;
  job.lineNumber = firstLine;
  job.percentDone = 0;
  return pages;
}

void CountTextPages(RunContext& rc) {
  JobState& job = rc.job;
  PageTable& table = rc.pages;
  CountingPass(rc, job.lineNumber);
  job.percentDone = 0;
  job.sequencedText = true;
  job.lineTotal = job.lineNumber;
  if (rc.switches.On(Sw::Prescan)) return;

  for (int k = 2; k <= table.count; ++k) table[k - 1].end = table[k].start;
  if (table.count > 0) table[table.count].end = rc.input.position();
  job.pageSelected = true;
  FinishTextTable(rc);
}

}  // namespace velm
