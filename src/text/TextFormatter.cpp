#include "text/TextFormatter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "compose/SheetSide.h"
#include "compose/ShowLine.h"
#include "compose/SystemGlyphs.h"
#include "device/NumberFormat.h"
#include "psinput/PageTableFinishing.h"
#include "runtime/CharWidth.h"
#include "runtime/Utf8.h"
#include "text/TextFileKind.h"
#include "text/TextRun.h"

namespace velm {
namespace textrun {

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
    rc_.switches.lineNumberDigits(static_cast<int16_t>(digits));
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
  if (const Language* language = HighlightLanguage(rc_))
    highlighter_.emplace(*language, choice.style);
}

// One page (or the whole file): set up, typeset, and the cell advanced.
void TextRun::Run() {
  StartLine();
  if (index_ == 0)
    BeginWholeFile();
  else
    BeginPage(rc_.pages[index_]);
  tl_.line.style = tl_.style;
  ReportProgress(rc_, ProgressEvent::PageStatus, 0, pass_);
  if (start_ < end_) TypesetRange();
  ReportProgress(rc_, job_.currentEvent, 100, pass_);
  if (pass_ == Pass::Counting) return;
  FinishCell();
}

// The line state a call starts from.
void TextRun::StartLine() {
  tl_.continuation = false;
  cell_.penY = PageStartPending(g_);
  tl_.line.Clear();
  tl_.column = 0;
  tl_.truncated = false;
  tl_.style = TextStyle{};
  tl_.textWidth = TextWidth(rc_.switches);
}

// The whole file from its start: its end, whether its lines end in
// carriage returns, and its highlighting.
void TextRun::BeginWholeFile() {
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
}

// A counted page: its span, first line number and style, and the wrapped
// line it may go on with.
void TextRun::BeginPage(const PageSpan& span) {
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

// After the printing pass: the next cell.
void TextRun::FinishCell() {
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
  const int16_t numberWidth = rc.switches.lineNumberDigits();
  rc.pages.count = 0;
  TextRun(rc, 0, Pass::Counting).Run();
  if (rc.switches.lineNumberDigits() != numberWidth) {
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