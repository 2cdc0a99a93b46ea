// roff (manual pages): requests, escapes, comments, quoted arguments.
#include "highlight/LineLexer.h"

namespace velm::lexing {

void LineLexer::RoffLine() {
  int i = 0;
  if (lineStart_ && n_ > 0 && (p_[0] == '.' || p_[0] == '\'')) {
    int j = SkipBlanks(1);
    if (At(j, "\\\"")) {
      Emit(n_, Token::Comment);
      return;
    }
    while (j < n_ && !Is(p_[j], kBlank) && p_[j] != '\\') ++j;
    Emit(j, Token::Keyword);
    i = j;
    // Kept in the state, so a later piece of the same long line still treats quotes as arguments;
    // the next line's start sets it afresh.
    s_.flags = 1;  // a request line: its quoted arguments are strings
  } else if (lineStart_) {
    s_.flags = 0;
  }
  while (i < n_) {
    const uint8_t c = p_[i];
    if (c == '\\' && i + 1 < n_) {
      const uint8_t e = p_[i + 1];
      if (e == '"' || e == '#') {
        Plain(i);
        Emit(n_, Token::Comment);
        return;
      }
      int j = i + 2;
      Token t = Token::Type;
      if (e == 'f' || e == '*' || e == 'n' || e == '(' || e == '[' || e == 's') {
        if (e == 'f') t = Token::Directive;
        // For "\(" and "\[" the bracket is the escape character itself; for the others it may
        // follow. So "\(em" takes 4 bytes, "\fB" 3 and "\f(CW" 5.
        int k = e == '(' || e == '[' ? i + 1 : i + 2;
        if (k < n_ && p_[k] == '(') {
          j = std::min(n_, k + 3);
        } else if (k < n_ && p_[k] == '[') {
          j = k;
          while (j < n_ && p_[j] != ']') ++j;
          // Without a closing bracket the escape runs to the end of the piece.
          j = std::min(n_, j + 1);
        } else {
          j = std::min(n_, k + 1);
        }
      }
      Plain(i);
      Emit(j, t);
      i = j;
    } else if (c == '"' && s_.flags == 1) {
      int j = i + 1;
      while (j < n_ && p_[j] != '"') j += p_[j] == '\\' ? 2 : 1;
      // Skipping an escaped character by two can step past the end, and an unclosed quote stops at
      // n_; both are clamped here.
      j = std::min(n_, j + 1);
      Plain(i);
      Emit(j, Token::String);
      i = j;
    } else {
      ++i;
    }
  }
}

}  // namespace velm::lexing
