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
double PageStartPending(const PageComposer& pc) {
  return std::min(0.0, pc.textBottom - 1.0);
}

void SetTextWidth(RunContext& rc) {
  int width = rc.switches.Value1(Sw::Columns);
  if (NumberOn(rc)) width -= NumberWidth(rc) + 2;
  rc.formatter.textWidth = width;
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
void MoveToLineStart(RunContext& rc, LineCaches* caches) {
  if (!rc.job.pageSelected || rc.job.countingOnly) return;
  if (caches != nullptr)
    caches->moves.Write(rc, rc.composer.textLeft, rc.composer.penY);
  else
    WriteMoveTo(rc, rc.composer.textLeft, rc.composer.penY);
}

void FlushLine(RunContext& rc, LineCaches* caches) {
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
      // A "+" 1.5 character widths left of the text edge; the current
      // point stays on the stack meanwhile.
      const double x = pc.textLeft - 1.5 * pc.charWidth;
      if (caches != nullptr) {
        caches->markers.Write(rc, x, pc.penY);
      } else {
        LineBuilder marker;
        rc.output.WriteLine(rc, FormatMarker(marker, x, pc.penY));
      }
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

void PutChar(RunContext& rc, unsigned char c, LineCaches* caches) {
  PageComposer& pc = rc.composer;
  FormatterState& fs = rc.formatter;
  if (pc.line.length >= kFlushAt) FlushLine(rc, caches);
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
    FlushLine(rc, caches);
    pc.penY -= pc.lineHeight;
    pc.column = 0;
    MoveToLineStart(rc, caches);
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

}  // namespace

void PutTextChar(RunContext& rc, unsigned char c) { PutChar(rc, c, nullptr); }

void PutTextString(RunContext& rc, std::string_view s) {
  for (char c : s) PutChar(rc, static_cast<unsigned char>(c), nullptr);
}

void FlushTextLine(RunContext& rc) { FlushLine(rc, nullptr); }

namespace {

// One call of TypesetText: the byte loop with its per-line state. In a
// counting pass it also keeps the layout of every page equal to the layout
// that typesetting the page from its span will give (see AlignWithReplay).
class TextRun {
 public:
  TextRun(RunContext& rc, int index)
      : rc_(rc),
        job_(rc.job),
        pc_(rc.composer),
        fs_(rc.formatter),
        in_(rc.input),
        index_(index),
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
  PageComposer& pc_;
  FormatterState& fs_;
  InputReader& in_;
  const int index_;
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
  char* const data = pc_.line.data;
  int length = pc_.line.length;
  int column = pc_.column;
  const int width = fs_.textWidth;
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
  pc_.line.length = length;
  pc_.column = column;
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
  const bool wraps = pc_.column >= fs_.textWidth && !truncate_;
  if (wraps || pc_.line.length >= kFlushAt) flushed_ = true;
  const int pagesBefore = rc_.pages.count;
  PutChar(rc_, c, &caches_);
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
  FlushLine(rc_, &caches_);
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
  const double shift = lineWraps_ * pc_.lineHeight;
  if (pc_.textTop - shift >= pc_.textBottom) pc_.penY -= shift;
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
    if (wrapped && pc_.column >= fs_.textWidth) break;
    const bool atEdge = pc_.column >= fs_.textWidth;
    Put(' ');
    if (fs_.lineTruncated) break;
    if (atEdge) wrapped = true;
    ++pc_.column;
  } while (pc_.column % tabSize_ != 0);
}

void TextRun::Run() {
  pc_.continuation = false;
  pc_.penY = PageStartPending(pc_);
  pc_.line.Clear();
  pc_.column = 0;
  fs_.lineTruncated = false;
  SetTextWidth(rc_);

  if (index_ == 0) {
    end_ = in_.WholeFileEnd(rc_);  // moves the reading position
    in_.Seek(rc_, 0);
  } else {
    const PageSpan& span = rc_.pages[index_];
    in_.Seek(rc_, span.start);
    start_ = span.start;
    end_ = span.end;
    job_.lineNumber = span.firstLine;
  }
  ShowProgress(rc_, ProgressEvent::PageStatus, 0);

  if (start_ < end_) {
    for (;;) {
      if (in_.atEnd() || (!job_.pageSelected && job_.pagesStarted) || in_.position() >= end_)
        break;

      // Runs of bytes that need no rule of their own are taken straight
      // from the reader's buffer. Only the first byte of a line (number
      // field) and the byte after a carriage return (blank field) must go
      // the slow way.
      if (!(pc_.column == 0 && numberOn_ && numberPending_) &&
          !(previous_ == kCarriageReturn && numberOn_) &&
          (fs_.lineTruncated ? SkipTruncatedRun() : TakeRun()))
        continue;

      const uint8_t c = in_.ReadByte(rc_);
      if (in_.atEnd()) break;
      if (pc_.column == 0 && numberOn_ && numberPending_) {
        PutLineNumber();
        numberPending_ = false;
      }
      if (c >= 32 && !fs_.lineTruncated) {
        if (previous_ == kCarriageReturn && numberOn_) PutBlankNumberField();
        Put(c);
        ++pc_.column;
      } else {
        UpdatePercent();
        switch (c) {
          case kTab:
            if (fs_.lineTruncated) break;
            if (previous_ == kCarriageReturn && numberOn_) PutBlankNumberField();
            PutTab();
            break;
          case kCarriageReturn:
            Flush();
            pc_.column = 0;
            MoveToLineStart(rc_, &caches_);  // the next text overprints this line
            fs_.lineTruncated = false;
            break;
          case kLineFeed:
            Flush();
            pc_.penY -= pc_.lineHeight;
            MoveToLineStart(rc_, &caches_);
            pc_.column = 0;
            numberPending_ = true;
            ++job_.lineNumber;
            fs_.lineTruncated = false;
            break;
          case kFormFeed:
            Flush();
            // On the first baseline at the start of a line it has nothing
            // to end.
            if (pc_.column == 0 && pc_.penY >= pc_.textTop - 0.1) break;
            pc_.penY = PageStartPending(pc_);
            pc_.column = 0;
            numberPending_ = true;
            ++job_.lineNumber;
            fs_.lineTruncated = false;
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
    const bool nothingPending = pc_.line.Empty() && !pc_.continuation;
    if (index_ == 0 || !flushed_ || !nothingPending || pc_.penY >= pc_.textBottom) Flush();
  }

  ShowProgress(rc_, job_.currentEvent, 100);
  if (job_.countingOnly) return;

  if (index_ >= 1) {
    // An empty page stays blank, but a sheet side that begins with it is
    // still a page of the document.
    if (start_ >= end_ && pc_.cellIndex == 0) StartSheet(rc_);
    // The sequencer places counted pages itself; only the cell advances.
    if (pc_.cellIndex >= rc_.derived.cellsPerSheet - 1)
      EndSheet(rc_);
    else
      ++pc_.cellIndex;
  } else {
    pc_.penY = 0;
    ++pc_.cellIndex;
  }
}

}  // namespace

void TypesetText(RunContext& rc, int index) { TextRun(rc, index).Run(); }

void CountTextPages(RunContext& rc) {
  JobState& job = rc.job;
  PageTable& table = rc.pages;
  const int64_t firstLine = job.lineNumber;
  const int16_t numberWidth = rc.switches.Value1(Sw::Number);
  table.count = 0;
  job.countingOnly = true;
  TypesetText(rc, 0);
  if (rc.switches.Value1(Sw::Number) != numberWidth) {
    // The number field widened during the pass, and the pages will be
    // typeset with the wider field: count them again with it, so that
    // every page's text still fits its page.
    table.count = 0;
    job.lineNumber = firstLine;
    TypesetText(rc, 0);
  }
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
