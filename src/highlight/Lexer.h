// The table-driven lexer of source listings: one line at a time, with the
// state a line leaves for the next (inside a block comment, a multi-line
// or raw string, a here-document, a tag, a patch's hunk) kept in a small
// fixed record, so that a page typeset on its own can start from the state
// its first line began with. Nothing is allocated while lexing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "highlight/Language.h"

namespace velm {

namespace lexing {
class LineLexer;
}

// What one line leaves open for the next. Trivially copyable and of a fixed
// size, so that a page table can keep it per page as bytes.
struct LexState {
  static constexpr std::size_t kDelimiterRoom = 20;
  uint8_t mode = 0;   // the lexer's Mode
  uint8_t rule = 0;   // which comment or string rule is open
  // Nesting of nested comments and bracketed quote-like operators; the
  // indentation a YAML scalar must pass.
  uint8_t depth = 0;
  uint8_t flags = 0;  // how a here-document's closing line may be indented
  uint8_t token = 0;  // the Token of the open delimited text
  uint8_t delimiterLength = 0;
  uint16_t lines = 0;  // lines the open string or operator has run
  // Shell: the command substitutions open inside strings: their count in
  // the low 4 bits, then 4 bits of open parentheses per level, innermost
  // first.
  uint32_t nest = 0;
  // The closing delimiter of a raw string or the tag of a here-document;
  // a patch's hunk keeps its remaining line counts here.
  char delimiter[kDelimiterRoom] = {};

  bool operator==(const LexState&) const = default;
};
static_assert(sizeof(LexState) == 32);

// A stretch of a line in one token: it ends before byte `end` of the line.
struct TokenRun {
  uint16_t end;
  Token token;
};

class Lexer {
 public:
  // The longest stretch lexed at once; a longer line is lexed in pieces,
  // its state carried from piece to piece.
  static constexpr int kMaxLine = 4096;

  explicit Lexer(const Language& language);

  const Language& language() const { return language_; }

  // Lexes bytes [0, n) of a line (n <= kMaxLine; no line end among them).
  // `lineEnds`: the piece ends the line, so that line comments, single-line
  // strings and directives end with it. `lineStart`: the piece begins the
  // line. Fills runs() and returns how many there are; the runs cover the
  // piece in order, neighbours in different tokens.
  int LexLine(LexState& state, const uint8_t* p, int n, bool lineStart, bool lineEnds);

  const TokenRun* runs() const { return runs_.data(); }

 private:
  friend class lexing::LineLexer;
  // Keyword lookup: an open-addressing table over the language's words.
  struct Word {
    uint32_t hash = 0;
    uint16_t offset = 0;  // into keywords or types
    uint8_t length = 0;
    Token token = Token::Text;
  };
  static constexpr int kWordSlots = 1024;
  void AddWords(std::string_view words, Token token);
  Token LookUp(const uint8_t* p, int n) const;

  const Language& language_;
  std::array<uint8_t, 256> charClass_{};
  std::array<Word, kWordSlots> words_{};
  // By a word's first character, the lengths (bits 1 to 63) of the words
  // that begin with it: most words of a listing are none of them.
  std::array<uint64_t, 256> lengths_{};
  bool plainWords_ = false;  // a word is a keyword, a type or text, nothing more
  bool lineStartMarkers_ = false;  // comments that open only in the first column
  // Code inside strings: the bracket after "$" that opens it (0: none),
  // the one that closes it, the string rule it is found in.
  uint8_t substitutionOpen_ = 0;
  uint8_t substitutionClose_ = 0;
  uint8_t substitutionRule_ = 0;
  bool rareStarters_ = false;      // the language has starters only a few have (YAML's |)
  std::array<TokenRun, kMaxLine + 2> runs_{};
  int runCount_ = 0;
};

// The language of a name the user gave ("c++", "Python", "sh"), or null.
const Language* LanguageNamed(std::string_view name);

}  // namespace velm
