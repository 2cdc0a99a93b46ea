#include "psinput/CountedData.h"

#include <charconv>

namespace velm {
namespace {

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The next word of the text, blanks before it skipped.
std::string_view NextWord(std::string_view& text) {
  std::size_t from = 0;
  while (from < text.size() && Blank(text[from])) ++from;
  std::size_t to = from;
  while (to < text.size() && !Blank(text[to])) ++to;
  std::string_view word = text.substr(from, to - from);
  text.remove_prefix(to);
  return word;
}

}  // namespace

bool OpensCountedData(std::string_view line, CountedData& data) {
  constexpr std::string_view kBinary = "%%BEGINBINARY:", kData = "%%BEGINDATA:";
  bool binary = line.substr(0, kBinary.size()) == kBinary;
  if (!binary && line.substr(0, kData.size()) != kData) return false;
  line.remove_prefix(binary ? kBinary.size() : kData.size());
  std::string_view number = NextWord(line);
  int64_t count = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), count);
  if (ec != std::errc() || end != number.data() + number.size() || count < 0) return false;
  data.count = count;
  data.lines = false;
  if (!binary) {
    NextWord(line);  // the type: Hex, Binary or ASCII; all are passed over alike
    data.lines = NextWord(line) == "LINES";
  }
  return true;
}

}  // namespace velm
