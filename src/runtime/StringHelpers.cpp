/*
 * Cuts, trims, pads and converts byte strings. Case changes touch ASCII letters only, and trimming
 * removes spaces but not tabs.
 */
#include "runtime/StringHelpers.h"

#include <charconv>

namespace velm {

void SplitAt(char c, std::string_view source, std::string& head, std::string& tail) {
  std::size_t at = source.find(c);
  if (at == std::string_view::npos) {
    head.assign(source);
    tail.clear();
    return;
  }
  std::string_view rest = source.substr(at + 1);
  // Head is written before tail, so source may be a view of tail, as when a loop keeps splitting
  // the remainder.
  head.assign(source.substr(0, at));
  tail.assign(rest);
}

void UpcaseInPlace(std::string& text) {
  for (char& c : text) c = UpcaseChar(c);
}

std::string Upcased(std::string_view text) {
  std::string out(text);
  UpcaseInPlace(out);
  return out;
}

std::string TrimLeading(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return std::string(text.substr(i));
}

std::string TrimTrailing(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

std::string PadRight(std::string_view text, std::size_t n) {
  std::string out(text);
  if (out.size() < n) out.append(n - out.size(), ' ');
  return out;
}

std::string IntToText(int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string ZeroPadded(int value, int width) {
  if (width > 20) width = 20;
  if (width < 0) width = 0;
  // Widened before negating, because the lowest int has no positive counterpart in its own type.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, magnitude);
  std::string s(digits, r.ptr);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  // The sign takes the place of the first padding zero: -5 at width 3 goes from 005 to -05.
  if (value < 0 && !s.empty()) s[0] = '-';
  if (static_cast<int>(s.size()) > width) s.resize(width);
  return s;
}

void ReplaceChar(std::string& text, char a, char b) {
  if (a == b) return;
  for (char& c : text)
    if (c == a) c = b;
}

// Decode only after the list is split at '|', since the name may then hold one. An escape byte
// that ends the item has nothing to decode and is kept.
std::string FileSpecOfItem(std::string_view item) {
  std::string name;
  name.reserve(item.size());
  for (std::size_t i = 0; i < item.size(); ++i) {
    char c = item[i];
    if (c == kFileSpecEscape && i + 1 < item.size()) {
      c = item[++i] == '!' ? '|' : kFileSpecEscape;
    }
    name.push_back(c);
  }
  return name;
}

}  // namespace velm
