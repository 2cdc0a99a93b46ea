#include "compose/HeaderMacros.h"

#include <algorithm>
#include <string>

#include "compose/DateTemplates.h"
#include "compose/ShowLine.h"
#include "runtime/RunContext.h"
#include "runtime/FatalError.h"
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

std::string DateValue(RunContext& rc, uint32_t packed, std::string_view dateTemplate) {
  std::string value =
      FormatDateTime(rc.platform, packed, dateTemplate.empty() ? kDefaultDateTemplate : dateTemplate);
  // The date text is cut at 40 bytes; a UTF-8 template must not lose its
  // reading for a character cut in half.
  if (!IsAscii(value) && !IsValidUtf8(value)) {
    Utf8Validator v;
    v.Feed(reinterpret_cast<const uint8_t*>(value.data()), value.size());
    if (v.ValidButCutShort()) {
      while (!value.empty() && (static_cast<unsigned char>(value.back()) & 0xC0) == 0x80) value.pop_back();
      if (!value.empty()) value.pop_back();  // the lead byte
    }
  }
  return value;
}

int PhysicalPageNumber(const JobState& job) {
  return job.sequencedSheetNumber != 0 ? job.sequencedSheetNumber : job.sheetCounter;
}

// The value of one macro; ends the run for a name outside the table.
std::string MacroValue(RunContext& rc, const FileParts& file, const std::string& name,
                       std::string_view dateTemplate) {
  const JobState& job = rc.job;
  if (name == "FSPEC") return job.fileSpec;
  if (name == "FNAME") return std::string(file.name);
  if (name == "FEXT") return std::string(file.extension);
  if (name == "FPATH") return std::string(file.path);
  if (name == "FDATE") return DateValue(rc, job.fileTime, dateTemplate);
  if (name == "PPAGE") return IntToText(PhysicalPageNumber(job));
  if (name == "VPAGE") return IntToText(int64_t{job.vpageOffset} + job.vpageCounter);
  if (name == "PTOTAL") return IntToText(job.sheetTotal);
  if (name == "VTOTAL") return IntToText(job.vpageTotal);
  if (name == "NOW") return DateValue(rc, kCurrentDateTime, dateTemplate);
  if (name.empty()) return "@";
  if (name == "_") return std::string(1, kFillMark);
  FatalError(rc, "Unknown header macro: " + name);
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Each fill mark becomes the same number of blanks, so that a single mark
// fills the line to exactly the width. Widths count columns, not bytes.
void ResolveFillMarks(std::string& text, int width) {
  const auto marks = static_cast<int>(std::count(text.begin(), text.end(), kFillMark));
  if (marks == 0) return;
  const int length = TextColumns(text);
  const int blanks = (width + 2 - length - marks) / marks;
  std::string filled;
  filled.reserve(kMaxText);
  std::size_t characters = 0;
  for (char c : text) {
    if (!IsContinuationByte(c) && characters >= kMaxText) break;
    if (c != kFillMark) {
      filled.push_back(c);
      if (!IsContinuationByte(c)) ++characters;
    } else if (blanks >= 1) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blanks), kMaxText - characters);
      filled.append(n, ' ');
      characters += n;
    }
  }
  text.swap(filled);
}

}  // namespace

std::string ExpandHeader(RunContext& rc, std::string_view headerTemplate, int width) {
  // Template and values are each read as UTF-8 when they are valid UTF-8,
  // else in the platform's code page, and expanded in UTF-8. Lengths count
  // characters; a text of plain ASCII, the rule, has as many as bytes.
  std::string text = ToUtf8(headerTemplate, rc.textCodePage);
  bool ascii = IsAscii(text);
  auto cutToCapacity = [&text, &ascii] {
    text.resize(ascii ? std::min(text.size(), kMaxText) : PrefixOfCharacters(text, kMaxText));
  };
  cutToCapacity();
  const FileParts file = SplitFileSpec(rc.job.fileSpec, rc.platform.PathSeparator());
  std::size_t scan = 0;
  for (;;) {
    const std::size_t open = text.find('@', scan);
    if (open == std::string::npos) break;
    const std::size_t close = text.find('@', open + 1);
    if (close == std::string::npos) break;  // a lone "@" stays as it is
    const std::string_view macro = std::string_view(text).substr(open + 1, close - open - 1);
    const std::size_t colon = macro.find(':');
    std::string name = Upcased(macro.substr(0, colon));
    const std::string dateTemplate(
        colon == std::string_view::npos ? std::string_view{} : macro.substr(colon + 1));
    std::string value = MacroValue(rc, file, name, dateTemplate);
    if (!IsAscii(value)) {
      MakeUtf8(value, rc.textCodePage);
      ascii = false;
    }
    text.replace(open, close - open + 1, value);
    cutToCapacity();
    // A value is never scanned for macros itself.
    scan = open + value.size();
  }
  ResolveFillMarks(text, width);
  if (TextColumns(text) > width) text.resize(PrefixWithinColumns(text, std::max(width, 0)));
  return text;
}

void PrintHeaderLine(RunContext& rc, std::string_view headerTemplate, int width) {
  ShowText(rc, ExpandHeader(rc, headerTemplate, width));
}

}  // namespace velm
