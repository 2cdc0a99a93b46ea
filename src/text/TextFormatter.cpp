#include "text/TextFormatter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "compose/NumberFormat.h"
#include "compose/SheetSide.h"
#include "compose/ShowLine.h"
#include "compose/VirtualPage.h"
#include "psinput/PageTableFinishing.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

constexpr int kFlushAt = kShowFlushAt;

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

// The bytes of eight (in memory order) that are not plain: below 32, "(",
// ")" or "\\". Only the lowest flag is exact, which is all the caller needs:
// where the first such byte stands.
constexpr uint64_t SpecialBytes(uint64_t eight) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto zeroBytes = [](uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const uint64_t control = (eight - kOnes * 0x20) & ~eight & kHighs;
  return control | zeroBytes((eight | kOnes) ^ (kOnes * ')')) | zeroBytes(eight ^ (kOnes * '\\'));
}

bool NumberOn(const RunContext& rc) { return rc.switches.On(Sw::Number); }
int NumberWidth(const RunContext& rc) { return rc.switches.Value1(Sw::Number); }

// The value of penY that makes the next flush start a virtual page. It is
// 0 as a rule; with a bottom margin so small that the text bottom is at or
// below 0 it must lie lower still, or no page would ever be started.
double PageStartPending(const SheetGeometry& pc) {
  return std::min(0.0, pc.textBottom - 1.0);
}

void SetTextWidth(RunContext& rc) {
  int width = rc.switches.Value1(Sw::Columns);
  if (NumberOn(rc)) width -= NumberWidth(rc) + 2;
  rc.textLine.textWidth = width;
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

// Lines that only differ by the baseline they name: the moveto to the start
// of a baseline (as WriteMoveTo writes it) and the continuation marker. A
// page has a few dozen baselines, the same on every page, and formatting
// two reals per line would cost more than all the rest of the line: each
// distinct line is formatted once per call of TypesetText.
// The continuation marker: a "+" 1.5 character widths left of the text
// edge, the current point kept on the stack meanwhile.
std::string_view FormatMarker(LineBuilder& line, double x, double y) {
  line.Add("currentpoint ");
  return AppendMoveTo(line, x, y).Add(" (+) show moveto").View();
}

class BaselineLines {
 public:
  enum class Kind { MoveTo, Marker };
  explicit BaselineLines(Kind kind) : kind_(kind) {}

  void Write(RunContext& rc, double x, double y) {
    uint64_t key;
    std::memcpy(&key, &y, sizeof key);
    std::size_t index = ((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits);
    for (int probe = 0; probe < kProbes; ++probe, index = (index + 1) & (kSlots - 1)) {
      Slot& slot = slots_[index];
      if (slot.length >= 0) {
        if (slot.key != key || slot.x != x) continue;
      } else if (!Fill(slot, key, x, y)) {
        break;
      }
      rc.output.WriteLine(rc, std::string_view(slot.text, static_cast<std::size_t>(slot.length)));
      return;
    }
    // Too many distinct baselines, or an unusually long line: not kept.
    LineBuilder line;
    rc.output.WriteLine(rc, Format(line, x, y));
  }

 private:
  static constexpr int kSlotBits = 7;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  static constexpr int kProbes = 8;
  struct Slot {
    int length = -1;
    uint64_t key = 0;
    double x = 0;
    char text[56];
  };

  std::string_view Format(LineBuilder& line, double x, double y) const {
    return kind_ == Kind::Marker ? FormatMarker(line, x, y) : AppendMoveTo(line, x, y).View();
  }
  bool Fill(Slot& slot, uint64_t key, double x, double y) const {
    LineBuilder line;
    std::string_view text = Format(line, x, y);
    if (text.size() > sizeof slot.text) return false;
    std::memcpy(slot.text, text.data(), text.size());
    slot.length = static_cast<int>(text.size());
    slot.key = key;
    slot.x = x;
    return true;
  }

  const Kind kind_;
  Slot slots_[kSlots];
};

struct LineCaches {
  BaselineLines moves{BaselineLines::Kind::MoveTo};
  BaselineLines markers{BaselineLines::Kind::Marker};
};

// Back to the left edge on the current baseline.
void MoveToLineStart(RunContext& rc, LineCaches& caches, Pass pass) {
  if (!rc.job.pageSelected || pass == Pass::Counting) return;
  caches.moves.Write(rc, rc.geometry.textLeft, rc.placement.penY);
}

void FlushLine(RunContext& rc, LineCaches& caches, Pass pass) {
  JobState& job = rc.job;
  const SheetGeometry& g = rc.geometry;
  CellPlacement& cell = rc.placement;
  TextLine& tl = rc.textLine;
  bool pageStarted = false;
  if (cell.penY < g.textBottom) {
    ReportProgress(rc, ProgressEvent::PageStatus, kRepeatPercent, pass);
    if (pass == Pass::Counting) {
      // The new page begins with the input line being flushed.
      AddSpan(rc, rc.input.lineStart());
      cell.penY = g.textTop;
    } else {
      StartVirtualPage(rc);
    }
    pageStarted = true;
  }
  if (!pageStarted && job.lineNumber % 16 == 0)
    ReportProgress(rc, ProgressEvent::PageStatus, kRepeatPercent, pass);

  if (job.pageSelected && pass == Pass::Printing) {
    // A "+" 1.5 character widths left of the text edge; the current point
    // stays on the stack meanwhile.
    if (tl.continuation) caches.markers.Write(rc, g.textLeft - 1.5 * g.charWidth, cell.penY);
    WriteShowLine(rc, tl.line);
  }
  tl.continuation = false;
  tl.line.Clear();
}

void PutChar(RunContext& rc, unsigned char c, LineCaches& caches, Pass pass) {
  const SheetGeometry& g = rc.geometry;
  TextLine& tl = rc.textLine;
  if (tl.line.length >= kFlushAt) FlushLine(rc, caches, pass);
  if (tl.column >= tl.textWidth) {
    if (rc.switches.On(Sw::Truncate)) {
      // The mark is set once per line; whatever follows is dropped.
      if (!tl.truncated) {
        tl.line.Append(' ');
        tl.line.Append('+');
        tl.truncated = true;
      }
      return;
    }
    FlushLine(rc, caches, pass);
    rc.placement.penY -= g.lineHeight;
    tl.column = 0;
    MoveToLineStart(rc, caches, pass);
    if (NumberOn(rc)) {
      AppendBlanks(tl.line, NumberWidth(rc));
      tl.line.Append(':');
      tl.line.Append(' ');
    } else {
      tl.continuation = true;
    }
  }
  AppendShowChar(tl.line, c);
}

// One call of TypesetText: the byte loop with its per-line state. In a
// counting pass it also keeps the layout of every page equal to the layout
// that typesetting the page from its span will give (see AlignWithReplay).
class TextRun {
 public:
  TextRun(RunContext& rc, int index, Pass pass)
      : rc_(rc),
        job_(rc.job),
        g_(rc.geometry),
        cell_(rc.placement),
        tl_(rc.textLine),
        in_(rc.input),
        index_(index),
        pass_(pass),
        numberOn_(NumberOn(rc)),
        truncate_(rc.switches.On(Sw::Truncate)),
        tabSize_(std::max<int>(1, rc.switches.Value1(Sw::TabSize))) {}

  void Run();

 private:
  bool TakeRun();
  bool SkipTruncatedRun();
  void Put(uint8_t c);
  void Flush();
  void AlignWithReplay();
  void PutLineNumber();
  void PutBlankNumberField();
  void PutTab();
  void UpdatePercent() {
    if (job_.lineNumber % 8 == 0)
      job_.percentDone = static_cast<uint8_t>((in_.position() - start_) * 100 / (end_ - start_));
  }

  RunContext& rc_;
  JobState& job_;
  const SheetGeometry& g_;
  CellPlacement& cell_;
  TextLine& tl_;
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
  // Output lines already ended by wrapping within the input line that
  // begins at wrapLineStart_.
  int lineWraps_ = 0;
  Pos wrapLineStart_ = -1;
  LineCaches caches_;
};

// Takes the bytes from the reader's buffer that need no rule beyond the
// line buffer itself: printable characters, escaped ones and tabs, as long
// as the line neither reaches its right edge nor the flush length. Exactly
// what the byte-by-byte rules would do with them.
bool TextRun::TakeRun() {
  const uint8_t* const begin = in_.BufferedBegin();
  const uint8_t* const stop = begin + std::min<int64_t>(in_.BufferedEnd() - begin,
                                                       end_ - in_.position());
  const uint8_t* q = begin;
  char* const data = tl_.line.data;
  int length = tl_.line.length;
  int column = tl_.column;
  const int width = tl_.textWidth;
  while (q < stop) {
    const int limit = static_cast<int>(
        std::min<int64_t>(stop - q, std::min(width - column, kFlushAt - length)));
    if (limit <= 0) break;
    const uint8_t* const runEnd = q + limit;
    const uint8_t* r = q;
    // Eight bytes at a time while they last; a byte that is not plain ends
    // the run where it stands.
    bool special = false;
#if defined(__SSE2__)
    // Sixteen at a time where the processor has the instructions for it.
    if (!special) {
      const __m128i below = _mm_set1_epi8(31);
      const __m128i open = _mm_set1_epi8('(');
      const __m128i close = _mm_set1_epi8(')');
      const __m128i backslash = _mm_set1_epi8('\\');
      while (runEnd - r >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + length), v);
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, below), below);
        const __m128i escaped = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)),
            _mm_cmpeq_epi8(v, backslash));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, escaped)));
        if (mask != 0) {
          const int plain = std::countr_zero(mask);
          length += plain;
          r += plain;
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
    if (q == runEnd) continue;
    const uint8_t c = *q;
    if (c == '(' || c == ')' || c == '\\') {
      data[length++] = '\\';
      data[length++] = static_cast<char>(c);
      ++column;
      ++q;
      continue;
    }
    if (c != kTab) break;
    const int tabStop = (column / tabSize_ + 1) * tabSize_;
    if (tabStop > width || length + (tabStop - column) > kFlushAt) break;
    while (column < tabStop) {
      data[length++] = ' ';
      ++column;
    }
    ++q;
    if (job_.lineNumber % 8 == 0)
      job_.percentDone = static_cast<uint8_t>(
          (in_.position() + (q - begin) - start_) * 100 / (end_ - start_));
  }
  const int n = static_cast<int>(q - begin);
  if (n == 0) return false;
  previous_ = begin[n - 1];
  tl_.line.length = length;
  tl_.column = column;
  in_.Consume(n);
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

// PutTextChar, with the wrap bookkeeping of the counting pass.
void TextRun::Put(uint8_t c) {
  const bool wraps = tl_.column >= tl_.textWidth && !truncate_;
  if (wraps || tl_.line.length >= kFlushAt) flushed_ = true;
  const int pagesBefore = rc_.pages.count;
  PutChar(rc_, c, caches_, pass_);
  if (rc_.pages.count != pagesBefore) AlignWithReplay();
  if (wraps) {
    if (wrapLineStart_ != in_.lineStart()) {
      wrapLineStart_ = in_.lineStart();
      lineWraps_ = 0;
    }
    ++lineWraps_;
  }
}

void TextRun::Flush() {
  flushed_ = true;
  const int pagesBefore = rc_.pages.count;
  FlushLine(rc_, caches_, pass_);
  if (rc_.pages.count != pagesBefore) AlignWithReplay();
}

// A page that the counting pass starts in the middle of a wrapped input
// line begins, when it is typeset from its span, with the whole line: the
// lines already wrapped onto the previous page come first. The counting
// pass lowers the pen by as many lines, so that the page's last line still
// fits and is not pushed onto a second page set up in the same cell. (A
// line longer than a whole page cannot be laid out that way and is left
// as it is.)
void TextRun::AlignWithReplay() {
  if (wrapLineStart_ != in_.lineStart() || lineWraps_ == 0) return;
  const double shift = lineWraps_ * g_.lineHeight;
  if (g_.textTop - shift >= g_.textBottom) cell_.penY -= shift;
}

// The number field at the start of an input line; widens the field for the
// rest of the run when the number needs more digits.
void TextRun::PutLineNumber() {
  const int64_t number = job_.lineNumber;
  const int digits = DecimalDigits(number);
  if (digits > NumberWidth(rc_)) {
    rc_.switches.SetValue1(Sw::Number, static_cast<int16_t>(digits));
    SetTextWidth(rc_);
  }
  LineBuilder field;
  field.Int(number, NumberWidth(rc_)).Add(": ");
  for (char c : field.View()) Put(static_cast<uint8_t>(c));
}

// Overprinted text after a bare carriage return lines up with the text,
// not with the number field.
void TextRun::PutBlankNumberField() {
  const int n = std::max(0, NumberWidth(rc_)) + 2;
  for (int i = 0; i < n; ++i) Put(' ');
}

// One tab: blanks up to the next tab stop. A tab that wraps continues to
// the next stop of the continuation line; when that line is narrower than
// a tab stop, the tab ends at its right edge instead of wrapping forever.
void TextRun::PutTab() {
  bool wrapped = false;
  do {
    if (wrapped && tl_.column >= tl_.textWidth) break;
    const bool atEdge = tl_.column >= tl_.textWidth;
    Put(' ');
    if (tl_.truncated) break;
    if (atEdge) wrapped = true;
    ++tl_.column;
  } while (tl_.column % tabSize_ != 0);
}

void TextRun::Run() {
  tl_.continuation = false;
  cell_.penY = PageStartPending(g_);
  tl_.line.Clear();
  tl_.column = 0;
  tl_.truncated = false;
  SetTextWidth(rc_);

  if (index_ == 0) {
    end_ = in_.WholeFileEnd(rc_);  // moves the reading position
    in_.Seek(rc_, 0);
  } else {
    const PageSpan& span = rc_.pages[index_];
    in_.Seek(rc_, span.start, span.end);
    start_ = span.start;
    end_ = span.end;
    job_.lineNumber = span.firstLine;
  }
  ReportProgress(rc_, ProgressEvent::PageStatus, 0, pass_);

  if (start_ < end_) {
    for (;;) {
      if (in_.atEnd() || (!job_.pageSelected && job_.pagesStarted) || in_.position() >= end_)
        break;

      // Runs of bytes that need no rule of their own are taken straight
      // from the reader's buffer. Only the first byte of a line (number
      // field) and the byte after a carriage return (blank field) must go
      // the slow way.
      if (!(tl_.column == 0 && numberOn_ && numberPending_) &&
          !(previous_ == kCarriageReturn && numberOn_) &&
          (tl_.truncated ? SkipTruncatedRun() : TakeRun()))
        continue;

      const uint8_t c = in_.ReadByte(rc_);
      if (in_.atEnd()) break;
      if (tl_.column == 0 && numberOn_ && numberPending_) {
        PutLineNumber();
        numberPending_ = false;
      }
      if (c >= 32 && !tl_.truncated) {
        if (previous_ == kCarriageReturn && numberOn_) PutBlankNumberField();
        Put(c);
        ++tl_.column;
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
            MoveToLineStart(rc_, caches_, pass_);  // the next text overprints this line
            tl_.truncated = false;
            break;
          case kLineFeed:
            Flush();
            cell_.penY -= g_.lineHeight;
            MoveToLineStart(rc_, caches_, pass_);
            tl_.column = 0;
            numberPending_ = true;
            ++job_.lineNumber;
            tl_.truncated = false;
            break;
          case kFormFeed:
            Flush();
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

void CountTextPages(RunContext& rc) {
  JobState& job = rc.job;
  PageTable& table = rc.pages;
  const int64_t firstLine = job.lineNumber;
  const int16_t numberWidth = rc.switches.Value1(Sw::Number);
  table.count = 0;
  TextRun(rc, 0, Pass::Counting).Run();
  if (rc.switches.Value1(Sw::Number) != numberWidth) {
    // The number field widened during the pass, and the pages will be
    // typeset with the wider field: count them again with it, so that
    // every page's text still fits its page.
    table.count = 0;
    job.lineNumber = firstLine;
    TextRun(rc, 0, Pass::Counting).Run();
  }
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
