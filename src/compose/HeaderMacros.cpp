#include "compose/HeaderMacros.h"

#include <algorithm>
#include <string>

#include "compose/CompositionState.h"
#include "compose/DateTemplates.h"
#include "compose/ShowLine.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/StringHelpers.h"
#include "runtime/Utf8.h"

namespace velm {
namespace {

constexpr std::size_t kMaxText = 255;
constexpr char kFillMark = '\0';
constexpr std::string_view kDefaultDateTemplate = "yy-Mon-dd hh:mi";

// The parts of the current file's path: directory with its trailing
// separator (or drive), name without extension, extension with its dot.
struct FileParts {
  std::string_view path;
  std::string_view name;
  std::string_view extension;
};

FileParts SplitFileSpec(std::string_view spec, char separator) {
  FileParts p;
  std::size_t nameStart = spec.rfind(separator);
  if (nameStart == std::string_view::npos) nameStart = spec.rfind(':');
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  p.path = spec.substr(0, nameStart);
  const std::string_view file = spec.substr(nameStart);
  const std::size_t dot = file.rfind('.');
  p.name = dot == std::string_view::npos ? file : file.substr(0, dot);
  p.extension = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);
  return p;
}

std::string DateValue(const DateTime& moment, std::string_view dateTemplate) {
  std::string value =
      FormatDateTimeParts(moment, dateTemplate.empty() ? kDefaultDateTemplate : dateTemplate);
  // The date text is cut at 40 bytes; a UTF-8 template must not lose its
  // reading for a character cut in half.
  if (!IsAscii(value)) {
    Utf8Validator v;
    v.Feed(reinterpret_cast<const uint8_t*>(value.data()), value.size());
    if (!v.Valid() && v.ValidButCutShort()) {
      while (!value.empty() && IsContinuationByte(value.back())) value.pop_back();
      if (!value.empty()) value.pop_back();  // the lead byte
    }
  }
  return value;
}

int PhysicalPageNumber(const JobState& job) {
  return job.sequencedSheetNumber != 0 ? job.sequencedSheetNumber : job.sheetCounter;
}

// The texts of the number macros, in the order of HeaderExpansion::numbers.
enum NumberMacro { kPPage, kVPage, kPTotal, kVTotal, kNumberMacros };
struct NumberTexts {
  std::string text[kNumberMacros];
};

NumberTexts CurrentNumbers(const JobState& job) {
  return {{IntToText(PhysicalPageNumber(job)),
           IntToText(int64_t{job.vpageOffset} + job.vpageCounter), IntToText(job.sheetTotal),
           IntToText(job.vpageTotal)}};
}

// The value of one macro; ends the run for a name outside the table.
std::string MacroValue(RunContext& rc, std::string_view spec, const FileParts& file,
                       const std::string& name, std::string_view dateTemplate,
                       const NumberTexts& numbers, bool& usesClock) {
  const JobState& job = rc.job;
  if (name == "FSPEC") return std::string(spec);
  if (name == "FNAME") return std::string(file.name);
  if (name == "FEXT") return std::string(file.extension);
  if (name == "FPATH") return std::string(file.path);
  if (name == "FDATE") return DateValue(job.fileDate, dateTemplate);
  if (name == "PPAGE") return numbers.text[kPPage];
  if (name == "VPAGE") return numbers.text[kVPage];
  if (name == "PTOTAL") return numbers.text[kPTotal];
  if (name == "VTOTAL") return numbers.text[kVTotal];
  if (name == "NOW") {
    usesClock = true;
    return DateValue(rc.platform.CurrentDateTime(), dateTemplate);
  }
  if (name.empty()) return "@";
  if (name == "_") return std::string(1, kFillMark);
  FatalError(rc, "Unknown header macro: " + name);
}


// Each fill mark becomes the same number of blanks, so that a single mark
// fills the line to exactly the width. Widths count columns, not bytes.
void ResolveFillMarks(std::string& text, int width, std::size_t capacity) {
  const auto marks = static_cast<int>(std::count(text.begin(), text.end(), kFillMark));
  if (marks == 0) return;
  const int length = TextColumns(text);
  const int blanks = (width + 2 - length - marks) / marks;
  std::string filled;
  filled.reserve(std::min(capacity, text.size() + static_cast<std::size_t>(std::max(width, 0))));
  std::size_t characters = 0;
  for (char c : text) {
    if (!IsContinuationByte(c) && characters >= capacity) break;
    if (c != kFillMark) {
      filled.push_back(c);
      if (!IsContinuationByte(c)) ++characters;
    } else if (blanks >= 1) {
      const std::size_t n =
          std::min<std::size_t>(static_cast<std::size_t>(blanks), capacity - characters);
      filled.append(n, ' ');
      characters += n;
    }
  }
  text.swap(filled);
}

// Where the first path (FSpec or FPath) stands in the expanded text.
struct PathInText {
  std::size_t at = std::string::npos;
  std::size_t bytes = 0;
};

// A line too long for its width loses the start of its path, not its end:
// the file's own name, and the date or page number after it, stay. The
// start is replaced by an ellipsis; each fill mark keeps a blank.
void KeepEndOfPath(std::string& text, const PathInText& path, int width) {
  if (path.at == std::string::npos || path.at + path.bytes > text.size()) return;
  // Each mark counts as the one column it keeps.
  const int over = TextColumns(text) - width;
  if (over <= 0) return;
  const std::string_view value = std::string_view(text).substr(path.at, path.bytes);
  const int columns = TextColumns(value);
  const int kept = columns - over - 1;  // one column for the ellipsis
  if (kept <= 0) return;
  const std::size_t cut = PrefixWithinColumns(value, columns - kept);
  text.replace(path.at, path.bytes, "\xE2\x80\xA6" + std::string(value.substr(cut)));
}

std::string Expand(RunContext& rc, std::string_view headerTemplate, int width,
                   const NumberTexts& numbers, bool& usesClock) {
  // Template and values are each read as UTF-8 when they are valid UTF-8,
  // else in the platform's code page, and expanded in UTF-8. Lengths count
  // characters; a text of plain ASCII, the rule, has as many as bytes.
  std::string text = ToUtf8(headerTemplate, rc.textCodePage);
  bool ascii = IsAscii(text);
  // DOS holds the text in 255 characters. The host holds it whole, so that
  // a long path neither leaves a macro after it unexpanded nor is cut at
  // its end: the path is shortened from its start, to the width, below.
  // The text stays bounded: a template of at most 90 characters, each
  // macro's value at most a path.
  const std::size_t capacity = rc.everydayText ? std::string::npos : kMaxText;
  auto cutToCapacity = [&text, &ascii, capacity] {
    if (capacity == std::string::npos) return;
    text.resize(ascii ? std::min(text.size(), capacity) : PrefixOfCharacters(text, capacity));
  };
  cutToCapacity();
  // Standard input goes by the name the platform gives it (a print job's
  // title), a name and no path: its slashes and colons are its own.
  const std::string inputName = rc.job.fileSpec.empty() ? rc.platform.StandardInputName() : "";
  const std::string_view spec = rc.job.fileSpec.empty() ? inputName : rc.job.fileSpec;
  FileParts file = SplitFileSpec(spec, rc.platform.PathSeparator());
  if (rc.job.fileSpec.empty()) {
    const std::size_t dot = spec.rfind('.');
    file.path = {};
    file.name = spec.substr(0, dot);
    file.extension = dot == std::string_view::npos ? std::string_view{} : spec.substr(dot);
  }
  PathInText path;
  std::size_t scan = 0;
  for (;;) {
    const std::size_t open = text.find('@', scan);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('@', open + 1);
    if (close == std::string::npos) break;  // a lone "@" stays as it is
    const std::string_view macro = std::string_view(text).substr(open + 1, close - open - 1);
    const std::size_t colon = macro.find(':');
    std::string name = Upcased(macro.substr(0, colon));
    const std::string dateTemplate(colon == std::string_view::npos ? std::string_view{}
                                                                   : macro.substr(colon + 1));
    std::string value = MacroValue(rc, spec, file, name, dateTemplate, numbers, usesClock);
    if (!IsAscii(value)) {
      MakeUtf8(value, rc.textCodePage);
      ascii = false;
    }
    if ((name == "FSPEC" || name == "FPATH") && path.at == std::string::npos)
      path = {open, value.size()};
    text.replace(open, close - open + 1, value);
    cutToCapacity();
    // A value is never scanned for macros itself.
    scan = open + value.size();
  }
  if (rc.everydayText) KeepEndOfPath(text, path, width);
  ResolveFillMarks(text, width, capacity);
  if (TextColumns(text) > width) text.resize(PrefixWithinColumns(text, std::max(width, 0)));
  return text;
}

// A digit one higher (9 gives 0).
char ShiftedDigit(char digit) { return static_cast<char>('0' + (digit - '0' + 1) % 10); }

// Each digit one higher: a text of the same length that differs from the
// number's in every digit.
std::string Shifted(const std::string& number) {
  std::string s = number;
  for (char& c : s) c = ShiftedDigit(c);
  return s;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether the numbers have as many digits as those the expansion was made
// with: only then do its digit places hold.
bool SameLengths(const HeaderExpansion& e, const NumberTexts& numbers) {
  for (int k = 0; k < kNumberMacros; ++k)
    if (numbers.text[k].size() != e.numbers[k].size()) return false;
  return true;
}

// The entry is of this file's header of that template and width.
bool OfThisHeader(const HeaderExpansion& e, const RunContext& rc, std::string_view headerTemplate,
                  int width) {
  return e.width == width && e.fileDate == rc.job.fileDate && e.headerTemplate == headerTemplate &&
         e.fileSpec == rc.job.fileSpec;
}

// The entry emptied, and then made this file's header of that template and
// width.
void Empty(HeaderExpansion& e) {
  e.valid = false;
  e.slots.clear();
  e.shown = HeaderExpansion::Shown::NotYet;
  e.shownTexts.clear();
  e.shownLines.clear();
  e.shownSlots.clear();
}
void Own(HeaderExpansion& e, const RunContext& rc, std::string_view headerTemplate, int width) {
  e.headerTemplate.assign(headerTemplate);
  e.width = width;
  e.fileSpec = rc.job.fileSpec;
  e.fileDate = rc.job.fileDate;
}

// The entry the cache gives up next.
HeaderExpansion& NextEntry(HeaderCache& cache) {
  HeaderExpansion& e = cache.entries[cache.next];
  cache.next = (cache.next + 1) % HeaderCache::kEntries;
  return e;
}

// Keeps the expansion with the places of its page-number digits: found as
// the bytes that change when one number's digits change (its length, and so
// every fill and cut, staying the same). Nothing is kept when that is not
// clear-cut.
// The entry `seen` (when given) is the one that marked the header seen.
void Remember(RunContext& rc, std::string_view headerTemplate, int width,
              const NumberTexts& numbers, const std::string& text, HeaderExpansion* seen) {
  HeaderCache& cache = rc.composition->headers;
  HeaderExpansion* entry = seen;
  if (entry == nullptr) {
    for (HeaderExpansion& e : cache.entries) {
      if (e.valid && e.headerTemplate == headerTemplate && e.width == width &&
          SameLengths(e, numbers)) {
        entry = &e;
        break;
      }
    }
  }
  HeaderExpansion& e = entry != nullptr ? *entry : NextEntry(cache);
  Empty(e);
  if (text.size() > UINT16_MAX) return;
  for (int k = 0; k < kNumberMacros; ++k) {
    if (!AllDigits(numbers.text[k])) return;
    NumberTexts changed = numbers;
    changed.text[k] = Shifted(numbers.text[k]);
    bool usesClock = false;
    const std::string other = Expand(rc, headerTemplate, width, changed, usesClock);
    if (other.size() != text.size()) return;
    const std::size_t length = numbers.text[k].size();
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (other[i] == text[i]) continue;
      if (i == 0 || other[i - 1] == text[i - 1]) runStart = i;
      const std::size_t digit = (i - runStart) % length;
      if (text[i] != numbers.text[k][digit] || other[i] != changed.text[k][digit]) return;
      e.slots.push_back(
          {static_cast<uint16_t>(i), static_cast<uint8_t>(k), static_cast<uint8_t>(digit)});
    }
  }
  Own(e, rc, headerTemplate, width);
  for (int k = 0; k < kNumberMacros; ++k) e.numbers[k] = numbers.text[k];
  e.text = text;
  e.valid = true;
}

// The kept expansion of the header for these numbers: one made for the
// same file, template and width, whose numbers had as many digits.
HeaderExpansion* Kept(RunContext& rc, std::string_view headerTemplate, int width,
                      const NumberTexts& numbers) {
  for (HeaderExpansion& e : rc.composition->headers.entries) {
    if (e.valid && SameLengths(e, numbers) && OfThisHeader(e, rc, headerTemplate, width)) return &e;
  }
  return nullptr;
}

// Keeps the show lines of a kept expansion with the places of its digits
// in them: found, as in the text, as the bytes that change when every digit
// changes.
void KeepShownLines(NamedGlyphSlots& named, HeaderExpansion& e) {
  e.shown = HeaderExpansion::Shown::Unusable;
  std::string shifted = e.text;
  for (const HeaderExpansion::Slot& slot : e.slots) shifted[slot.at] = ShiftedDigit(e.text[slot.at]);
  std::string texts, otherTexts;
  std::vector<ShownLine> lines, otherLines;
  ShowTextLines(e.text, named, texts, lines);
  ShowTextLines(shifted, named, otherTexts, otherLines);
  if (texts.size() != otherTexts.size() || lines != otherLines || texts.size() > UINT32_MAX) return;
  std::vector<HeaderExpansion::Slot> inOrder = e.slots;
  std::sort(inOrder.begin(), inOrder.end(),
            [](const HeaderExpansion::Slot& a, const HeaderExpansion::Slot& b) { return a.at < b.at; });
  std::vector<HeaderExpansion::ShownSlot> slots;
  std::size_t next = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == otherTexts[i]) continue;
    if (next == inOrder.size()) return;
    const HeaderExpansion::Slot& slot = inOrder[next++];
    if (texts[i] != e.text[slot.at] || otherTexts[i] != shifted[slot.at]) return;
    slots.push_back({static_cast<uint32_t>(i), slot.number, slot.digit});
  }
  if (next != inOrder.size()) return;
  e.shownTexts = std::move(texts);
  e.shownLines = std::move(lines);
  e.shownSlots = std::move(slots);
  e.shown = HeaderExpansion::Shown::Kept;
}

}  // namespace

namespace {

// The kept text with the numbers' digits put in.
std::string PatchedText(const HeaderExpansion& e, const NumberTexts& numbers) {
  std::string text = e.text;
  for (const HeaderExpansion::Slot& slot : e.slots)
    text[slot.at] = numbers.text[slot.number][slot.digit];
  return text;
}

// An entry that is no kept expansion but marks this file's header of that
// template and width as expanded once.
HeaderExpansion* Seen(RunContext& rc, std::string_view headerTemplate, int width) {
  for (HeaderExpansion& e : rc.composition->headers.entries) {
    if (!e.valid && OfThisHeader(e, rc, headerTemplate, width)) return &e;
  }
  return nullptr;
}

void MarkSeen(RunContext& rc, std::string_view headerTemplate, int width) {
  HeaderExpansion& e = NextEntry(rc.composition->headers);
  Empty(e);
  Own(e, rc, headerTemplate, width);
}

// A header is kept from its second expansion for a file on: finding its
// digits costs an expansion per number, which a file of one page, as most
// of a run of many small files are, would never win back.
std::string ExpandAndKeep(RunContext& rc, std::string_view headerTemplate, int width,
                          const NumberTexts& numbers) {
  bool usesClock = false;
  std::string text = Expand(rc, headerTemplate, width, numbers, usesClock);
  // The clock's macro changes by itself: such a header is expanded anew.
  if (usesClock) return text;
  if (HeaderExpansion* seen = Seen(rc, headerTemplate, width))
    Remember(rc, headerTemplate, width, numbers, text, seen);
  else
    MarkSeen(rc, headerTemplate, width);
  return text;
}

}  // namespace

bool HeadersShowTotals(const SwitchTable& sw) {
  auto showsTotal = [](std::string_view t) {
    const std::string upper = Upcased(t);
    return upper.find("@PTOTAL") != std::string::npos || upper.find("@VTOTAL") != std::string::npos;
  };
  return (sw.On(Sw::PHeader) && showsTotal(sw.Text(Sw::PHeader))) ||
         (sw.On(Sw::VHeader) && showsTotal(sw.Text(Sw::VHeader)));
}

std::string ExpandHeader(RunContext& rc, std::string_view headerTemplate, int width) {
  const NumberTexts numbers = CurrentNumbers(rc.job);
  const HeaderExpansion* e = Kept(rc, headerTemplate, width, numbers);
  return e != nullptr ? PatchedText(*e, numbers) : ExpandAndKeep(rc, headerTemplate, width, numbers);
}

void PrintHeaderLine(RunContext& rc, std::string_view headerTemplate, int width) {
  const NumberTexts numbers = CurrentNumbers(rc.job);
  HeaderExpansion* e = Kept(rc, headerTemplate, width, numbers);
  if (e != nullptr && rc.job.pageSelected) {
    // A kept header is written as its show lines with the new digits.
    if (e->shown == HeaderExpansion::Shown::NotYet) KeepShownLines(rc.namedGlyphs, *e);
    if (e->shown == HeaderExpansion::Shown::Kept) {
      for (const HeaderExpansion::ShownSlot& slot : e->shownSlots)
        e->shownTexts[slot.at] = numbers.text[slot.number][slot.digit];
      std::size_t from = 0;
      for (const ShownLine& line : e->shownLines) {
        WriteShowLine(rc, std::string_view(e->shownTexts).substr(from, line.end - from), line.face,
                      line.named);
        from = line.end;
      }
      return;
    }
  }
  ShowText(rc, e != nullptr ? PatchedText(*e, numbers)
                            : ExpandAndKeep(rc, headerTemplate, width, numbers));
}

}  // namespace velm
