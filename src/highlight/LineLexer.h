// The lexer's inside, shared by the files that hold its rules: the modes a
// line may leave open, the character classes, and LineLexer, the one line
// being lexed. Lexer.cpp has the scanner common to every language (words,
// numbers, comments, strings); the rules of particular families live in
// LexerRawLiterals.cpp, LexerScripting.cpp, LexerMarkupConfig.cpp,
// LexerDiff.cpp and LexerRoff.cpp. Only those files include this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "highlight/Lexer.h"

namespace velm::lexing {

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
inline int NestLevels(uint32_t nest) { return static_cast<int>(nest & 15); }
inline int NestParens(uint32_t nest) { return static_cast<int>((nest >> 4) & 15); }
inline uint32_t WithParens(uint32_t nest, int parens) {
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

// Markers are a few characters long: compared in place.
inline bool StartsWith(const uint8_t* p, int n, std::string_view s) {
  if (static_cast<int>(s.size()) > n) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (p[i] != static_cast<uint8_t>(s[i])) return false;
  return true;
}

inline bool IsOneOf(std::string_view words, const uint8_t* p, int n) {
  std::size_t i = 0;
  while (i < words.size()) {
    std::size_t j = words.find(' ', i);
    if (j == std::string_view::npos) j = words.size();
    if (static_cast<int>(j - i) == n && std::memcmp(words.data() + i, p, j - i) == 0) return true;
    i = j + 1;
  }
  return false;
}

inline void SetDelimiter(LexState& s, const uint8_t* p, int n) {
  s.delimiterLength = static_cast<uint8_t>(std::min(n, 255));
  std::memcpy(s.delimiter, p, std::min<std::size_t>(n, LexState::kDelimiterRoom));
}
// The first bytes of the delimiter that the state keeps.
inline int KeptLength(const LexState& s) {
  return std::min<int>(s.delimiterLength, LexState::kDelimiterRoom);
}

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

  inline int Run();  // Lexer.cpp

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

  int OpenDelimited(int from, int body, const uint8_t* close, int length, Token token) {
    Plain(from);
    s_.mode = kDelimited;
    s_.token = static_cast<uint8_t>(token);
    SetDelimiter(s_, close, length);
    Emit(body, token);
    return body;
  }

  // The scanner every code language shares (Lexer.cpp).
  // Those marked inline are used by that file alone: its per-byte paths.
  void CodeLine();
  inline void EndOfLine();
  inline bool LineStartRules(int& i);
  inline bool OpenAtLineStart();
  bool NormalLineStart(int& i);
  inline int NormalCode(int i);
  inline int QuietRun(int i);
  int CodeToken(int i);
  int StarterToken(int i);
  inline int NumberToken(int i);
  int WordToken(int i);
  inline bool WordIn(std::string_view words, int i, int n) const;
  inline bool IsKey(int j) const;
  inline int InString(int i);
  template <bool kSubstitutions>
  inline int ScanString(int i);
  inline void RetokenLastString();
  inline int InDelimited(int i);
  inline int InBlockComment(int i);

  // Raw strings, long brackets and regular expressions (LexerRawLiterals.cpp).
  int CppRawString(int from, int q);
  int RustRawString(int from, int q);
  int QuoteRun(int i);
  int LongBracketLevel(int i) const;
  int OpenLongBracket(int from, int i, int level, Token token);
  int RegexLiteral(int i);

  // Perl, Ruby, shell, PHP: quote-like operators, variables, code inside
  // strings, here-documents (LexerScripting.cpp).
  int QuoteLike(int i, int j);
  int PercentLiteral(int i);
  int OpenNested(int from, int k, bool twoParts, bool modifiers);
  int InNested(int i);
  int Variable(int i);
  int SubstitutionToken(int i);
  int HereDocMarker(int i);
  void HereDocLine();

  // XML and HTML, YAML, INI (LexerMarkupConfig.cpp).
  int MarkupToken(int i);
  int InTag(int i);
  int LastNonBlank(int i) const;
  bool ScalarBegins(int i) const;
  int BlockScalar(int i);
  void IniLine();

  // Patches (LexerDiff.cpp) and roff (LexerRoff.cpp).
  void DiffLine();
  void LineToken(Token t);
  void RoffLine();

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

}  // namespace velm::lexing
