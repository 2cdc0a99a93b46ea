#include "text/TextFormatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compose/NumberFormat.h"
#include "compose/SheetSide.h"
#include "compose/ShowLine.h"
#include "compose/SystemGlyphs.h"
#include "psinput/PageTableFinishing.h"
#include "runtime/CharWidth.h"
#include "runtime/Utf8.h"
#include "text/TextFileKind.h"
#include "text/TextRun.h"

namespace velm {
namespace textrun {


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

}  // namespace textrun

using textrun::TextRun;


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