// The formatter's byte loop over plain text: its state and its steps,
// defined over the text folder's files by concept (the page loop, the
// fast path, colour escapes, overstrike).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "compose/ShowLine.h"
#include "compose/VirtualPage.h"
#include "device/Device.h"
#include "highlight/SourceHighlighter.h"
#include "runtime/RunContext.h"
#include "text/ColourEscapes.h"

namespace velm::textrun {

constexpr int kFlushAt = kShowFlushAt;
// Platform::ForcedTextEncoding's number for UTF-8.
constexpr int kForcedUtf8 = 65001;

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kTab = 9;
constexpr uint8_t kEscape = 27;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;

inline bool NumberOn(const SwitchTable& sw) { return sw.On(Sw::Number); }
inline int NumberWidth(const SwitchTable& sw) { return sw.lineNumberDigits(); }

// The value of penY that makes the next flush start a virtual page. It is
// 0 as a rule; with a bottom margin so small that the text bottom is at or
// below 0 it must lie lower still, or no page would ever be started.
inline double PageStartPending(const SheetGeometry& pc) {
  return std::min(0.0, pc.textBottom - 1.0);
}

// The columns left to the text beside the number field.
inline int TextWidth(const SwitchTable& sw) {
  int width = sw.charactersPerLine();
  if (NumberOn(sw)) width -= NumberWidth(sw) + 2;
  return width;
}

inline void AppendBlanks(LineBuffer& line, int n) {
  for (int i = 0; i < n; ++i) line.Append(' ');
}

inline int DecimalDigits(int64_t v) {
  int digits = 1;
  while (v >= 10 || v <= -10) {
    v /= 10;
    ++digits;
  }
  return digits + (v < 0 ? 1 : 0);
}

// Back to the left edge on the current baseline.
inline void MoveToLineStart(RunContext& rc, Pass pass) {
  if (!rc.job.pageSelected || pass == Pass::Counting) return;
  rc.device->MoveTo(rc, rc.geometry.textLeft, rc.placement.penY);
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
        tabSize_(std::max<int>(1, rc.switches.tabStopDistance())) {
    tl_.line.namedSlots = &rc.namedGlyphs;
  }

  void Run();

 private:
  // The page's steps: its set-up, its bytes, its cell.
  void StartLine();
  void BeginWholeFile();
  void BeginPage(const PageSpan& span);
  void TypesetRange();
  void FinishCell();
  // The byte loop's steps, defined beside it and inlined into it (as are
  // the run and the rules below marked so).
  [[gnu::always_inline]] inline void PutPrintable(uint8_t c);
  [[gnu::always_inline]] inline bool ControlByte(uint8_t c);
  [[gnu::always_inline]] inline void FormFeed();
  [[gnu::always_inline]] inline void EndRange();
  [[gnu::always_inline]] inline bool TakeRun();
  // TakeRun's steps, defined beside it and inlined into its loop.
  [[gnu::always_inline]] inline bool RunStyleReady();
  [[gnu::always_inline]] inline bool TakeAsciiInOtherFace(const uint8_t*& q, const uint8_t* stop,
                                                          const uint8_t*& namedUntil, int& length,
                                                          int& column);
  [[gnu::always_inline]] static inline const uint8_t* CopyPlainBytes(const uint8_t* q,
                                                                     const uint8_t*& stepEnd,
                                                                     char* data, int& length);
  [[gnu::always_inline]] inline bool TakeAboveAscii(const uint8_t*& q, const uint8_t* stop,
                                                    int& length, int& column);
  [[gnu::always_inline]] inline bool TakeDecoded(char32_t decoded, int& length, int& column);
  [[gnu::always_inline]] inline void TakeKeptTwoByteChars(const uint8_t*& q, const uint8_t* stop,
                                                          int& length, int& column);
  [[gnu::always_inline]] inline bool TakeTab(int& length, int& column);
  [[gnu::noinline]] bool TakePlacedChar(char32_t c, int& length, int& column);
  [[gnu::always_inline]] inline bool SkipTruncatedRun();
  void Flush();
  [[gnu::always_inline]] inline void MakeRoom(int room);
  [[gnu::always_inline]] inline void ChangeStyle();
  [[gnu::always_inline]] inline bool FitToWidth(int columns);
  void BeginContinuationLine();
  void Put(uint8_t c);
  [[gnu::always_inline]] inline void PutCharacter(uint8_t lead);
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
  static std::size_t NamedGlyphHash(char32_t c) {
    return (c * 0x9E3779B1u) >> (32 - kNamedGlyphBits);
  }
  NamedGlyphEntry namedGlyphs_[std::size_t{1} << kNamedGlyphBits];
  // The blanks and ASCII signs asked by name, by their code (the slot
  // given at the first one between two words asked by name); whether one
  // can stand in the current named run: in its set, as a byte of its own.
  NamedGlyphEntry namedAscii_[128];
  [[gnu::always_inline]] inline const NamedGlyphEntry* NamedAsciiFits(uint8_t b);
  // What colour escapes have set (kept apart from the style, as reverse
  // video swaps the colours only when the style is made).
  SgrState sgr_;
  // A source listing's highlighting: the style of the bytes ahead, up to
  // highlightUntil_. Escapes and overstrike win where they set a style.
  std::optional<SourceHighlighter> highlighter_;
  Pos highlightUntil_ = 0;
  TextStyle highlightStyle_;
  void StartHighlighting();
  [[gnu::always_inline]] inline void Highlight();
  // The style the escapes leave in force, or the highlighting's where they
  // leave it plain.
  TextStyle StyleInForce() const {
    const TextStyle escaped = sgr_.Style();
    return highlighter_ && escaped.Plain() ? highlightStyle_ : escaped;
  }
};

}  // namespace velm::textrun
