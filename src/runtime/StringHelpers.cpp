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
  head.assign(source.substr(0, at));
  tail.assign(rest);
}

int PosFrom(std::string_view pattern, std::string_view text, int start) {
  if (pattern.empty() || text.empty() || pattern.size() > text.size()) return 0;
  if (start < 0) {
    std::size_t at = text.rfind(pattern);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
  }
  std::size_t from = start <= 1 ? 0 : static_cast<std::size_t>(start - 1);
  if (from > text.size()) return 0;
  std::size_t at = text.find(pattern, from);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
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
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  char digits[24];
  auto r = std::to_chars(digits, digits + sizeof digits, magnitude);
  std::string s(digits, r.ptr);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  if (value < 0 && !s.empty()) s[0] = '-';
  if (static_cast<int>(s.size()) > width) s.resize(width);
  return s;
}

std::string HexText(uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (digits < 0) digits = 0;
  if (digits > 8) digits = 8;
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return s;
}

void ReplaceChar(std::string& text, char a, char b) {
  if (a == b) return;
  for (char& c : text)
    if (c == a) c = b;
}

}  // namespace velm
