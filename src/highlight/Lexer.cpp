// The scanner every language shares: the line loop, what a line leaves
// open, words and keywords, numbers, comments and strings, and the keyword
// table. Kept in one translation unit: these are the per-byte paths, and
// the compiler inlines them into each other.
#include "highlight/Lexer.h"

#include "highlight/LineLexer.h"

namespace velm::lexing {

inline int LineLexer::Run() {
  x_.runCount_ = 0;
  switch (lang_.kind) {
    case LexerKind::Diff:
      if (lineStart_) DiffLine();
      else Emit(n_, static_cast<Token>(s_.token));  // the rest of a long line
      break;
    case LexerKind::Roff:
      RoffLine();
      break;
    case LexerKind::Ini:
      IniLine();
      break;
    default:
      CodeLine();
      break;
  }
  Emit(n_, Token::Text);
  return x_.runCount_;
}

void LineLexer::CodeLine() {
  int i = 0;
  if (lineStart_ && !LineStartRules(i)) return;
  while (i < n_) {
    switch (s_.mode) {
      case kBlockComment:
        if (lang_.blockComments[s_.rule].lineStart) {
          Emit(n_, lang_.blockComments[s_.rule].token);
          i = n_;
        } else {
          i = InBlockComment(i);
        }
        break;
      case kString:
        i = InString(i);
        break;
      case kDelimited:
        i = InDelimited(i);
        break;
      case kHereDoc:
        Emit(n_, Token::String);  // the rest of a long line
        i = n_;
        break;
      case kLineComment:
        Emit(n_, Token::Comment);
        if (!(n_ > 0 && p_[n_ - 1] == '\\' && lineEnds_)) s_.mode = kNormal;
        i = n_;
        break;
      case kTag:
        i = InTag(i);
        break;
      case kNested:
        i = InNested(i);
        break;
      case kBlockScalar:
        Emit(n_, Token::String);  // the rest of a long line
        i = n_;
        break;
      default:
        i = lang_.kind == LexerKind::Markup ? MarkupToken(i) : NormalCode(i);
        break;
    }
  }
  if (lineEnds_) EndOfLine();
}

inline void LineLexer::EndOfLine() {
  if (s_.mode == kNormal && !pendingTag_ && !pendingBlock_) {
    s_.lines = 0;
    return;
  }
  if (s_.mode == kString) {
    const StringRule& r = lang_.strings[s_.rule];
    // A backslash before the line end continues a string in C.
    bool continued = r.escape != 0 && n_ > 0 && p_[n_ - 1] == r.escape && !escapedEnd_;
    // Fortran's "&" as the string's last character: it goes on after the
    // next line's blanks and "&".
    if (lang_.stringContinuation != 0) {
      int last = n_ - 1;
      while (last >= 0 && Is(p_[last], kBlank)) --last;
      continued = continued || (last >= 0 && p_[last] == static_cast<uint8_t>(lang_.stringContinuation));
    }
    if (!r.multiline && !continued) s_.mode = (s_.flags & kReturnToTag) ? kTag : kNormal;
  } else if (s_.mode == kLineComment) {
    // Stays only when the line ended in a backslash (checked where it began).
  }
  if (pendingTag_ && s_.mode == kNormal) {
    s_.mode = kHereDoc;
    s_.flags = pendingFlags_;
    SetDelimiter(s_, pendingTagText_, pendingTagLength_);
  }
  if (pendingBlock_ && s_.mode == kNormal) {
    s_.mode = kBlockScalar;
    s_.depth = static_cast<uint8_t>(std::min(pendingIndent_, 255));
  }
  if (lang_.quoteLineLimit == 0 && lang_.stringLineLimit == 0) {
  } else if (s_.mode == kNormal) {
    s_.lines = 0;
  } else if ((s_.mode == kNested && lang_.quoteLineLimit != 0 &&
              ++s_.lines >= lang_.quoteLineLimit) ||
             (s_.mode == kString && lang_.stringLineLimit != 0 &&
              ++s_.lines >= lang_.stringLineLimit)) {
    // Left open too long to be meant: a stray quote or a misread operator.
    s_.mode = kNormal;
    s_.lines = 0;
    s_.depth = 0;
    s_.flags = 0;
    s_.nest = 0;
  }
}

// Rules that look at a line as a whole, or at its start. False when the
// line is done.
inline bool LineLexer::LineStartRules(int& i) {
  if (s_.mode != kNormal && !OpenAtLineStart()) return false;
  if (s_.mode != kNormal) return true;
  return NormalLineStart(i);
}

// A line that begins inside something: false when the line is done.
inline bool LineLexer::OpenAtLineStart() {
  if (s_.mode == kHereDoc) {
    HereDocLine();
    return false;
  }
  if (s_.mode == kBlockScalar) {
    const int first = SkipBlanks(0);
    if (first >= n_) return false;  // a blank line goes on with the scalar
    if (first > s_.depth) {
      Plain(first);
      Emit(n_, Token::String);
      return false;
    }
    s_.mode = kNormal;  // a line indented no further ends it
    s_.depth = 0;
  }
  if (lang_.blockScalars && s_.mode == kString) {
    const int first = SkipBlanks(0);
    if (first >= n_ || first <= s_.depth) {
      // A quoted scalar goes on only on lines indented past its key, and
      // not past a blank line: a stray quote is dropped there.
      s_.mode = kNormal;
      s_.depth = 0;
    }
  }
  if (s_.mode == kBlockComment && lang_.blockComments[s_.rule].lineStart) {
    if (At(0, lang_.blockComments[s_.rule].close)) s_.mode = kNormal;
    Emit(n_, lang_.blockComments[s_.rule].token);
    return false;
  }
  return true;
}

// The rules of a line that begins in ordinary code.
bool LineLexer::NormalLineStart(int& i) {
  if (x_.lineStartMarkers_) {
    const int first = SkipBlanks(0);
    for (const LineCommentRule& rule : lang_.lineComments) {
      if ((rule.column0 && At(0, rule.marker)) || (rule.firstOnLine && At(first, rule.marker))) {
        Emit(n_, Token::Comment);
        return false;
      }
    }
    for (std::size_t r = 0; r < lang_.blockComments.size(); ++r) {
      const BlockCommentRule& rule = lang_.blockComments[r];
      if (rule.lineStart && At(0, rule.open)) {
        s_.mode = kBlockComment;
        s_.rule = static_cast<uint8_t>(r);
        Emit(n_, rule.token);
        return false;
      }
    }
  }
  const int first = SkipBlanks(0);
  if (lang_.documentMarkers && first == 0 &&
      ((At(0, "---") && (n_ == 3 || p_[3] == ' ')) || (At(0, "...") && n_ == 3) ||
       (n_ > 0 && p_[0] == '%'))) {
    Emit(n_, Token::Directive);
    return false;
  }
  if (lang_.sectionHeaders && first < n_ && p_[first] == '[') {
    int j = first;
    while (j < n_ && p_[j] != ']') ++j;
    while (j < n_ && p_[j] == ']') ++j;
    Plain(first);
    Emit(j, Token::Directive);
    i = j;
    return true;
  }
  if (lang_.lineDirective != 0 && first < n_ && p_[first] == lang_.lineDirective) {
    int j = SkipBlanks(first + 1);
    if (j < n_ && Is(p_[j], kWordStart)) {
      const int wordStart = j;
      j = WordEnd(j);
      Plain(first);
      Emit(j, Token::Directive);
      i = j;
      // The header of an include in angle brackets reads as a string.
      const bool include = IsOneOf("include import include_next", p_ + wordStart, j - wordStart);
      const int k = SkipBlanks(j);
      if (include && k < n_ && p_[k] == '<') {
        int e = k + 1;
        while (e < n_ && p_[e] != '>') ++e;
        if (e < n_) {
          Plain(k);
          Emit(e + 1, Token::String);
          i = e + 1;
        }
      }
      operand_ = false;
    } else if (j >= n_ || Is(p_[j], kDigit)) {
      // A "#" alone on a line (the null directive) or before a number (a
      // line marker of the preprocessor's output).
      Plain(first);
      Emit(n_, Token::Directive);
      return false;
    }
  }
  return true;
}

// Ordinary code from i while nothing opens that outlasts a token: the
// common tokens (blanks and punctuation, plain words and keywords) taken
// here in one loop, the rest by CodeToken.
inline int LineLexer::NormalCode(int i) {
  const bool plainWords = x_.plainWords_;
  while (i < n_) {
    const uint8_t k = cls_[p_[i]];
    if (k & kQuiet) {
      i = QuietRun(i);
      continue;
    }
    if (plainWords && (k & kWordStart)) {
      const int j = WordEnd(i + 1);
      if (j >= n_ || !(cls_[p_[j]] & kAfterWord)) {
        const Token token = x_.LookUp(p_ + i, j - i);
        Plain(i);
        Emit(j, token);
        operand_ = token == Token::Text;
        i = j;
        continue;
      }
    }
    i = CodeToken(i);
    if (s_.mode != kNormal) break;
  }
  return i;
}

// Blanks and punctuation up to the next thing that may be a token: plain
// text, given its token with what follows. An operand ends with a
// closing bracket.
inline int LineLexer::QuietRun(int i) {
  int j = i + 1;
  while (j < n_ && (cls_[p_[j]] & kQuiet)) ++j;
  // Blanks right after a token go with it: they look the same in any
  // face, and a listing then changes style less often.
  if (emitted_ == i && x_.runCount_ > 0) {
    int b = i;
    while (b < j && (cls_[p_[b]] & kBlank)) ++b;
    if (b > i) Emit(b, x_.runs_[x_.runCount_ - 1].token);
  }
  if (lang_.regexLiterals) {
    int last = j - 1;
    while (last > i && (cls_[p_[last]] & kBlank)) --last;
    const uint8_t b = p_[last];
    if (!(cls_[b] & kBlank)) operand_ = b == ')' || b == ']' || b == '}';
  }
  return j;
}

// A token in ordinary code at i; returns where the next one begins.
int LineLexer::CodeToken(int i) {
  const uint8_t c = p_[i];
  if (cls_[c] & kQuiet) return QuietRun(i);
  if (Is(c, kStarter)) {
    const int j = StarterToken(i);
    if (j > i) return j;
  }
  if (Is(c, kDigit) || (c == '.' && i + 1 < n_ && Is(p_[i + 1], kDigit) &&
                        (i == 0 || !Is(p_[i - 1], kWordPart)))) {
    return NumberToken(i);
  }
  if (Is(c, kWordStart)) return WordToken(i);
  operand_ = c == ')' || c == ']' || c == '}';
  return i + 1;
}

// Comments, strings, directives, variables: whatever begins with a
// character that is not part of a word. i when nothing begins here.
int LineLexer::StarterToken(int i) {
  const uint8_t c = p_[i];
  if (x_.rareStarters_) {
    if (s_.nest != 0) {
      const int j = SubstitutionToken(i);
      if (j > i) return j;
    }
    // A backslash in shell code quotes the next character: \' opens nothing.
    if (c == '\\' && lang_.backslashQuotes) return std::min(i + 2, n_);
    if ((lang_.raw & kQuoteRun) != 0 && (c == '"' || c == '$')) {
      const int j = QuoteRun(i);
      if (j > i) return j;
    }
    if (lang_.blockScalars) {
      if (c == '|' || c == '>') {
        const int j = BlockScalar(i);
        if (j > i) return j;
      }
      if ((c == '"' || c == '\'') && !ScalarBegins(i)) return i + 1;
    }
    if (lang_.percentLiterals && c == '%') {
      const int j = PercentLiteral(i);
      if (j > i) return j;
    }
  }
  for (std::size_t r = 0; r < lang_.blockComments.size(); ++r) {
    const BlockCommentRule& rule = lang_.blockComments[r];
    if (!rule.lineStart && At(i, rule.open)) return OpenBlockComment(i, r);
  }
  for (const LineCommentRule& rule : lang_.lineComments) {
    if (rule.column0 || rule.firstOnLine || !At(i, rule.marker)) continue;
    if (rule.afterBlank && i > 0 && !Is(p_[i - 1], kBlank) && p_[i - 1] != ';') continue;
    if (rule.notAfter != 0 && i > 0 && p_[i - 1] == static_cast<uint8_t>(rule.notAfter)) continue;
    Plain(i);
    const int after = static_cast<int>(i + rule.marker.size());
    if ((lang_.raw & kLongBracket) != 0) {
      const int level = LongBracketLevel(after);
      if (level >= 0) return OpenLongBracket(i, after, level, Token::Comment);
    }
    Emit(n_, Token::Comment);
    if (lineEnds_ && n_ > 0 && p_[n_ - 1] == '\\' && lang_.lineDirective == '#')
      s_.mode = kLineComment;  // C's line comment goes on after a backslash
    return n_;
  }
  if ((lang_.raw & kLongBracket) != 0 && c == '[') {
    const int level = LongBracketLevel(i);
    if (level >= 0) {
      return OpenLongBracket(i, i, level, Token::String);
    }
  }
  for (std::size_t r = 0; r < lang_.strings.size(); ++r) {
    if (At(i, lang_.strings[r].open)) {
      const int j = OpenString(i, i, r);
      if (j > i) return j;
    }
  }
  if (lang_.hereDocs != HereDocs::None && c == '<') {
    const int j = HereDocMarker(i);
    if (j > i) return j;
  }
  if (lang_.regexLiterals && c == '/' && !operand_) {
    const int j = RegexLiteral(i);
    if (j > i) return j;
  }
  if (!lang_.sigils.empty() && lang_.sigils.find(static_cast<char>(c)) != std::string_view::npos) {
    const int j = Variable(i);
    if (j > i) return j;
  }
  if (lang_.attributes && c == '#' && (At(i, "#[") || At(i, "#!["))) {
    int j = i + 1, depth = 0;
    for (; j < n_; ++j) {
      if (p_[j] == '[') ++depth;
      if (p_[j] == ']' && --depth == 0) break;
    }
    Plain(i);
    Emit(std::min(j + 1, n_), Token::Directive);
    return std::min(j + 1, n_);
  }
  if (lang_.wordDirective != 0 && c == static_cast<uint8_t>(lang_.wordDirective) &&
      i + 1 < n_ && Is(p_[i + 1], kWordStart) && (i == 0 || !Is(p_[i - 1], kWordPart))) {
    int j = WordEnd(i + 1);
    // A dotted name (@java.lang.Deprecated) is one annotation.
    while (lang_.wordDirective == '@' && j + 1 < n_ && p_[j] == '.' && Is(p_[j + 1], kWordStart))
      j = WordEnd(j + 1);
    Plain(i);
    Emit(j, Token::Directive);
    operand_ = false;
    return j;
  }
  return i;
}

inline int LineLexer::NumberToken(int i) {
  int j = i;
  const bool hex = p_[i] == '0' && i + 1 < n_ && (p_[i + 1] == 'x' || p_[i + 1] == 'X');
  while (j < n_) {
    const uint8_t c = p_[j];
    if (Is(c, kWordPart) && c < 0x80 && c != '$') {
      ++j;
    } else if (c == '.' && j + 1 < n_ && Is(p_[j + 1], kDigit)) {
      j += 2;
    } else if (c == '.' && !(j + 1 < n_ && (p_[j + 1] == '.' || Is(p_[j + 1], kWordStart)))) {
      ++j;  // 1. and 1.f, not 1..2 nor 1.method
    } else if ((c == '+' || c == '-') && !hex && (p_[j - 1] == 'e' || p_[j - 1] == 'E')) {
      ++j;
    } else if (lang_.digitSeparator != 0 && c == static_cast<uint8_t>(lang_.digitSeparator) &&
               j + 1 < n_ && Is(p_[j + 1], kWordPart)) {
      ++j;
    } else {
      break;
    }
  }
  Plain(i);
  Emit(j, Token::Number);
  operand_ = true;
  return j;
}

int LineLexer::WordToken(int i) {
  const int j = WordEnd(i + 1);
  const int n = j - i;
  // A raw string, or a string with a prefix (u8"", rb'', f"").
  if (j < n_ && (p_[j] == '"' || p_[j] == '\'' || p_[j] == '#')) {
    if ((lang_.raw & kCppRaw) != 0 && p_[j] == '"' && IsOneOf("R u8R uR UR LR", p_ + i, n)) {
      const int k = CppRawString(i, j);
      if (k > j) return k;
    }
    if ((lang_.raw & kRustRaw) != 0 && IsOneOf("r br", p_ + i, n)) {
      const int k = RustRawString(i, j);
      if (k > j) return k;
    }
    if (!lang_.stringPrefixes.empty() && WordIn(lang_.stringPrefixes, i, n)) {
      for (std::size_t r = 0; r < lang_.strings.size(); ++r) {
        if (At(j, lang_.strings[r].open)) {
          const int k = OpenString(i, j, r);
          if (k > j) return k;
        }
      }
    }
  }
  if (lang_.quoteLike && IsOneOf("q qq qw qx qr m s tr y", p_ + i, n)) {
    const int k = QuoteLike(i, j);
    if (k > j) return k;
  }
  Token token = x_.LookUp(p_ + i, n);
  if (lang_.keySeparator != 0 && IsKey(j)) token = Token::Type;
  Plain(i);
  Emit(j, token);
  operand_ = token == Token::Text;
  return j;
}

// Whether the word is one of the (lower-case) words, in any case.
inline bool LineLexer::WordIn(std::string_view words, int i, int n) const {
  uint8_t folded[8];
  if (n > 8) return false;
  for (int k = 0; k < n; ++k) folded[k] = Lower(p_[i + k]);
  return IsOneOf(words, folded, n);
}

// Whether the key separator follows (YAML's ':' then a blank or the end).
inline bool LineLexer::IsKey(int j) const {
  const int k = SkipBlanks(j);
  if (k >= n_ || p_[k] != static_cast<uint8_t>(lang_.keySeparator)) return false;
  // In YAML a colon inside a word (a URL, a time) is no key's end.
  return !lang_.documentMarkers || k + 1 >= n_ || p_[k + 1] == ' ' || p_[k + 1] == '\t';
}

inline int LineLexer::InString(int i) {
  if (x_.substitutionOpen_ != 0 && s_.rule == x_.substitutionRule_) return ScanString<true>(i);
  return ScanString<false>(i);
}

// The string's bytes from i; with `kSubstitutions` (a shell's "...",
// JavaScript's `...`) a "$(" or "${" in them, a test the other strings'
// bytes are spared.
template <bool kSubstitutions>
inline int LineLexer::ScanString(int i) {
  const StringRule& rule = lang_.strings[s_.rule];
  int j = i;
  const uint8_t first = static_cast<uint8_t>(rule.close[0]);
  const uint8_t escape = static_cast<uint8_t>(rule.escape);
  escapedEnd_ = false;
  while (j < n_) {
    const uint8_t c = p_[j];
    if (kSubstitutions && c == '$' && j + 1 < n_ && p_[j + 1] == x_.substitutionOpen_ &&
        NestLevels(s_.nest) < 7) {
      // "$( ... )" is code again, its own strings inside it.
      Emit(j, Token::String);
      const uint32_t parens = (s_.nest >> 4) << 4 | 1;
      s_.nest = parens << 4 | static_cast<uint32_t>(NestLevels(s_.nest) + 1);
      Emit(j + 2, Token::Type);
      s_.mode = kNormal;
      return j + 2;
    }
    if (escape != 0 && c == escape) {
      if (j + 1 >= n_) {
        escapedEnd_ = false;  // the backslash before the line end
        ++j;
        break;
      }
      j += 2;
      if (j >= n_) escapedEnd_ = true;  // the escape took the last byte
      continue;
    }
    if (c == first && At(j, rule.close)) {
      const int after = static_cast<int>(j + rule.close.size());
      if (rule.doubled && At(after, rule.close)) {
        j = static_cast<int>(after + rule.close.size());
        continue;
      }
      Emit(after, Token::String);
      const bool toTag = (s_.flags & kReturnToTag) != 0;
      s_.mode = toTag ? kTag : kNormal;
      s_.flags = 0;
      if (!toTag && lang_.keySeparator != 0 && IsKey(after)) RetokenLastString();
      operand_ = true;
      return after;
    }
    ++j;
  }
  Emit(n_, Token::String);
  return n_;
}

// A quoted key ("name": in JSON) takes the key's token.
inline void LineLexer::RetokenLastString() {
  TokenRun* runs = x_.runs_.data();
  if (x_.runCount_ > 0 && runs[x_.runCount_ - 1].token == Token::String)
    runs[x_.runCount_ - 1].token = Token::Type;
}

inline int LineLexer::InDelimited(int i) {
  const Token token = static_cast<Token>(s_.token);
  const int length = KeptLength(s_);
  const std::string_view close(s_.delimiter, static_cast<std::size_t>(length));
  for (int j = i; j < n_; ++j) {
    if (p_[j] == static_cast<uint8_t>(close[0]) && At(j, close)) {
      Emit(j + length, token);
      s_.mode = kNormal;
      operand_ = true;
      return j + length;
    }
  }
  Emit(n_, token);
  return n_;
}

inline int LineLexer::InBlockComment(int i) {
  const BlockCommentRule& rule = lang_.blockComments[s_.rule];
  const uint8_t closeFirst = static_cast<uint8_t>(rule.close[0]);
  const uint8_t openFirst = static_cast<uint8_t>(rule.open[0]);
  for (int j = i; j < n_; ++j) {
    const uint8_t c = p_[j];
    if (c == closeFirst && At(j, rule.close)) {
      j += static_cast<int>(rule.close.size());
      if (!rule.nests || --s_.depth == 0) {
        Emit(j, rule.token);
        s_.mode = kNormal;
        return j;
      }
      --j;
    } else if (rule.nests && c == openFirst && At(j, rule.open)) {
      if (s_.depth < 255) ++s_.depth;
      j += static_cast<int>(rule.open.size()) - 1;
    }
  }
  Emit(n_, rule.token);
  return n_;
}

}  // namespace velm::lexing

namespace velm {

using namespace lexing;

namespace {

// A cheap hash of a word from its length and three of its characters:
// most words of a listing are looked up, and few are keywords.
uint32_t HashWord(const uint8_t* p, int n, bool fold) {
  const uint32_t a = fold ? Lower(p[0]) : p[0];
  const uint32_t b = fold ? Lower(p[n - 1]) : p[n - 1];
  const uint32_t c = fold ? Lower(p[n / 2]) : p[n / 2];
  return (static_cast<uint32_t>(n) * 0x9E3779B1u) ^ (a * 0x85EBCA77u) ^ (b * 0xC2B2AE3Du) ^
         (c * 0x27D4EB2Fu);
}

}  // namespace

Lexer::Lexer(const Language& language) : language_(language) {
  for (int c = 0; c < 256; ++c) {
    uint8_t k = 0;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80)
      k |= kWordStart | kWordPart;
    if (c >= '0' && c <= '9') k |= kDigit | kWordPart;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') k |= kBlank;
    charClass_[c] = k;
  }
  for (char c : language.wordChars) charClass_[static_cast<uint8_t>(c)] |= kWordPart;
  for (char c : language.wordStart) charClass_[static_cast<uint8_t>(c)] |= kWordStart | kWordPart;
  auto starter = [this](std::string_view s) {
    if (!s.empty()) charClass_[static_cast<uint8_t>(s[0])] |= kStarter;
  };
  for (const BlockCommentRule& r : language.blockComments) starter(r.open);
  for (const LineCommentRule& r : language.lineComments) starter(r.marker);
  for (const StringRule& r : language.strings) starter(r.open);
  for (char c : language.sigils) charClass_[static_cast<uint8_t>(c)] |= kStarter;
  if (language.raw & kLongBracket) charClass_['['] |= kStarter;
  if (language.hereDocs != HereDocs::None) charClass_['<'] |= kStarter;
  if (language.regexLiterals) charClass_['/'] |= kStarter;
  if (language.blockScalars) charClass_['|'] |= kStarter, charClass_['>'] |= kStarter;
  if (language.percentLiterals) charClass_['%'] |= kStarter;
  if (language.substitution.size() == 2) {
    substitutionOpen_ = static_cast<uint8_t>(language.substitution[1]);
    substitutionClose_ = substitutionOpen_ == '(' ? ')' : substitutionOpen_ == '{' ? '}' : ']';
    charClass_[substitutionOpen_] |= kStarter;
    charClass_[substitutionClose_] |= kStarter;
    for (std::size_t r = 0; r < language.strings.size(); ++r)
      if (language.strings[r].open.size() == 1 && language.strings[r].open[0] == language.substitutionQuote)
        substitutionRule_ = static_cast<uint8_t>(r);
  }
  if (language.backslashQuotes) charClass_['\\'] |= kStarter;
  rareStarters_ = substitutionOpen_ != 0 || language.backslashQuotes || language.blockScalars ||
                  language.percentLiterals || (language.raw & kQuoteRun) != 0;
  if (language.attributes) charClass_['#'] |= kStarter;
  if (language.wordDirective != 0) charClass_[static_cast<uint8_t>(language.wordDirective)] |= kStarter;
  // What begins with a word character (Python's string prefixes, raw
  // strings) is found where the word is read; Fortran's C comments at the
  // line's start.
  for (int c = 0; c < 256; ++c) {
    if (charClass_[c] & kWordStart) charClass_[c] &= ~kStarter;
    if ((charClass_[c] & ~kBlank) == 0 && c != '.') charClass_[c] |= kQuiet;
  }
  charClass_['"'] |= kAfterWord;
  charClass_['\''] |= kAfterWord;
  charClass_['#'] |= kAfterWord;
  // A word is just a word unless the language gives words more to do.
  plainWords_ = !language.quoteLike && language.keySeparator == 0 &&
                language.kind == LexerKind::Code;
  for (const LineCommentRule& r : language.lineComments) lineStartMarkers_ |= r.column0 || r.firstOnLine;
  for (const BlockCommentRule& r : language.blockComments) lineStartMarkers_ |= r.lineStart;
  AddWords(language.keywords, Token::Keyword);
  AddWords(language.types, Token::Type);
}

void Lexer::AddWords(std::string_view words, Token token) {
  std::size_t i = 0;
  while (i < words.size()) {
    std::size_t j = words.find(' ', i);
    if (j == std::string_view::npos) j = words.size();
    if (j > i && j - i < 64) {
      const auto* w = reinterpret_cast<const uint8_t*>(words.data() + i);
      const int n = static_cast<int>(j - i);
      const uint32_t h = HashWord(w, n, language_.caseInsensitive);
      lengths_[w[0]] |= uint64_t{1} << n;
      // The other case of a letter.
      if (language_.caseInsensitive && Lower(w[0]) != w[0]) lengths_[Lower(w[0])] |= uint64_t{1} << n;
      if (language_.caseInsensitive && Lower(w[0]) == w[0] && w[0] >= 'a' && w[0] <= 'z')
        lengths_[w[0] - 32] |= uint64_t{1} << n;
      for (uint32_t slot = (h >> 7) % kWordSlots;; slot = (slot + 1) % kWordSlots) {
        Word& word = words_[slot];
        if (word.length == 0) {
          word = Word{h, static_cast<uint16_t>(i), static_cast<uint8_t>(n), token};
          break;
        }
        if (word.hash == h && word.length == n) break;  // listed twice: the first stays
      }
    }
    i = j + 1;
  }
}

Token Lexer::LookUp(const uint8_t* p, int n) const {
  if (n >= 64 || !((lengths_[p[0]] >> n) & 1)) return Token::Text;
  const uint32_t h = HashWord(p, n, language_.caseInsensitive);
  for (uint32_t slot = (h >> 7) % kWordSlots;; slot = (slot + 1) % kWordSlots) {
    const Word& word = words_[slot];
    if (word.length == 0) return Token::Text;
    if (word.hash != h || word.length != n) continue;
    const std::string_view list = word.token == Token::Keyword ? language_.keywords : language_.types;
    const char* w = list.data() + word.offset;
    if (!language_.caseInsensitive) {
      if (std::memcmp(w, p, static_cast<std::size_t>(n)) == 0) return word.token;
      continue;
    }
    bool same = true;
    for (int k = 0; k < n && same; ++k) same = Lower(static_cast<uint8_t>(w[k])) == Lower(p[k]);
    if (same) return word.token;
  }
}

int Lexer::LexLine(LexState& state, const uint8_t* p, int n, bool lineStart, bool lineEnds) {
  n = std::clamp(n, 0, kMaxLine);
  // The carriage return of a CR LF line end belongs to the line end.
  const bool crlf = lineEnds && n > 0 && p[n - 1] == '\r';
  const int count = LineLexer(*this, state, p, crlf ? n - 1 : n, lineStart, lineEnds).Run();
  if (!crlf) return count;
  if (count > 0 && runs_[count - 1].token == Token::Text) {
    runs_[count - 1].end = static_cast<uint16_t>(n);
    return count;
  }
  runs_[count] = TokenRun{static_cast<uint16_t>(n), Token::Text};
  return count + 1;
}

const Language* LanguageNamed(std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (Lower(static_cast<uint8_t>(a[i])) != Lower(static_cast<uint8_t>(b[i]))) return false;
    return true;
  };
  for (const Language& l : Languages()) {
    if (same(l.name, name)) return &l;
    std::size_t i = 0;
    while (i < l.aliases.size()) {
      std::size_t j = l.aliases.find(' ', i);
      if (j == std::string_view::npos) j = l.aliases.size();
      if (same(l.aliases.substr(i, j - i), name)) return &l;
      i = j + 1;
    }
  }
  return nullptr;
}

}  // namespace velm
