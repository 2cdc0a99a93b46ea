#include "highlight/Lexer.h"

#include <algorithm>
#include <cstring>

namespace velm {
namespace {

enum Mode : uint8_t {
  kNormal = 0,
  kBlockComment,  // rule: the comment rule
  kString,        // rule: the string rule
  kDelimited,     // token, delimiter: a raw string, long bracket or markup section
  kHereDoc,       // flags, delimiter: the tag
  kLineComment,   // a line comment continued by a backslash at the end
  kTag,           // inside a markup tag
  kHunk,          // inside a patch's hunk: the remaining old and new lines
  kNested,        // delimiter: the opening and closing bracket; depth: their nesting
  kBlockScalar,   // depth: the indentation its lines must pass (YAML)
};

// LexState.flags
constexpr uint8_t kIndentTabs = 1;     // a here-document's tag may follow tabs
constexpr uint8_t kIndentBlanks = 2;   // or any blanks
constexpr uint8_t kTagFollows = 4;     // the tag may be followed by more (PHP)
constexpr uint8_t kReturnToTag = 8;    // a string inside a markup tag
constexpr uint8_t kSecondPart = 16;    // kNested: a second part follows (s{a}{b}, tr/a/b/)
constexpr uint8_t kModifiers = 32;     // kNested: letters after the close belong to it (m//gx)
constexpr uint8_t kAwaitSecond = 64;   // kNested: the second part opens on a later line

// Code inside strings (LexState.nest): a shell's "$(", JavaScript's "${".
int NestLevels(uint32_t nest) { return static_cast<int>(nest & 15); }
int NestParens(uint32_t nest) { return static_cast<int>((nest >> 4) & 15); }
uint32_t WithParens(uint32_t nest, int parens) {
  return (nest & ~uint32_t{0xF0}) | (static_cast<uint32_t>(parens) << 4);
}

// Character classes.
constexpr uint8_t kWordStart = 1;
constexpr uint8_t kWordPart = 2;
constexpr uint8_t kDigit = 4;
constexpr uint8_t kBlank = 8;
constexpr uint8_t kStarter = 16;  // may begin a comment, string or anything but a word
constexpr uint8_t kQuiet = 32;    // a blank or punctuation that begins nothing
constexpr uint8_t kAfterWord = 64;  // after a word, may make it more than a word (R"x(, rb'')

constexpr uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// A cheap hash of a word from its length and three of its characters:
// most words of a listing are looked up, and few are keywords.
uint32_t HashWord(const uint8_t* p, int n, bool fold) {
  const uint32_t a = fold ? Lower(p[0]) : p[0];
  const uint32_t b = fold ? Lower(p[n - 1]) : p[n - 1];
  const uint32_t c = fold ? Lower(p[n / 2]) : p[n / 2];
  return (static_cast<uint32_t>(n) * 0x9E3779B1u) ^ (a * 0x85EBCA77u) ^ (b * 0xC2B2AE3Du) ^
         (c * 0x27D4EB2Fu);
}

// Markers are a few characters long: compared in place.
bool StartsWith(const uint8_t* p, int n, std::string_view s) {
  if (static_cast<int>(s.size()) > n) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (p[i] != static_cast<uint8_t>(s[i])) return false;
  return true;
}

bool IsOneOf(std::string_view words, const uint8_t* p, int n) {
  std::size_t i = 0;
  while (i < words.size()) {
    std::size_t j = words.find(' ', i);
    if (j == std::string_view::npos) j = words.size();
    if (static_cast<int>(j - i) == n && std::memcmp(words.data() + i, p, j - i) == 0) return true;
    i = j + 1;
  }
  return false;
}

void SetDelimiter(LexState& s, const uint8_t* p, int n) {
  s.delimiterLength = static_cast<uint8_t>(std::min(n, 255));
  std::memcpy(s.delimiter, p, std::min<std::size_t>(n, LexState::kDelimiterRoom));
}
// The first bytes of the delimiter that the state keeps.
int KeptLength(const LexState& s) {
  return std::min<int>(s.delimiterLength, LexState::kDelimiterRoom);
}

// A patch's remaining line counts, kept in the delimiter bytes.
void SetCounts(LexState& s, uint32_t oldLines, uint32_t newLines) {
  std::memcpy(s.delimiter, &oldLines, 4);
  std::memcpy(s.delimiter + 4, &newLines, 4);
}
void GetCounts(const LexState& s, uint32_t& oldLines, uint32_t& newLines) {
  std::memcpy(&oldLines, s.delimiter, 4);
  std::memcpy(&newLines, s.delimiter + 4, 4);
}

}  // namespace

// One line being lexed: the bytes, the read position and the runs so far.
class LineLexer {
 public:
  LineLexer(Lexer& lexer, LexState& state, const uint8_t* p, int n, bool lineStart,
            bool lineEnds)
      : x_(lexer),
        lang_(lexer.language_),
        cls_(lexer.charClass_.data()),
        s_(state),
        p_(p),
        n_(n),
        lineStart_(lineStart),
        lineEnds_(lineEnds) {}

  int Run() {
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

 private:
  void Emit(int end, Token token) {
    if (end <= emitted_) return;
    TokenRun* runs = x_.runs_.data();
    int& count = x_.runCount_;
    if (count > 0 && runs[count - 1].token == token) {
      runs[count - 1].end = static_cast<uint16_t>(end);
    } else {
      runs[count].end = static_cast<uint16_t>(end);
      runs[count].token = token;
      ++count;
    }
    emitted_ = end;
  }
  // Everything before `at` not yet given a token is plain text.
  void Plain(int at) { Emit(at, Token::Text); }

  bool Is(uint8_t c, uint8_t bits) const { return (cls_[c] & bits) != 0; }
  int SkipBlanks(int i) const {
    while (i < n_ && (p_[i] == ' ' || p_[i] == '\t' || p_[i] == '\r')) ++i;
    return i;
  }
  int WordEnd(int i) const {
    while (i < n_ && Is(p_[i], kWordPart)) ++i;
    return i;
  }
  bool At(int i, std::string_view s) const { return StartsWith(p_ + i, n_ - i, s); }

  // ---- code -------------------------------------------------------------
  void CodeLine() {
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

  void EndOfLine() {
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
  bool LineStartRules(int& i) {
    if (s_.mode != kNormal && !OpenAtLineStart()) return false;
    if (s_.mode != kNormal) return true;
    return NormalLineStart(i);
  }

  // A line that begins inside something: false when the line is done.
  bool OpenAtLineStart() {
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
  bool NormalLineStart(int& i) {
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
  int NormalCode(int i) {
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
  int QuietRun(int i) {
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
  int CodeToken(int i) {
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
  int StarterToken(int i) {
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

  int OpenBlockComment(int i, std::size_t r) {
    const BlockCommentRule& rule = lang_.blockComments[r];
    const int body = static_cast<int>(i + rule.open.size());
    Plain(i);
    Emit(body, rule.token);
    s_.mode = kBlockComment;
    s_.rule = static_cast<uint8_t>(r);
    s_.depth = 1;
    return body;
  }

  int NumberToken(int i) {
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

  int WordToken(int i) {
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
  bool WordIn(std::string_view words, int i, int n) const {
    uint8_t folded[8];
    if (n > 8) return false;
    for (int k = 0; k < n; ++k) folded[k] = Lower(p_[i + k]);
    return IsOneOf(words, folded, n);
  }

  // Whether the key separator follows (YAML's ':' then a blank or the end).
  bool IsKey(int j) const {
    const int k = SkipBlanks(j);
    if (k >= n_ || p_[k] != static_cast<uint8_t>(lang_.keySeparator)) return false;
    // In YAML a colon inside a word (a URL, a time) is no key's end.
    return !lang_.documentMarkers || k + 1 >= n_ || p_[k + 1] == ' ' || p_[k + 1] == '\t';
  }

  // ---- strings ----------------------------------------------------------
  // A string of rule r whose token begins at `from` (a prefix) and whose
  // opening quote is at q. q when the rule does not apply here.
  int OpenString(int from, int q, std::size_t r) {
    const StringRule& rule = lang_.strings[r];
    const int body = static_cast<int>(q + rule.open.size());
    if (rule.shortOnly && !ShortLiteral(body, rule)) return q;
    Plain(from);
    Emit(body, Token::String);
    s_.mode = kString;
    s_.rule = static_cast<uint8_t>(r);
    s_.flags = 0;
    s_.lines = 0;
    if (lang_.blockScalars) s_.depth = static_cast<uint8_t>(std::min(SkipBlanks(0), 255));
    return body;
  }

  // Whether a character literal closes soon after its opening quote: one
  // character (UTF-8 included) or one escape sequence.
  bool ShortLiteral(int body, const StringRule& rule) const {
    if (body >= n_) return false;
    int k = body;
    if (rule.escape != 0 && p_[k] == static_cast<uint8_t>(rule.escape)) {
      k += 2;
      while (k < n_ && k < body + 12 && !At(k, rule.close)) ++k;
    } else {
      ++k;
      while (k < n_ && (p_[k] & 0xC0) == 0x80) ++k;
    }
    return At(k, rule.close);
  }

  int InString(int i) {
    if (x_.substitutionOpen_ != 0 && s_.rule == x_.substitutionRule_) return ScanString<true>(i);
    return ScanString<false>(i);
  }

  // The string's bytes from i; with `kSubstitutions` (a shell's "...",
  // JavaScript's `...`) a "$(" or "${" in them, a test the other strings'
  // bytes are spared.
  template <bool kSubstitutions>
  int ScanString(int i) {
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
  void RetokenLastString() {
    TokenRun* runs = x_.runs_.data();
    if (x_.runCount_ > 0 && runs[x_.runCount_ - 1].token == Token::String)
      runs[x_.runCount_ - 1].token = Token::Type;
  }

  // R"delim( ... )delim": the closing text is ")delim\"".
  int CppRawString(int from, int q) {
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
  int RustRawString(int from, int q) {
    int k = q;
    while (k < n_ && p_[k] == '#' && k - q < 20) ++k;
    if (k >= n_ || p_[k] != '"') return q;
    uint8_t close[24];
    close[0] = '"';
    const int hashes = k - q;
    std::memset(close + 1, '#', static_cast<std::size_t>(hashes));
    return OpenDelimited(from, k + 1, close, hashes + 1, Token::String);
  }

  // "[" "="* "[": the level (the count of "="), or -1.
  int LongBracketLevel(int i) const {
    if (i >= n_ || p_[i] != '[') return -1;
    int k = i + 1;
    while (k < n_ && p_[k] == '=') ++k;
    return k < n_ && p_[k] == '[' && k - i - 1 < 20 ? k - i - 1 : -1;
  }
  // The token begins at `from`, the bracket at i.
  int OpenLongBracket(int from, int i, int level, Token token) {
    uint8_t close[24];
    close[0] = ']';
    std::memset(close + 1, '=', static_cast<std::size_t>(level));
    close[level + 1] = ']';
    return OpenDelimited(from, i + level + 2, close, level + 2, token);
  }

  int OpenDelimited(int from, int body, const uint8_t* close, int length, Token token) {
    Plain(from);
    s_.mode = kDelimited;
    s_.token = static_cast<uint8_t>(token);
    SetDelimiter(s_, close, length);
    Emit(body, token);
    return body;
  }

  int InDelimited(int i) {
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

  int InBlockComment(int i) {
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

  // /regex/flags where an operand is expected: to the closing slash on
  // this line, "[...]" classes and escapes kept whole; otherwise no regex.
  int RegexLiteral(int i) {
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

  // Perl's quote-like operators: q{...} qq(...) m/.../ s{...}{...}
  // tr/a/b/, with any delimiter; brackets nest; across lines.
  int QuoteLike(int i, int j) {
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
  int PercentLiteral(int i) {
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
  int OpenNested(int from, int k, bool twoParts, bool modifiers) {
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

  int InNested(int i) {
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

  // C#'s raw strings: three or more quotes, closed by as many; after "$"
  // or "$$" interpolated, closed the same way. i when there is none.
  int QuoteRun(int i) {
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

  // YAML: the byte before i that is not a blank, or -1.
  int LastNonBlank(int i) const {
    int b = i - 1;
    while (b >= 0 && Is(p_[b], kBlank)) --b;
    return b;
  }

  // Whether a scalar may begin at i: first on the line, or after a key's
  // colon, an entry's dash, an opening bracket or a comma of a flow.
  bool ScalarBegins(int i) const {
    int b = LastNonBlank(i);
    // A tag or an anchor before it (!!str 'x', &name "y") is part of it.
    if (b >= 0 && b + 1 < i) {
      int w = b;
      while (w > 0 && !Is(p_[w - 1], kBlank)) --w;
      if (p_[w] == '!' || p_[w] == '&') b = LastNonBlank(w);
    }
    if (b < 0) return lineStart_;
    const uint8_t c = p_[b];
    if (c == ':' || c == '-' || c == '?') return b + 1 < i;
    return c == '[' || c == '{' || c == ',';
  }

  // "|" or ">" (with its indicators) as a node's whole value begins a
  // block scalar on the next line. i when it is no such indicator.
  int BlockScalar(int i) {
    if (!ScalarBegins(i)) return i;
    int k = i + 1;
    while (k < n_ && (p_[k] == '-' || p_[k] == '+' || (p_[k] >= '1' && p_[k] <= '9'))) ++k;
    const int after = SkipBlanks(k);
    if (after < n_ && !(p_[after] == '#' && after > k)) return i;
    // The scalar's lines are those indented past the node it belongs to:
    // the key (after any "- " of entries) or the entry's dash.
    const int b = LastNonBlank(i);
    int parent = SkipBlanks(0);
    if (b < 0) {
      parent = i - 1;
    } else if (p_[b] == '-') {
      parent = b;
    } else {
      while (parent + 1 < n_ && p_[parent] == '-' && Is(p_[parent + 1], kBlank))
        parent = SkipBlanks(parent + 1);
    }
    pendingBlock_ = true;
    pendingIndent_ = std::max(parent, 0);
    Plain(k);
    return k;
  }

  // Code inside "$( ... )" or "${ ... }" within a string: its brackets
  // counted, the last one closing returns to the string.
  int SubstitutionToken(int i) {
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

  static uint8_t CloseOf(uint8_t open) {
    switch (open) {
      case '(': return ')';
      case '[': return ']';
      case '{': return '}';
      case '<': return '>';
      default: return open;
    }
  }
  // From the opening delimiter at k to after its closing one, or -1.
  int Delimited(int k, uint8_t open) const {
    const uint8_t close = CloseOf(open);
    int depth = 1;
    for (int j = k + 1; j < n_; ++j) {
      const uint8_t c = p_[j];
      if (c == '\\') {
        ++j;
      } else if (c == close && --depth == 0) {
        return j + 1;
      } else if (c == open && open != close) {
        ++depth;
      }
    }
    return -1;
  }

  // $name, ${...}, $(name), $1, $#, @name: the second class.
  int Variable(int i) {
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

  // ---- here-documents ---------------------------------------------------
  // At "<": the marker of a here-document; the document begins on the next
  // line. i when there is none.
  int HereDocMarker(int i) {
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

  void HereDocLine() {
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

  // ---- markup -----------------------------------------------------------
  int MarkupToken(int i) {
    const uint8_t c = p_[i];
    if (c == '<') {
      for (std::size_t r = 0; r < lang_.blockComments.size(); ++r) {
        if (At(i, lang_.blockComments[r].open)) return OpenBlockComment(i, r);
      }
      if (At(i, "<![CDATA[")) {
        return OpenDelimited(i, i + 9, reinterpret_cast<const uint8_t*>("]]>"), 3, Token::String);
      }
      if (At(i, "<?") || At(i, "<!")) {
        const uint8_t* close = reinterpret_cast<const uint8_t*>(p_[i + 1] == '?' ? "?>" : ">");
        return OpenDelimited(i, i + 2, close, p_[i + 1] == '?' ? 2 : 1, Token::Directive);
      }
      int j = i + 1;
      if (j < n_ && p_[j] == '/') ++j;
      if (j < n_ && Is(p_[j], kWordStart)) {
        j = WordEnd(j);
        Plain(i);
        Emit(j, Token::Keyword);
        s_.mode = kTag;
        return j;
      }
    } else if (c == '&') {
      int j = i + 1;
      if (j < n_ && p_[j] == '#') ++j;
      const int k = WordEnd(j);
      if (k > j && k < n_ && p_[k] == ';') {
        Plain(i);
        Emit(k + 1, Token::Number);
        return k + 1;
      }
    }
    return i + 1;
  }

  int InTag(int i) {
    const uint8_t c = p_[i];
    if (c == '>' || (c == '/' && i + 1 < n_ && p_[i + 1] == '>')) {
      const int j = c == '>' ? i + 1 : i + 2;
      Plain(i);
      Emit(j, Token::Keyword);
      s_.mode = kNormal;
      return j;
    }
    if (c == '"' || c == '\'') {
      for (std::size_t r = 0; r < lang_.strings.size(); ++r) {
        if (At(i, lang_.strings[r].open)) {
          const int j = OpenString(i, i, r);
          s_.flags = kReturnToTag;
          return j;
        }
      }
    }
    if (Is(c, kWordStart)) {
      const int j = WordEnd(i + 1);
      Plain(i);
      Emit(j, Token::Type);
      return j;
    }
    return i + 1;
  }

  // ---- patches ----------------------------------------------------------
  void DiffLine() {
    const uint8_t c = n_ > 0 ? p_[0] : ' ';
    if (s_.mode == kHunk) {
      uint32_t oldLines, newLines;
      GetCounts(s_, oldLines, newLines);
      Token t = Token::Text;
      bool inHunk = true;
      if (c == '+' && newLines > 0) {
        --newLines;
        t = Token::Inserted;
      } else if (c == '-' && oldLines > 0) {
        --oldLines;
        t = Token::Deleted;
      } else if (c == ' ' && (oldLines > 0 || newLines > 0)) {
        if (oldLines > 0) --oldLines;
        if (newLines > 0) --newLines;
      } else if (c == '\\') {
        t = Token::Comment;  // "\ No newline at end of file"
      } else {
        inHunk = false;
      }
      if (inHunk) {
        SetCounts(s_, oldLines, newLines);
        if (oldLines == 0 && newLines == 0) s_.mode = kNormal;
        LineToken(t);
        return;
      }
      s_.mode = kNormal;
    }
    if (At(0, "@@")) {
      uint32_t oldLines = 1, newLines = 1;
      int k = 2;
      auto number = [&](uint32_t& count) {
        while (k < n_ && p_[k] != ',' && p_[k] != ' ') ++k;
        if (k < n_ && p_[k] == ',') {
          count = 0;
          for (++k; k < n_ && p_[k] >= '0' && p_[k] <= '9'; ++k)
            count = std::min<uint32_t>(count * 10 + (p_[k] - '0'), 1u << 30);
        }
      };
      while (k < n_ && p_[k] != '-') ++k;
      number(oldLines);
      while (k < n_ && p_[k] != '+') ++k;
      number(newLines);
      if (oldLines > 0 || newLines > 0) {
        s_.mode = kHunk;
        SetCounts(s_, oldLines, newLines);
      }
      LineToken(Token::Directive);
      return;
    }
    static constexpr std::string_view kHeaders[] = {
        "diff ", "index ", "--- ", "+++ ", "new file mode", "deleted file mode", "similarity index",
        "rename from", "rename to", "old mode", "new mode", "Binary files", "Only in ", "*** "};
    for (std::string_view h : kHeaders) {
      if (At(0, h)) {
        LineToken(Token::Keyword);
        return;
      }
    }
    if (c == '+' || c == '>') LineToken(Token::Inserted);
    else if (c == '-' || c == '<') LineToken(Token::Deleted);
    else LineToken(Token::Text);
  }
  void LineToken(Token t) {
    Emit(n_, t);
    s_.token = static_cast<uint8_t>(t);
  }

  // ---- roff -------------------------------------------------------------
  void RoffLine() {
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
          int k = e == '(' || e == '[' ? i + 1 : i + 2;
          if (k < n_ && p_[k] == '(') {
            j = std::min(n_, k + 3);
          } else if (k < n_ && p_[k] == '[') {
            j = k;
            while (j < n_ && p_[j] != ']') ++j;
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
        j = std::min(n_, j + 1);
        Plain(i);
        Emit(j, Token::String);
        i = j;
      } else {
        ++i;
      }
    }
  }

  // ---- INI --------------------------------------------------------------
  // A comment, a section header, or a key, its separator and its value,
  // each ending with the line: nothing carries to the next.
  void IniLine() {
    if (!lineStart_) {
      Emit(n_, static_cast<Token>(s_.token));  // the rest of a long line
    } else {
      const int first = SkipBlanks(0);
      if (first >= n_) {
      } else if (p_[first] == ';' || p_[first] == '#') {
        Plain(first);
        Emit(n_, Token::Comment);
      } else if (p_[first] == '[') {
        int j = n_;
        while (j > first && p_[j - 1] != ']') --j;
        Plain(first);
        Emit(j > first ? j : n_, Token::Directive);
      } else {
        int sep = first;
        while (sep < n_ && p_[sep] != '=' && p_[sep] != ':') ++sep;
        if (sep < n_) {
          int keyEnd = sep;
          while (keyEnd > first && Is(p_[keyEnd - 1], kBlank)) --keyEnd;
          Plain(first);
          Emit(keyEnd, Token::Type);
          int v = SkipBlanks(sep + 1);
          // A comment after the value begins with a blank and ";" or "#".
          int end = v;
          while (end < n_ && !((p_[end] == ';' || p_[end] == '#') && Is(p_[end - 1], kBlank))) ++end;
          int valueEnd = end;
          while (valueEnd > v && Is(p_[valueEnd - 1], kBlank)) --valueEnd;
          Plain(v);
          Emit(valueEnd, Token::String);
          Plain(end);
          Emit(n_, Token::Comment);
        }
      }
    }
    s_.token = lineEnds_ ? 0 : static_cast<uint8_t>(x_.runCount_ > 0 ? x_.runs_[x_.runCount_ - 1].token : Token::Text);
  }

  Lexer& x_;
  const Language& lang_;
  const uint8_t* const cls_;
  LexState& s_;
  const uint8_t* const p_;
  const int n_;
  const bool lineStart_;
  const bool lineEnds_;
  int emitted_ = 0;
  bool operand_ = false;  // the token before could end an operand: "/" divides
  bool escapedEnd_ = false;
  bool pendingTag_ = false;
  bool pendingBlock_ = false;  // a YAML block scalar begins on the next line
  int pendingIndent_ = 0;
  uint8_t pendingFlags_ = 0;
  const uint8_t* pendingTagText_ = nullptr;
  int pendingTagLength_ = 0;
};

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
