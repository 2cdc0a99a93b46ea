#include "text/TextFormatter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "compose/NumberFormat.h"
#include "compose/VirtualPage.h"
#include "job/ProgressLine.h"
#include "job/RunContext.h"
#include "job/SheetSequencer.h"
#include "psinput/PageTable.h"
#include "psinput/PageTableFinishing.h"

namespace velm {
namespace {

// The buffer is written out at this length, so that an escaped character
// or the truncation mark still fits into its 255 characters.
constexpr int kFlushAt = 250;

constexpr uint8_t kTab = 9;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kFormFeed = 12;
constexpr uint8_t kCarriageReturn = 13;

// Bytes that go into the line buffer unchanged: printable and needing no
// escape. They are what the fast path copies in runs.
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> t{};
  for (int c = 32; c < 256; ++c) t[c] = true;
  t['('] = t[')'] = t['\\'] = false;
  return t;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

bool NumberOn(const RunContext& rc) { return rc.switches.On(Sw::Number); }
int NumberWidth(const RunContext& rc) { return rc.switches.Value1(Sw::Number); }

// The value of penY that makes the next flush start a virtual page. It is
// 0 as a rule; with a bottom margin so small that the text bottom is at or
// below 0 it must lie lower still, or no page would ever be started.
double PageStartPending(const PageComposer& pc) {
  return std::min(0.0, pc.textBottom - 1.0);
}

void SetTextWidth(RunContext& rc) {
  int width = rc.switches.Value1(Sw::Columns);
  if (NumberOn(rc)) width -= NumberWidth(rc) + 2;
  rc.formatter.textWidth = width;
}

// Back to the left edge on the current baseline.
void MoveToLineStart(RunContext& rc) {
  if (rc.job.pageSelected && !rc.job.countingOnly)
    WriteMoveTo(rc, rc.composer.textLeft, rc.composer.penY);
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

// The number field at the start of an input line; widens the field for the
// rest of the run when the number needs more digits.
void PutLineNumber(RunContext& rc) {
  const int64_t number = rc.job.lineNumber;
  const int digits = DecimalDigits(number);
  if (digits > NumberWidth(rc)) {
    rc.switches.SetValue1(Sw::Number, static_cast<int16_t>(digits));
    SetTextWidth(rc);
  }
  LineBuilder field;
  field.Int(number, NumberWidth(rc)).Add(": ");
  PutTextString(rc, field.View());
}

// Overprinted text after a bare carriage return lines up with the text,
// not with the number field.
void PutBlankNumberField(RunContext& rc) {
  const int n = std::max(0, NumberWidth(rc)) + 2;
  for (int i = 0; i < n; ++i) PutTextChar(rc, ' ');
}

// One tab: blanks up to the next tab stop. A tab that wraps continues to
// the next stop of the continuation line; when that line is narrower than
// a tab stop, the tab ends at its right edge instead of wrapping forever.
void PutTab(RunContext& rc, int tabSize) {
  PageComposer& pc = rc.composer;
  FormatterState& fs = rc.formatter;
  bool wrapped = false;
  do {
    if (wrapped && pc.column >= fs.textWidth) break;
    const bool atEdge = pc.column >= fs.textWidth;
    PutTextChar(rc, ' ');
    if (fs.lineTruncated) break;
    if (atEdge) wrapped = true;
    ++pc.column;
  } while (pc.column % tabSize != 0);
}

}  // namespace

void PutTextChar(RunContext& rc, unsigned char c) {
  PageComposer& pc = rc.composer;
  FormatterState& fs = rc.formatter;
  if (pc.line.length >= kFlushAt) FlushTextLine(rc);
  if (pc.column >= fs.textWidth && !rc.job.inHeader) {
    if (rc.switches.On(Sw::Truncate)) {
      // The mark is set once per line; whatever follows is dropped.
      if (!fs.lineTruncated) {
        pc.line.Append(' ');
        pc.line.Append('+');
        fs.lineTruncated = true;
      }
      return;
    }
    FlushTextLine(rc);
    pc.penY -= pc.lineHeight;
    pc.column = 0;
    MoveToLineStart(rc);
    if (NumberOn(rc)) {
      AppendBlanks(pc.line, NumberWidth(rc));
      pc.line.Append(':');
      pc.line.Append(' ');
    } else {
      pc.continuation = true;
    }
  }
  if (c == '(' || c == ')' || c == '\\') pc.line.Append('\\');
  if (c >= 32) pc.line.Append(static_cast<char>(c));
}

void PutTextString(RunContext& rc, std::string_view s) {
  for (char c : s) PutTextChar(rc, static_cast<unsigned char>(c));
}

void FlushTextLine(RunContext& rc) {
  JobState& job = rc.job;
  PageComposer& pc = rc.composer;
  bool pageStarted = false;
  if (!job.inHeader && pc.penY < pc.textBottom) {
    ShowProgress(rc, ProgressEvent::PageStatus, kRepeatPercent);
    if (job.countingOnly) {
      // The new page begins with the input line being flushed.
      AddSpan(rc, rc.input.lineStart());
      pc.penY = pc.textTop;
    } else {
      StartVirtualPage(rc);
    }
    pageStarted = true;
  }
  if (!pageStarted && job.lineNumber % 16 == 0)
    ShowProgress(rc, ProgressEvent::PageStatus, kRepeatPercent);

  if (job.pageSelected && !job.countingOnly) {
    if (pc.continuation && !job.inHeader) {
      LineBuilder marker;
      marker.Add("currentpoint ")
          .Real(pc.textLeft - 1.5 * pc.charWidth, 5, 2)
          .Add(' ')
          .Real(pc.penY, 5, 2)
          .Add(" moveto (+) show moveto");
      rc.output.WriteLine(rc, marker.View());
    }
    if (!pc.line.Empty()) {
      static constexpr char kShow[] = ") show";
      char out[LineBuffer::kCapacity + sizeof kShow + 1];
      out[0] = '(';
      std::memcpy(out + 1, pc.line.data, static_cast<std::size_t>(pc.line.length));
      std::memcpy(out + 1 + pc.line.length, kShow, sizeof kShow - 1);
      rc.output.WriteLine(
          rc, std::string_view(out, static_cast<std::size_t>(pc.line.length) + sizeof kShow));
    }
  }
  if (!job.inHeader) pc.continuation = false;
  pc.line.Clear();
}

void TypesetText(RunContext& rc, int index) {
  JobState& job = rc.job;
  PageComposer& pc = rc.composer;
  FormatterState& fs = rc.formatter;
  InputReader& in = rc.input;

  bool numberPending = true;
  pc.continuation = false;
  pc.penY = PageStartPending(pc);
  pc.line.Clear();
  pc.column = 0;
  fs.lineTruncated = false;
  uint8_t previous = 0;
  SetTextWidth(rc);

  const bool numberOn = NumberOn(rc);
  const int tabSize = std::max<int>(1, rc.switches.Value1(Sw::TabSize));

  Pos start = 0;
  Pos end = 0;
  if (index == 0) {
    end = in.WholeFileEnd(rc);  // moves the reading position
    in.Seek(rc, 0);
  } else {
    const PageSpan& span = rc.pages[index];
    in.Seek(rc, span.start);
    start = span.start;
    end = span.end;
    job.lineNumber = span.firstLine;
  }
  ShowProgress(rc, ProgressEvent::PageStatus, 0);

  if (start < end) {
    const Pos extent = end - start;
    auto updatePercent = [&] {
      if (job.lineNumber % 8 == 0)
        job.percentDone = static_cast<uint8_t>((in.position() - start) * 100 / extent);
    };
    for (;;) {
      if (in.atEnd() || (!job.pageSelected && job.pagesStarted) || in.position() >= end) break;

      // Runs of bytes that need no rule of their own are taken straight
      // from the reader's buffer. Only the first byte of a line (number
      // field) and the byte after a carriage return (blank field) must go
      // the slow way.
      if (!(pc.column == 0 && numberOn && numberPending) &&
          !(previous == kCarriageReturn && numberOn)) {
        const uint8_t* p = in.BufferedBegin();
        int64_t room = std::min<int64_t>(in.BufferedEnd() - p, end - in.position());
        if (!fs.lineTruncated) {
          room = std::min<int64_t>(room, std::min(fs.textWidth - pc.column,
                                                  kFlushAt - pc.line.length));
          int n = 0;
          char* dst = pc.line.data + pc.line.length;
          while (n < room && kPlain[p[n]]) {
            dst[n] = static_cast<char>(p[n]);
            ++n;
          }
          if (n > 0) {
            previous = p[n - 1];
            pc.line.length += n;
            pc.column += n;
            in.Consume(n);
            continue;
          }
        } else {
          // The rest of a truncated line is dropped up to its end.
          int n = 0;
          while (n < room && p[n] >= 32) ++n;
          if (n > 0) {
            previous = p[n - 1];
            in.Consume(n);
            updatePercent();
            continue;
          }
        }
      }

      const uint8_t c = in.ReadByte(rc);
      if (in.atEnd()) break;
      if (pc.column == 0 && numberOn && numberPending) {
        PutLineNumber(rc);
        numberPending = false;
      }
      if (c >= 32 && !fs.lineTruncated) {
        if (previous == kCarriageReturn && numberOn) PutBlankNumberField(rc);
        PutTextChar(rc, c);
        ++pc.column;
      } else {
        updatePercent();
        switch (c) {
          case kTab:
            if (fs.lineTruncated) break;
            if (previous == kCarriageReturn && numberOn) PutBlankNumberField(rc);
            PutTab(rc, tabSize);
            break;
          case kCarriageReturn:
            FlushTextLine(rc);
            pc.column = 0;
            MoveToLineStart(rc);  // the next text overprints this line
            fs.lineTruncated = false;
            break;
          case kLineFeed:
            FlushTextLine(rc);
            pc.penY -= pc.lineHeight;
            MoveToLineStart(rc);
            pc.column = 0;
            numberPending = true;
            ++job.lineNumber;
            fs.lineTruncated = false;
            break;
          case kFormFeed:
            FlushTextLine(rc);
            // On the first baseline at the start of a line it has nothing
            // to end.
            if (pc.column == 0 && pc.penY >= pc.textTop - 0.1) break;
            pc.penY = PageStartPending(pc);
            pc.column = 0;
            numberPending = true;
            ++job.lineNumber;
            fs.lineTruncated = false;
            break;
          default:
            break;  // other control bytes and the rest of a truncated line
        }
      }
      previous = c;
    }
    FlushTextLine(rc);
  }

  ShowProgress(rc, job.currentEvent, 100);
  if (job.countingOnly) return;

  if (index >= 1) {
    // The sequencer places counted pages itself; only the cell advances.
    if (pc.cellIndex >= rc.derived.cellsPerSheet - 1)
      EndSheet(rc);
    else
      ++pc.cellIndex;
  } else {
    pc.penY = 0;
    ++pc.cellIndex;
  }
}

void CountTextPages(RunContext& rc) {
  JobState& job = rc.job;
  PageTable& table = rc.pages;
  table.count = 0;
  job.countingOnly = true;
  TypesetText(rc, 0);
  job.countingOnly = false;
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
