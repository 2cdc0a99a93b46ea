// A programming language as the highlighter knows it: a declaration of its
// words, comments, strings and directives, read by one table-driven lexer.
// Adding a language is adding one entry to the table in Languages.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velm {

// What a stretch of source text is; each kind prints in a style of its own.
enum class Token : uint8_t {
  Text = 0,   // everything else
  Keyword,    // the language's reserved words
  Type,       // the second class: types, builtins, variables, keys
  Comment,
  String,     // strings, characters, here-documents, regular expressions
  Number,
  Directive,  // preprocessor lines, annotations, pragmas, section headers
  Inserted,   // added lines of a patch
  Deleted,    // removed lines of a patch
};
constexpr int kTokenKinds = 9;

// A comment between an opening and a closing marker. With `lineStart` both
// markers count only at the start of a line, and the comment runs to the
// end of the closing marker's line (Perl's POD, Ruby's =begin).
struct BlockCommentRule {
  std::string_view open;
  std::string_view close;
  bool nests = false;
  bool lineStart = false;
  Token token = Token::Comment;  // a pragma written as a comment: Directive
};

// A line comment's marker. `column0`: only in the first column (fixed-form
// Fortran); `afterBlank`: only at the start of a word (shell, YAML).
struct LineCommentRule {
  std::string_view marker;
  bool column0 = false;
  bool afterBlank = false;
  bool firstOnLine = false;  // only as the first thing on a line, blanks before it (INI)
  char notAfter = 0;         // not right after this character (SCSS's url(http://...))
};

struct StringRule {
  std::string_view open;
  std::string_view close;
  char escape = '\\';      // 0: none
  bool doubled = false;    // the closing quote written twice stands for itself
  bool multiline = false;  // runs on past the end of a line
  bool shortOnly = false;  // a character literal, or else no string (Rust's lifetimes)
};

// The ways a language lets a string end with a delimiter of its own choice.
enum RawStrings : uint8_t {
  kNoRaw = 0,
  kCppRaw = 1,       // R"delim( ... )delim", also u8R, uR, UR, LR
  kRustRaw = 2,      // r#"..."#, br"..."
  kLongBracket = 4,  // [[ ... ]] and [==[ ... ]==] (Lua, CMake), also after a comment marker
  kQuoteRun = 8,     // three or more quotes to as many (C#'s raw strings, also after $ and $$)
};

// Here-documents: the lines after the marker up to a line holding its tag.
enum class HereDocs : uint8_t { None, Shell, Perl, Ruby, Php };

// Languages whose structure is not made of words and delimiters.
// Ini: a line is a comment, a section header or a key and its value.
enum class LexerKind : uint8_t { Code, Markup, Diff, Roff, Ini };

struct Language {
  std::string_view name = {};        // as the switch names it, lower case
  std::string_view aliases = {};     // other names, blank-separated
  std::string_view extensions = {};  // ".c .h", compared in any case
  std::string_view fileNames = {};   // whole names: "Makefile GNUmakefile"
  std::string_view interpreters = {};  // programs of a "#!" line
  std::string_view keywords = {};    // blank-separated
  std::string_view types = {};       // the second class
  std::span<const LineCommentRule> lineComments = {};
  std::span<const BlockCommentRule> blockComments = {};
  std::span<const StringRule> strings = {};
  LexerKind kind = LexerKind::Code;
  bool caseInsensitive = false;  // keywords in any case (SQL, Pascal, Fortran)
  uint8_t raw = kNoRaw;          // RawStrings bits
  HereDocs hereDocs = HereDocs::None;
  char lineDirective = 0;        // first on a line, starts a directive word (C's #)
  char wordDirective = 0;        // before a word anywhere: @Override, .globl, @media
  std::string_view sigils = {};       // before a variable ($x, ${x}, $(x), @x): the second class
  char keySeparator = 0;         // a word or string before it is a key (YAML, JSON, TOML)
  char digitSeparator = 0;       // inside numbers besides '_' (C++'s ')
  std::string_view wordChars = {};    // characters of words besides letters, digits and '_'
  std::string_view wordStart = {};    // of those, the ones a word may begin with (.PHONY, -webkit)
  std::string_view stringPrefixes = {};  // words that may stand before a quote (Python's rb)
  bool attributes = false;       // #[...] and #![...] are directives (Rust)
  bool regexLiterals = false;    // /.../ where an operand is expected (JavaScript)
  bool quoteLike = false;        // q{} qq{} qw{} m{} s{}{} tr{}{} (Perl)
  bool sectionHeaders = false;   // a line "[name]" is a directive (TOML)
  bool documentMarkers = false;  // "---", "..." and "%" lines (YAML)
  // YAML's scalars: "|" and ">" begin a block scalar (the more indented
  // lines after it); a quote begins a string only where a scalar begins;
  // a quoted string ends at a blank line or a line not indented past the
  // line it began on.
  bool blockScalars = false;
  bool percentLiterals = false;  // %q() %w[] %r{} %() ... (Ruby)
  // Code inside a string, nesting: "$( ... )" in a shell's "...", "${ ... }"
  // in JavaScript's `...`: the opening marker and the quote of the string.
  std::string_view substitution = {};
  char substitutionQuote = 0;
  bool backslashQuotes = false;  // a backslash in code quotes the next character (shell)
  char stringContinuation = 0;   // a string whose line ends in it goes on (Fortran's &)
  // After a "$": the characters that are a variable on their own ($? $').
  std::string_view specialVariables = {};
  // A quote-like operator (Perl's q{}, Ruby's %w[]) or a string left open
  // this many lines is dropped, so that one misread operator or stray quote
  // costs that many lines, not the rest of the file. 0: no limit.
  uint16_t quoteLineLimit = 0;
  uint16_t stringLineLimit = 0;
};

// Every language, in the order detection tries them.
std::span<const Language> Languages();

}  // namespace velm
