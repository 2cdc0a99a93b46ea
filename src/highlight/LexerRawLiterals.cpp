// Literals closed by a text of their own: C++'s and Rust's raw strings,
// C#'s runs of quotes, the long brackets of Lua and CMake; and JavaScript's
// regular expressions, told from a division by what came before.
#include "highlight/LineLexer.h"

namespace velm::lexing {

// R"delim( ... )delim": the closing text is ")delim\"".
int LineLexer::CppRawString(int from, int q) {
  int k = q + 1;
  while (k < n_ && k - q <= 17 && p_[k] != '(' && p_[k] != ' ' && p_[k] != ')' &&
         p_[k] != '\\')
    ++k;
  if (k >= n_ || p_[k] != '(' || k - q > 17) return q;
  uint8_t close[20];
  close[0] = ')';
  const int dn = k - q - 1;
  std::memcpy(close + 1, p_ + q + 1, static_cast<std::size_t>(dn));
  close[dn + 1] = '"';
  return OpenDelimited(from, k + 1, close, dn + 2, Token::String);
}

// r#"..."#: the closing text is the quote and as many "#".
int LineLexer::RustRawString(int from, int q) {
  int k = q;
  while (k < n_ && p_[k] == '#' && k - q < 20) ++k;
  if (k >= n_ || p_[k] != '"') return q;
  uint8_t close[24];
  close[0] = '"';
  const int hashes = k - q;
  std::memset(close + 1, '#', static_cast<std::size_t>(hashes));
  return OpenDelimited(from, k + 1, close, hashes + 1, Token::String);
}

// C#'s raw strings: three or more quotes, closed by as many; after "$"
// or "$$" interpolated, closed the same way. i when there is none.
int LineLexer::QuoteRun(int i) {
  int k = i;
  while (k < n_ && k - i < 4 && p_[k] == '$') ++k;
  int q = k;
  while (q < n_ && p_[q] == '"') ++q;
  const int quotes = q - k;
  if (quotes < 3 || quotes > static_cast<int>(LexState::kDelimiterRoom)) return i;
  const uint8_t close[LexState::kDelimiterRoom] = {'"', '"', '"', '"', '"', '"', '"', '"', '"', '"',
                                                   '"', '"', '"', '"', '"', '"', '"', '"', '"', '"'};
  return OpenDelimited(i, q, close, quotes, Token::String);
}

// "[" "="* "[": the level (the count of "="), or -1.
int LineLexer::LongBracketLevel(int i) const {
  if (i >= n_ || p_[i] != '[') return -1;
  int k = i + 1;
  while (k < n_ && p_[k] == '=') ++k;
  return k < n_ && p_[k] == '[' && k - i - 1 < 20 ? k - i - 1 : -1;
}

// The token begins at `from`, the bracket at i.
int LineLexer::OpenLongBracket(int from, int i, int level, Token token) {
  uint8_t close[24];
  close[0] = ']';
  std::memset(close + 1, '=', static_cast<std::size_t>(level));
  close[level + 1] = ']';
  return OpenDelimited(from, i + level + 2, close, level + 2, token);
}

// /regex/flags where an operand is expected: to the closing slash on
// this line, "[...]" classes and escapes kept whole; otherwise no regex.
int LineLexer::RegexLiteral(int i) {
  if (i + 1 < n_ && (p_[i + 1] == ' ' || p_[i + 1] == '=')) return i;
  bool inClass = false;
  for (int j = i + 1; j < n_; ++j) {
    const uint8_t c = p_[j];
    if (c == '\\') {
      ++j;
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    } else if (c == '/' && !inClass) {
      int k = j + 1;
      while (k < n_ && Is(p_[k], kWordStart)) ++k;
      Plain(i);
      Emit(k, Token::String);
      operand_ = true;
      return k;
    }
  }
  return i;
}

}  // namespace velm::lexing
