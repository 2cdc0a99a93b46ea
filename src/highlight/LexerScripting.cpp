// The scripting languages' quoting: Perl's quote-like operators, Ruby's
// %-literals, variables with sigils, a shell's code inside strings, and
// the here-documents of shell, Perl, Ruby and PHP.
#include "highlight/LineLexer.h"

namespace velm::lexing {

namespace {

// The closing bracket of an opening one; other delimiters close themselves.
uint8_t CloseOf(uint8_t open) {
  switch (open) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return open;
  }
}

}  // namespace

// Perl's quote-like operators: q{...} qq(...) m/.../ s{...}{...}
// tr/a/b/, with any delimiter; brackets nest; across lines.
int LineLexer::QuoteLike(int i, int j) {
  int k = j;
  if (k < n_ && (p_[k] == ' ' || p_[k] == '\t')) {
    k = SkipBlanks(k);
    if (k >= n_ || (p_[k] != '{' && p_[k] != '(' && p_[k] != '[' && p_[k] != '<')) return j;
  }
  if (k >= n_) return j;
  const uint8_t open = p_[k];
  if (Is(open, kWordPart) || Is(open, kBlank) || open == '=' || open == ',' || open == ';' ||
      open == ')' || open == '}' || open == ']' || (open == '>' && j == k) ||
      (open == '-' && k + 1 < n_ && p_[k + 1] == '>'))
    return j;
  // A method or a hash key of that name: $x->s(...), {y}; an escape in a
  // regular expression (\s+ \s*) or a package's name (Foo::s).
  if (i >= 2 && p_[i - 1] == '>' && p_[i - 2] == '-') return j;
  if (i >= 1 && (p_[i - 1] == '\\' || p_[i - 1] == ':')) return j;
  if (open == '+' || open == '*' || open == '.' || open == '?') return j;
  const bool twoParts = IsOneOf("s tr y", p_ + i, j - i);
  const bool modifiers = !IsOneOf("q qq qw qx", p_ + i, j - i);
  return OpenNested(i, k, twoParts, modifiers);
}

// Ruby's %-literals: %q(...) %Q[...] %w{...} %i<...> %r|...|i %x() %s(),
// and %(...) alone, with any delimiter that is no letter, digit or blank.
int LineLexer::PercentLiteral(int i) {
  int k = i + 1;
  if (k >= n_) return i;
  const uint8_t c = p_[k];
  const bool letter = c < 0x80 && std::strchr("qQwWiIrsx", c) != nullptr;
  if (letter) ++k;
  if (k >= n_) return i;
  const uint8_t open = p_[k];
  if (open >= 0x80 || Is(open, kWordPart) || Is(open, kBlank) || open == '=') return i;
  // After an operand "%" is the remainder: a % (b), x%w. A literal needs
  // no operand before it, or a blank before and none after ("puts %w[a]").
  if (operand_ && (i == 0 || !Is(p_[i - 1], kBlank) || (!letter && k + 1 < n_ && Is(p_[k + 1], kBlank))))
    return i;
  if (!letter && std::strchr("([{<|!/^~", open) == nullptr) return i;
  return OpenNested(i, k, false, letter && c == 'r');
}

// A string from `from` whose opening delimiter is at k.
int LineLexer::OpenNested(int from, int k, bool twoParts, bool modifiers) {
  Plain(from);
  s_.mode = kNested;
  s_.token = static_cast<uint8_t>(Token::String);
  s_.delimiter[0] = static_cast<char>(p_[k]);
  s_.delimiter[1] = static_cast<char>(CloseOf(p_[k]));
  s_.depth = 1;
  s_.lines = 0;
  s_.flags = static_cast<uint8_t>((twoParts ? kSecondPart : 0) | (modifiers ? kModifiers : 0));
  Emit(k + 1, Token::String);
  return k + 1;
}

int LineLexer::InNested(int i) {
  int from = i;
  if (s_.flags & kAwaitSecond) {
    // s{...} then the replacement's bracket after blanks, on this line.
    from = SkipBlanks(i);
    if (from >= n_) return n_;
    if (Is(p_[from], kWordPart) || p_[from] == ';') {
      s_.mode = kNormal;
      s_.flags = 0;
      s_.depth = 0;
      return from;
    }
    s_.delimiter[0] = static_cast<char>(p_[from]);
    s_.delimiter[1] = static_cast<char>(CloseOf(p_[from]));
    s_.flags &= ~kAwaitSecond;
    s_.depth = 1;
    Plain(from);
    ++from;
  }
  uint8_t open = static_cast<uint8_t>(s_.delimiter[0]);
  uint8_t close = static_cast<uint8_t>(s_.delimiter[1]);
  for (int j = from; j < n_; ++j) {
    const uint8_t c = p_[j];
    if (c == '\\') {
      ++j;
    } else if (c == close && (open == close || --s_.depth == 0)) {
      int end = j + 1;
      if (s_.flags & kSecondPart) {
        s_.flags &= ~kSecondPart;
        s_.depth = 1;
        if (open == close) continue;  // s/a/b/: the middle delimiter opens the second part
        const int second = SkipBlanks(end);
        if (second >= n_ && lineEnds_) {
          Emit(end, static_cast<Token>(s_.token));
          s_.flags |= kAwaitSecond;
          return n_;
        }
        if (second < n_ && !Is(p_[second], kWordPart) && p_[second] != ';') {
          open = p_[second];
          close = CloseOf(open);
          s_.delimiter[0] = static_cast<char>(open);
          s_.delimiter[1] = static_cast<char>(close);
          j = second;
          continue;
        }
      }
      if (s_.flags & kModifiers)
        while (end < n_ && p_[end] < 0x80 && Is(p_[end], kWordStart)) ++end;
      Emit(end, static_cast<Token>(s_.token));
      s_.mode = kNormal;
      s_.flags = 0;
      s_.depth = 0;
      operand_ = true;
      return end;
    } else if (c == open && open != close && s_.depth < 255) {
      ++s_.depth;
    }
  }
  Emit(n_, static_cast<Token>(s_.token));
  return n_;
}

// $name, ${...}, $(name), $1, $#, @name: the second class.
int LineLexer::Variable(int i) {
  int j = i + 1;
  if (j >= n_) return i;
  const uint8_t c = p_[j];
  if (c == '{') {
    int depth = 1;
    ++j;
    while (j < n_ && depth > 0) {
      if (p_[j] == '{') ++depth;
      if (p_[j] == '}') --depth;
      ++j;
    }
  } else if (c == '(') {
    int k = j + 1;
    while (k < n_ && Is(p_[k], kWordPart)) ++k;
    // $(NAME) whole; "$(" of a command substitution alone.
    j = (k > j + 1 && k < n_ && p_[k] == ')') ? k + 1 : j + 1;
  } else if (Is(c, kWordStart) || Is(c, kDigit)) {
    j = WordEnd(j + 1);
    // Perl's package names: $Foo::bar.
    while (lang_.quoteLike && j + 2 < n_ && p_[j] == ':' && p_[j + 1] == ':' &&
           Is(p_[j + 2], kWordStart))
      j = WordEnd(j + 2);
  } else if (c == p_[i] && c == '@') {
    j = WordEnd(j + 1);  // Ruby's @@class_variable
  } else if (p_[i] == '$' && lang_.specialVariables.find(static_cast<char>(c)) != std::string_view::npos) {
    ++j;
    // Perl's last index of an array: $#list, $#{list}.
    if (c == '#' && j < n_ && Is(p_[j], kWordStart)) j = WordEnd(j);
  } else {
    return i;
  }
  Plain(i);
  Emit(j, Token::Type);
  operand_ = true;
  return j;
}

// Code inside "$( ... )" or "${ ... }" within a string: its brackets
// counted, the last one closing returns to the string.
int LineLexer::SubstitutionToken(int i) {
  const uint8_t c = p_[i];
  const uint8_t open = x_.substitutionOpen_;
  const int parens = NestParens(s_.nest);
  if (c == open || (c == '$' && i + 1 < n_ && p_[i + 1] == open)) {
    s_.nest = WithParens(s_.nest, std::min(parens + 1, 15));
    if (c == open) return i + 1;
    Plain(i);
    Emit(i + 2, Token::Type);
    return i + 2;
  }
  if (c != x_.substitutionClose_) return i;
  if (parens > 1) {
    s_.nest = WithParens(s_.nest, parens - 1);
    return i + 1;
  }
  const uint32_t outer = s_.nest >> 8;
  s_.nest = outer << 4 | static_cast<uint32_t>(NestLevels(s_.nest) - 1);
  Plain(i);
  Emit(i + 1, Token::Type);
  s_.mode = kString;
  s_.rule = x_.substitutionRule_;
  s_.flags = 0;
  return i + 1;
}

// At "<": the marker of a here-document; the document begins on the next
// line. i when there is none.
int LineLexer::HereDocMarker(int i) {
  int k = i;
  uint8_t flags = 0;
  const HereDocs kind = lang_.hereDocs;
  if (kind == HereDocs::Php) {
    if (!At(i, "<<<")) return i;
    k = SkipBlanks(i + 3);
    flags = kIndentBlanks | kTagFollows;
  } else {
    if (!At(i, "<<") || At(i, "<<<") || (i > 0 && p_[i - 1] == '<')) return i;
    k = i + 2;
    if (k < n_ && p_[k] == '-' && (kind == HereDocs::Shell || kind == HereDocs::Ruby)) {
      flags = kind == HereDocs::Shell ? kIndentTabs : kIndentBlanks;
      ++k;
    } else if (k < n_ && p_[k] == '~' && (kind == HereDocs::Perl || kind == HereDocs::Ruby)) {
      flags = kIndentBlanks;
      ++k;
    }
    if (kind == HereDocs::Shell) k = SkipBlanks(k);
    if (kind == HereDocs::Perl && k < n_ && p_[k] == ' ') {
      k = SkipBlanks(k);
      if (k >= n_ || (p_[k] != '"' && p_[k] != '\'')) return i;
    }
  }
  if (k >= n_) return i;
  int tagStart = k, tagEnd = k, end = k;
  const uint8_t q = p_[k];
  if (q == '"' || q == '\'' || (q == '`' && kind != HereDocs::Php)) {
    tagStart = k + 1;
    tagEnd = tagStart;
    while (tagEnd < n_ && p_[tagEnd] != q) ++tagEnd;
    if (tagEnd >= n_ || tagEnd == tagStart) return i;
    end = tagEnd + 1;
  } else {
    if (q == '\\' && kind == HereDocs::Shell) tagStart = ++k;
    if (k >= n_) return i;
    const uint8_t first = p_[k];
    const bool letter = Is(first, kWordStart) && first != '$' && first < 0x80;
    if (!letter) return i;
    if (kind == HereDocs::Ruby && !(first == '_' || (first >= 'A' && first <= 'Z'))) return i;
    tagEnd = k;
    while (tagEnd < n_ && (Is(p_[tagEnd], kWordPart) && p_[tagEnd] != '$')) ++tagEnd;
    end = tagEnd;
  }
  pendingTag_ = true;
  pendingFlags_ = flags;
  pendingTagText_ = p_ + tagStart;
  pendingTagLength_ = tagEnd - tagStart;
  Plain(i);
  Emit(end, Token::String);
  operand_ = true;
  return end;
}

void LineLexer::HereDocLine() {
  int k = 0;
  if (s_.flags & kIndentTabs) {
    while (k < n_ && p_[k] == '\t') ++k;
  } else if (s_.flags & kIndentBlanks) {
    k = SkipBlanks(0);
  }
  const int length = s_.delimiterLength;
  const int kept = KeptLength(s_);
  bool closes = k + length <= n_ && std::memcmp(p_ + k, s_.delimiter, kept) == 0;
  if (closes) {
    const int after = k + length;
    int tail = after;
    while (tail < n_ && p_[tail] == '\r') ++tail;
    closes = (s_.flags & kTagFollows) ? (after >= n_ || !Is(p_[after], kWordPart)) : tail == n_;
  }
  if (closes && lineEnds_) {
    Emit(k + length, Token::String);
    s_.mode = kNormal;
    s_.flags = 0;
    // PHP's closing tag may have code after it (EOT;).
    int i = k + length;
    while (i < n_) i = CodeToken(i);
    return;
  }
  Emit(n_, Token::String);
}

}  // namespace velm::lexing
