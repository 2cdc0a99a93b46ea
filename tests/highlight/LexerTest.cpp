// The lexer of source listings, language by language, on the cases that
// trip simple highlighters: comment markers inside strings, escaped quotes,
// nested and unterminated comments, raw strings, here-documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "highlight/LanguageDetection.h"
#include "highlight/Lexer.h"
#include "highlight/SampleFiles.h"

namespace velm {
namespace {

// Names are indexed by the enumerator's value, so this list has to keep the order of Token's
// enumerators, as kLetters in ClassLetter does. A token added in the middle of the enum shifts
// every name after it. The checks compare these names instead of the enumerators so that a failure
// prints "String" and "Comment", not numbers.
const char* TokenName(Token t) {
  static const char* const kNames[] = {"Text",   "Keyword",   "Type",     "Comment", "String",
                                       "Number", "Directive", "Inserted", "Deleted"};
  return kNames[static_cast<int>(t)];
}

// The token of every byte of a text, lexed line by line as the formatter
// does (line feeds are Text).
std::vector<Token> Classify(const Language& language, const std::string& text) {
  // One lexer and one state serve the whole text. The state is what carries an open comment,
  // string or here-document from one line to the next, so it must not be reset inside the loop.
  Lexer lexer(language);
  LexState state;
  // Starting from Text gives the line feeds their token, since the loop below writes only to bytes
  // inside a line.
  std::vector<Token> tokens(text.size(), Token::Text);
  std::size_t start = 0;
  // The bound is <= so that the last line is lexed even when it is empty. For "a\n", of size 2,
  // the passes start at 0 and at 2, the second with n = 0; start then becomes 3 and the loop ends.
  // An empty text still gets one pass.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a line feed ends where the text does.
    if (end == std::string::npos) end = text.size();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data()) + start;
    const int n = static_cast<int>(end - start);
    // The two flags tell the lexer that this piece begins its line and also ends it;
    // LongLineInPieces shows them set apart. A whole line is handed over in one call here, so the
    // lines of a test text have to fit within Lexer::kMaxLine.
    const int runs = lexer.LexLine(state, p, n, true, true);
    int from = 0;
    for (int r = 0; r < runs; ++r) {
      // A run stores just its end, counted from the start of the piece. It begins where the run
      // before it ended, which is what `from` remembers, and `start` turns both into offsets of
      // the whole text.
      const TokenRun& run = lexer.runs()[r];
      for (int k = from; k < run.end; ++k) tokens[start + k] = run.token;
      from = run.end;
    }
    // Steps over the line feed. After the last line this passes text.size(), which is what ends
    // the loop.
    start = end + 1;
  }
  return tokens;
}

// One stretch of the source and the token that all its bytes must have, line feeds aside. A piece
// covering a whole construct, quotes or comment markers included, therefore also checks that the
// token doesn't change inside it.
struct Expect {
  std::string piece;  // found after the piece before it
  Token token;
};
// One row of the table: a source in one language and the pieces to look for in it. Bytes that no
// piece covers are not checked.
struct Case {
  const char* language;
  // Says what the row is about; it appears in the printed parameter when a row fails and has no
  // part in the check.
  const char* what;
  std::string source;
  // In the order in which the pieces stand in the source, because the search for each goes on from
  // the one before. A piece listed too early makes the search pass over those that should have
  // come first.
  std::vector<Expect> expect;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Case. Without it a failing row would be shown as a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.language << ": " << c.what; }

using T = Token;
// Sources and pieces are escaped once for C++ on top of their own language's escapes: the literal
// "'\\''" is the four characters '\'' of the C source. A piece has to be spelled just as it is in
// the source, and one that spans lines is usually split in two, such as "R\"(first" and "// still
// the string", so that a failure names the line. Rows for one language may stand apart, as the two
// for fortran do. A language that Languages() lists needs at least one row, or
// EveryLanguageHasCases fails.
const Case kCases[] = {
    {"c", "comment markers in strings, escaped quotes, a directive",
     "#include <stdio.h>\n"
     "/* a \"quoted\" word */\n"
     "int main(void) {\n"
     "  const char *s = \"say \\\"hi\\\" // not a comment\";\n"
     "  char c = '\\'';\n"
     "  return 0x1F; // done\n"
     "}\n",
     {{"#include", T::Directive},
      {"<stdio.h>", T::String},
      {"/* a \"quoted\" word */", T::Comment},
      {"int", T::Type},
      {"main", T::Text},
      {"const", T::Keyword},
      {"\"say \\\"hi\\\" // not a comment\"", T::String},
      {";", T::Text},
      {"'\\''", T::String},
      {"return", T::Keyword},
      {"0x1F", T::Number},
      {"// done", T::Comment}}},
    {"c", "an unterminated block comment runs to the end",
     "int x; /* never closed\nint y = \"s\";\n",
     {{"int", T::Type}, {"/* never closed", T::Comment}, {"int y = \"s\";", T::Comment}}},
    {"c", "a string and a line comment continued by a backslash",
     "#define GREETING \"hello \\\nworld\"\n// one \\\ntwo\nint z;\n",
     {{"#define", T::Directive},
      {"\"hello \\", T::String},
      {"world\"", T::String},
      {"// one \\", T::Comment},
      {"two", T::Comment},
      {"int", T::Type}}},
    {"c++", "raw strings, digit separators, a character",
     "auto q = R\"sql(SELECT \"a\" -- )\" )sql\"; int n = 1'000'000;\n"
     "auto m = R\"(first\n// still the string\n)\"; char c = 'x';\n",
     {{"auto", T::Keyword},
      {"R\"sql(SELECT \"a\" -- )\" )sql\"", T::String},
      {"int", T::Type},
      {"1'000'000", T::Number},
      {"R\"(first", T::String},
      {"// still the string", T::String},
      {")\"", T::String},
      {"char", T::Type},
      {"'x'", T::String}}},
    {"c#", "raw strings of any length, interpolated raw strings",
     "var a = $\"\"\"\n  {x} \"quoted\" \"\" \n  \"\"\";\nvar b = $$\"\"\"\"\n  {{y}} \"\"\" \n  \"\"\"\";\n"
     "var c = \"\"\"one line\"\"\"; // after\nint d = 1;\n",
     {{"var", T::Keyword},
      {"$\"\"\"", T::String},
      {"{x} \"quoted\" \"\"", T::String},
      {"\"\"\"", T::String},
      {"var", T::Keyword},
      {"$$\"\"\"\"", T::String},
      {"{{y}} \"\"\"", T::String},
      {"\"\"\"\"", T::String},
      {"\"\"\"one line\"\"\"", T::String},
      {"// after", T::Comment},
      {"int", T::Type},
      {"1", T::Number}}},
    {"c#", "verbatim, interpolated and raw strings, a region",
     "#region Paths\nvar p = @\"C:\\dir\\\"; // note\nvar r = \"\"\"a \"b\" c\"\"\";\n"
     "var i = $\"{n} /* x */\";\n",
     {{"#region", T::Directive},
      {"var", T::Keyword},
      {"@\"C:\\dir\\\"", T::String},
      {"// note", T::Comment},
      {"\"\"\"a \"b\" c\"\"\"", T::String},
      {"$\"{n} /* x */\"", T::String}}},
    {"java", "annotations and a text block",
     "@Override\npublic String s() {\n  return \"\"\"\n    a \"quote\" // x\n    \"\"\";\n}\n",
     {{"@Override", T::Directive},
      {"public", T::Keyword},
      {"String", T::Type},
      {"\"\"\"", T::String},
      {"a \"quote\" // x", T::String},
      {"\"\"\"", T::String},
      {"}", T::Text}}},
    {"javascript", "a regular expression, a template literal, a division",
     "const re = /\\/\\/ no comment/g; // yes\nlet t = `a ${b}\n// inside`;\nx = a / b / c;\n",
     {{"const", T::Keyword},
      {"/\\/\\/ no comment/g", T::String},
      {"// yes", T::Comment},
      {"`a ${b}", T::String},
      {"// inside`", T::String},
      {"a / b / c", T::Text}}},
    {"typescript", "types, decorators, keywords",
     "@Component()\nexport interface P { name: string; } // c\n",
     {{"@Component", T::Directive},
      {"export", T::Keyword},
      {"interface", T::Keyword},
      {"string", T::Type},
      {"// c", T::Comment}}},
    {"go", "raw strings and runes",
     "func main() {\n\tp := `C:\\dir // no\nstill`\n\tr := '\\''\n}\n",
     {{"func", T::Keyword},
      {"`C:\\dir // no", T::String},
      {"still`", T::String},
      {"'\\''", T::String}}},
    {"rust", "nested comments, raw strings, lifetimes, attributes",
     "#[derive(Debug)]\n/* outer /* inner */ still */ fn f<'a>(x: &'a str) -> char { 'x' }\n"
     "let r = r#\"a \"quote\" // no\"#;\n",
     {{"#[derive(Debug)]", T::Directive},
      {"/* outer /* inner */ still */", T::Comment},
      {"fn", T::Keyword},
      {"'a", T::Text},
      {"str", T::Type},
      {"'x'", T::String},
      {"r#\"a \"quote\" // no\"#", T::String}}},
    {"python", "docstrings, prefixes, decorators",
     "@property\ndef f(self):\n    \"\"\"Doc # not a comment\n    more\"\"\"\n"
     "    return r\"\\d+\" + f'{x}'  # real\n",
     {{"@property", T::Directive},
      {"def", T::Keyword},
      {"self", T::Type},
      {"\"\"\"Doc # not a comment", T::String},
      {"more\"\"\"", T::String},
      {"return", T::Keyword},
      {"r\"\\d+\"", T::String},
      {"f'{x}'", T::String},
      {"# real", T::Comment}}},
    {"sh", "command substitution inside strings, nesting, across lines",
     "msg=\"$(printf '%s' \"it's\" |\n  sed 's/a/b/' \"$(echo \"in\")\")\" # c\nx=1\n",
     {{"\"", T::String},
      {"$(", T::Type},
      {"printf", T::Type},
      {"'%s'", T::String},
      {"\"it's\"", T::String},
      {"sed", T::Text},
      {"'s/a/b/'", T::String},
      {"\"", T::String},
      {"$(", T::Type},
      {"\"in\"", T::String},
      {")", T::Type},
      {"\"", T::String},
      {")", T::Type},
      {"\"", T::String},
      {"# c", T::Comment},
      {"x", T::Text},
      {"1", T::Number}}},
    {"sh", "here-documents, variables, comments only at a word's start",
     "cat <<EOF\necho \"not code\" # not a comment\nEOF\n"
     "echo $HOME ${PATH:-x} $# a#b # real\n"
     "cat <<-'END'\n\tliteral $x\n\tEND\nfi\n",
     {{"<<EOF", T::String},
      {"echo \"not code\" # not a comment", T::String},
      {"EOF", T::String},
      {"echo", T::Type},
      {"$HOME", T::Type},
      {"${PATH:-x}", T::Type},
      {"$#", T::Type},
      {"a#b", T::Text},
      {"# real", T::Comment},
      {"<<-'END'", T::String},
      {"literal $x", T::String},
      {"END", T::String},
      {"fi", T::Keyword}}},
    {"perl", "quote-like operators across lines, nesting brackets, two parts",
     "my @w = qw(\n  alpha (beta)\n  gamma\n);\nmy $s = q{it's {nested}\n};\n"
     "$x =~ s{a}\n{b}gx;\n$y =~ tr/a-z/A-Z/;\nmy $t = $';\nprint 1; # end\n",
     {{"my", T::Keyword},
      {"qw(", T::String},
      {"alpha (beta)", T::String},
      {"gamma", T::String},
      {")", T::String},
      {"q{it's {nested}", T::String},
      {"}", T::String},
      {"s{a}", T::String},
      {"tr/a-z/A-Z/", T::String},
      {"$'", T::Type},
      {"print", T::Type},
      {"# end", T::Comment}}},
    {"perl", "POD, here-documents, quote-like operators, $#",
     "=pod\n\nsub in pod\n\n=cut\nmy $n = $#list;\n(my $t = $s) =~ s{/*}{#}g;\n"
     "print <<\"END\";\nnot # code\nEND\nmy @w = qw(a # b); # c\n",
     {{"sub in pod", T::Comment},
      {"=cut", T::Comment},
      {"my", T::Keyword},
      {"$n", T::Type},
      {"$#list", T::Type},
      {"s{/*}{#}g", T::String},
      {"print", T::Type},
      {"<<\"END\"", T::String},
      {"not # code", T::String},
      {"qw(a # b)", T::String},
      {"# c", T::Comment}}},
    {"ruby", "%-literals with every delimiter, nesting, across lines; special globals",
     "a = %w[one two]\nb = %r{a/b{2}}i\nc = %(it's (nested) \"x\")\nd = %q<x's>\n"
     "e = %i|s t|\nf = %Q{multi\n  line 'text' / }\ng = x % 3\nh = $' + $\" + $`\ni = 1 # end\n",
     {{"%w[one two]", T::String},
      {"%r{a/b{2}}i", T::String},
      {"%(it's (nested) \"x\")", T::String},
      {"%q<x's>", T::String},
      {"%i|s t|", T::String},
      {"%Q{multi", T::String},
      {"line 'text' / }", T::String},
      {"x % ", T::Text},
      {"3", T::Number},
      {"$'", T::Type},
      {"$\"", T::Type},
      {"$`", T::Type},
      {"1", T::Number},
      {"# end", T::Comment}}},
    {"ruby", "=begin blocks, squiggly here-documents, the << operator",
     "=begin\nnot code\n=end\ndef f\n  sql = <<~SQL\n    SELECT 1 # no\n  SQL\n"
     "  list << item # append\n  @name\nend\n",
     {{"not code", T::Comment},
      {"def", T::Keyword},
      {"<<~SQL", T::String},
      {"SELECT 1 # no", T::String},
      {"SQL", T::String},
      {"list << item", T::Text},
      {"# append", T::Comment},
      {"@name", T::Type},
      {"end", T::Keyword}}},
    {"php", "here- and nowdocs, variables, both line comments",
     "<?php\n$s = <<<EOT\nName: {$x} // no\nEOT;\necho 'it\\'s'; # one\n// two\n",
     {{"$s", T::Type},
      {"<<<EOT", T::String},
      {"Name: {$x} // no", T::String},
      {"EOT", T::String},
      {";", T::Text},
      {"echo", T::Keyword},
      {"'it\\'s'", T::String},
      {"# one", T::Comment},
      {"// two", T::Comment}}},
    {"sql", "doubled quotes, comments, keywords in any case",
     "select 'it''s -- no' AS x -- yes\nFROM t /* c */ WHERE n = 42;\n",
     {{"select", T::Keyword},
      {"'it''s -- no'", T::String},
      {"AS", T::Keyword},
      {"-- yes", T::Comment},
      {"FROM", T::Keyword},
      {"/* c */", T::Comment},
      {"42", T::Number}}},
    {"make", "variables, directives, comments",
     ".PHONY: all # targets\nifeq ($(CC),gcc)\nall:\n\t$(CC) -o $@ $^\nendif\n",
     {{".PHONY", T::Keyword},
      {"# targets", T::Comment},
      {"ifeq", T::Keyword},
      {"$(CC)", T::Type},
      {"$(CC)", T::Type},
      {"$@", T::Type},
      {"endif", T::Keyword}}},
    {"cmake", "bracket comments and arguments, variables",
     "#[[ a bracket\ncomment ]]\nSET(X [=[ raw ]] # ]=] \"s # no\") # yes\nmessage(${X})\n",
     {{"#[[ a bracket", T::Comment},
      {"comment ]]", T::Comment},
      {"SET", T::Keyword},
      {"[=[ raw ]] # ]=]", T::String},
      {"\"s # no\"", T::String},
      {"# yes", T::Comment},
      {"message", T::Keyword},
      {"${X}", T::Type}}},
    {"yaml", "block scalars: quotes and # in their text are text, a dedent ends them",
     "body:\n  - type: textarea\n    attributes:\n      description: |\n        Don't forget #102.\n"
     "\n        Thanks, it's \"here\n      value: >-\n        folded 'text\n  - id: 2 # done\n",
     {{"body", T::Type},
      {"description", T::Type},
      {"Don't forget #102.", T::String},
      {"Thanks, it's \"here", T::String},
      {"value", T::Type},
      {"folded 'text", T::String},
      {"id", T::Type},
      {"2", T::Number},
      {"# done", T::Comment}}},
    {"yaml", "plain scalars: a quote inside one is text; a stray quote stops at a dedent",
     "title: it's a plain scalar\nlist: [ 'a', \"b\" ]\nbad: \"never closed\n"
     "next: value\nok: true\ntagged: !!str 'x y'\n",
     {{"title", T::Type},
      {"it's a plain scalar", T::Text},
      {"'a'", T::String},
      {"\"b\"", T::String},
      {"\"never closed", T::String},
      {"next", T::Type},
      {"true", T::Keyword},
      {"'x y'", T::String}}},
    {"yaml", "keys, document markers, comments after blanks only",
     "---\nname: velm # the program\nurl: http://x/#y\nquoted: \"a # b\"\nok: true\n",
     {{"---", T::Directive},
      {"name", T::Type},
      {"# the program", T::Comment},
      {"http://x/#y", T::Text},
      {"\"a # b\"", T::String},
      {"true", T::Keyword}}},
    {"json", "keys and values",
     "{\"name\": \"a // b\", \"n\": -1.5e3, \"ok\": true}\n",
     {{"\"name\"", T::Type},
      {"\"a // b\"", T::String},
      {"\"n\"", T::Type},
      {"1.5e3", T::Number},
      {"true", T::Keyword}}},
    {"toml", "tables, keys, multi-line literal strings",
     "[package]\nname = \"velm\" # c\ntext = '''\nline # no\n'''\n",
     {{"[package]", T::Directive},
      {"name", T::Type},
      {"\"velm\"", T::String},
      {"# c", T::Comment},
      {"'''", T::String},
      {"line # no", T::String}}},
    {"xml", "declarations, comments across lines, attributes, entities",
     "<?xml version=\"1.0\"?>\n<!-- a <b>\ncomment -->\n<a href=\"x > y\" n='1'>&amp; text</a>\n",
     {{"<?xml version=\"1.0\"?>", T::Directive},
      {"<!-- a <b>", T::Comment},
      {"comment -->", T::Comment},
      {"<a", T::Keyword},
      {"href", T::Type},
      {"\"x > y\"", T::String},
      {"'1'", T::String},
      {"&amp;", T::Number},
      {" text", T::Text},
      {"</a", T::Keyword}}},
    {"html", "a tag across lines",
     "<!DOCTYPE html>\n<p class=\"a\"\n   id=\"b\">Hi</p>\n",
     {{"<!DOCTYPE html>", T::Directive},
      {"<p", T::Keyword},
      {"class", T::Type},
      {"id", T::Type},
      {"\"b\"", T::String},
      {"Hi", T::Text}}},
    {"css", "at-rules, properties, strings, numbers",
     "@media print { a::after { content: \"/* no */\"; margin: 12px; } } /* c */\n",
     {{"@media", T::Directive},
      {"content", T::Keyword},
      {"\"/* no */\"", T::String},
      {"margin", T::Keyword},
      {"12px", T::Number},
      {"/* c */", T::Comment}}},
    {"lua", "long comments and long strings",
     "--[==[ long\ncomment ]] ]==]\nlocal s = [[ -- no ]] -- yes\n",
     {{"--[==[ long", T::Comment},
      {"comment ]] ]==]", T::Comment},
      {"local", T::Keyword},
      {"[[ -- no ]]", T::String},
      {"-- yes", T::Comment}}},
    {"haskell", "nested comments, pragmas, primes and characters",
     "{-# LANGUAGE GADTs #-}\n{- outer {- inner -} still -}\nf x' = 'a' -- c\n",
     {{"{-# LANGUAGE GADTs #-}", T::Directive},
      {"{- outer {- inner -} still -}", T::Comment},
      {"x'", T::Text},
      {"'a'", T::String},
      {"-- c", T::Comment}}},
    {"fortran", "a string continued with & holds a !",
     "print *, 'one &\n   &two! three'  ! a comment\nend\n",
     {{"print", T::Keyword},
      {"'one &", T::String},
      {"&two! three'", T::String},
      {"! a comment", T::Comment},
      {"end", T::Keyword}}},
    {"scss", "line comments with quotes, variables, interpolation, url()",
     "$base: 4px; // it's the grid\n.a { margin: #{$base * 2}; background: url(http://x/y.png); }\n"
     "/* block */\n",
     {{"$base", T::Type},
      {"// it's the grid", T::Comment},
      {"margin", T::Keyword},
      {"$base", T::Type},
      {"http://x/y.png", T::Text},
      {"/* block */", T::Comment}}},
    {"ini", "comments with apostrophes, sections, keys, values",
     "; Setup.ini: don't edit\n[Startup]\nAppName = Setup's tool\n  # it's indented\n"
     "Path=C:\\Program Files ; the place\n",
     {{"; Setup.ini: don't edit", T::Comment},
      {"[Startup]", T::Directive},
      {"AppName", T::Type},
      {"Setup's tool", T::String},
      {"# it's indented", T::Comment},
      {"Path", T::Type},
      {"C:\\Program Files", T::String},
      {"; the place", T::Comment}}},
    {"fortran", "comments, doubled quotes, keywords in any case",
     "PROGRAM hello ! greet\n  print *, 'it''s ! no'\nend program\n",
     {{"PROGRAM", T::Keyword},
      {"! greet", T::Comment},
      {"print", T::Keyword},
      {"'it''s ! no'", T::String},
      {"end", T::Keyword}}},
    {"fortran77", "comment lines by their first column",
     "C     A COMMENT LINE\n      CALL SUB(X)\n",
     {{"C     A COMMENT LINE", T::Comment}, {"CALL", T::Keyword}}},
    {"pascal", "directives, both comment forms, doubled quotes",
     "{$MODE OBJFPC}\n{ a comment }\nBEGIN (* another *) writeln('it''s { no'); END.\n",
     {{"{$MODE OBJFPC}", T::Directive},
      {"{ a comment }", T::Comment},
      {"BEGIN", T::Keyword},
      {"(* another *)", T::Comment},
      {"writeln", T::Type},
      {"'it''s { no'", T::String},
      {"END", T::Keyword}}},
    {"asm", "directives, registers, comments",
     ".globl main\nmain:\n\tmovq %rax, %rbx  # copy\n\t/* block */ ret\n",
     {{".globl", T::Directive},
      {"movq", T::Keyword},
      {"%rax", T::Type},
      {"# copy", T::Comment},
      {"/* block */", T::Comment},
      {"ret", T::Keyword}}},
    {"diff", "headers, hunks, and a removed line that looks like a header",
     "diff --git a/q.sql b/q.sql\n--- a/q.sql\n+++ b/q.sql\n@@ -1,3 +1,3 @@\n select 1;\n"
     "--- old comment\n+-- new comment\n+++ not a header\n",
     {{"diff --git", T::Keyword},
      {"--- a/q.sql", T::Keyword},
      {"+++ b/q.sql", T::Keyword},
      {"@@ -1,3 +1,3 @@", T::Directive},
      {" select 1;", T::Text},
      {"--- old comment", T::Deleted},
      {"+-- new comment", T::Inserted},
      {"+++ not a header", T::Inserted}}},
    {"roff", "requests, comments, font escapes, quoted arguments",
     ".TH LS 1\n.\\\" a comment\n.SH \"SEE ALSO\"\nuse \\fBbold\\fR here \\\" trailing\n",
     {{".TH", T::Keyword},
      {".\\\" a comment", T::Comment},
      {".SH", T::Keyword},
      {"\"SEE ALSO\"", T::String},
      {"use ", T::Text},
      {"\\fB", T::Directive},
      {"bold", T::Text},
      {"\\fR", T::Directive},
      {"\\\" trailing", T::Comment}}},
    {"dockerfile", "instructions, variables, comments",
     "# base\nFROM debian:12 AS build\nRUN echo $HOME\n",
     {{"# base", T::Comment}, {"FROM", T::Keyword}, {"AS", T::Keyword}, {"$HOME", T::Type}}},
};

// The fixture holds nothing; it exists to give TEST_P its parameter type. Each row becomes a test
// of its own, so a failure in one doesn't hide the others.
class LexerCases : public ::testing::TestWithParam<Case> {};

// The source is lexed once as a whole, then the pieces are located in it from front to back and
// their bytes compared with the expected token.
TEST_P(LexerCases, EveryPieceInItsToken) {
  const Case& c = GetParam();
  const Language* language = LanguageNamed(c.language);
  // Has to be fatal, because the pointer is dereferenced on the next line. It fires when a row
  // names a language that is not registered.
  ASSERT_NE(language, nullptr) << c.language;
  const std::vector<Token> tokens = Classify(*language, c.source);
  std::size_t from = 0;
  for (const Expect& e : c.expect) {
    // Takes the first match at or after `from`, so the same piece may be listed twice to check two
    // places. In the make row the first "$(CC)" is the one in the ifeq line and the second the one
    // in the recipe.
    const std::size_t at = c.source.find(e.piece, from);
    // Without this a misspelt piece would pass unnoticed: with at == npos, at + size wraps round
    // to a small number, and the loop below would not run at all.
    ASSERT_NE(at, std::string::npos) << "piece not in the source: " << e.piece;
    for (std::size_t k = at; k < at + e.piece.size(); ++k) {
      // Classify leaves line feeds as Text, so a piece that spans lines would otherwise fail at
      // its line break whatever its token.
      if (c.source[k] == '\n') continue;
      // Making one side a std::string has EXPECT_EQ compare characters; two const char* would be
      // compared as pointers.
      EXPECT_EQ(TokenName(tokens[k]), std::string(TokenName(e.token)))
          << "in \"" << e.piece << "\" at byte " << k - at;
      // One message per piece is enough: a string taken for a comment would otherwise report each
      // of its bytes. The outer loop still goes on to the next piece.
      if (tokens[k] != e.token) break;
    }
    // The search resumes one byte after this piece's start, not after its end, so pieces may
    // overlap. It also means that a short piece can match inside the one before it, which matters
    // when choosing brackets and quotes as pieces.
    from = at + 1;
  }
}

// No name generator is given, so the tests are numbered by their row. A row inserted in the middle
// renumbers those after it, and a filter that picks a test by number then picks another one.
INSTANTIATE_TEST_SUITE_P(Languages, LexerCases, ::testing::ValuesIn(kCases));

// Ties the table to the registry: a language added to Languages() without a row in kCases fails
// here under its own name. The check is not fatal, so one run lists every language that lacks a
// row.
TEST(Lexer, EveryLanguageHasCases) {
  for (const Language& l : Languages()) {
    bool found = false;
    for (const Case& c : kCases) found = found || l.name == c.language;
    EXPECT_TRUE(found) << l.name << " has no lexer case";
  }
}

// A construct that is never closed is dropped where its language makes it
// end: a YAML string at a blank line or at a line not indented past its
// key, an INI value at the line's end, a Perl or Ruby quote-like operator
// and a shell string after their bound: one stray character costs a few
// lines or a bounded stretch, never the rest of the file.
struct Unclosed {
  const char* language;
  const char* first;  // opens the construct
  const char* filler; // lines after it, as long as it lasts
  const char* after;  // where it is over
  // Zero means that the construct is over at the end of its own opening line, as for the INI
  // value, whose filler is then not used.
  int lines;          // filler lines that still belong to it
};
const Unclosed kUnclosed[] = {
    {"yaml", "key: 'it never closes", "  more of it", "next: x", 3},
    {"yaml", "key: \"it never closes", "  more of it", "", 3},
    {"yaml", "  - description: |", "      it's #102", "  - name: x", 5},
    {"ini", "key = it's 'open", "other = x", "", 0},
    {"ruby", "x = %w[never closed", "word", "", 99},
    {"perl", "my $s = q{never closed", "word", "", 99},
    {"sh", "echo \"never closed", "word", "", 199},
    {"c#", "var s = $\"\"\"", "raw text", "\"\"\";", 5},
};

// Builds one text per row from the opening line, `lines` times the filler, the `after` line and a
// last line of plain words. The fillers must be String, which shows that the construct isn't
// dropped too soon, and the plain words must be Text, which shows that it isn't held too long.
TEST(Lexer, UnclosedStatesEndAtTheirLimit) {
  for (const Unclosed& u : kUnclosed) {
    SCOPED_TRACE(std::string(u.language) + ": " + u.first);
    std::string text = std::string(u.first) + "\n";
    for (int i = 0; i < u.lines; ++i) text += std::string(u.filler) + "\n";
    // Offset of the first byte past the fillers, taken before the closing lines are added. With no
    // fillers it equals the start of the check below, and that loop has nothing to do.
    const std::size_t after = text.size();
    text += std::string(u.after) + "\n" + "plain words\n";
    const std::vector<Token> tokens = Classify(*LanguageNamed(u.language), text);
    // Every filler line is still inside; the line after it is not, or
    // closes it, and the line after that is code again.
    for (std::size_t k = std::string(u.first).size() + 1; k < after; ++k) {
      // Blanks are passed over, so the token given to a filler's indentation doesn't matter here,
      // only that of its words.
      if (text[k] != '\n' && text[k] != ' ' && u.language != std::string("ini")) {
        // Fatal, so a construct dropped early gives one message instead of one for each remaining
        // byte. It also ends the test, leaving the later rows unchecked until this one passes.
        ASSERT_EQ(TokenName(tokens[k]), std::string("String")) << "byte " << k;
      }
    }
    // Searched from the back, so that an opening or filler line containing the same word could not
    // be found instead. One byte is enough to tell whether the construct still holds the line.
    const std::size_t last = text.rfind("plain");
    EXPECT_EQ(TokenName(tokens[last]), std::string("Text"));
  }
}

// A line longer than the lexer takes at once goes on in pieces, its state
// carried: a string opened in one piece is still a string in the next.
TEST(Lexer, LongLineInPieces) {
  const Language& cpp = *LanguageNamed("c++");
  Lexer lexer(cpp);
  LexState state;
  // Places the opening quote three bytes before the limit. The first piece ends with "ab after the
  // blanks, and the second gets the remaining 14 bytes, c def"; // end.
  std::string line(Lexer::kMaxLine - 3, ' ');
  line += "\"abc def\"; // end";
  const auto* p = reinterpret_cast<const uint8_t*>(line.data());
  // The flags say that this piece begins the line but doesn't end it. Anything the lexer does at a
  // line's end, such as ending a line comment, has to wait for the second piece.
  lexer.LexLine(state, p, Lexer::kMaxLine, true, false);
  const int runs = lexer.LexLine(state, p + Lexer::kMaxLine,
                                 static_cast<int>(line.size()) - Lexer::kMaxLine, false, true);
  // Has to be fatal, since runs()[0] and runs()[runs - 1] are read next. Two is the least that can
  // hold both the rest of the string and the comment.
  ASSERT_GE(runs, 2);
  EXPECT_EQ(lexer.runs()[0].token, Token::String);  // "def\"" continues the string
  EXPECT_EQ(lexer.runs()[runs - 1].token, Token::Comment);
  // The string was closed and the comment ended with the line, so nothing is left to carry over
  // and the state equals a fresh one.
  EXPECT_EQ(state, LexState{});
}

// Whatever the bytes, the runs cover the piece in order and the state
// stays one the lexer can go on from.
TEST(Lexer, ArbitraryBytesNeverEscapeTheLine) {
  // A fixed seed makes a failure repeatable. The output of std::mt19937 is laid down by the
  // standard, and the values are reduced with % because the standard distributions may differ
  // between libraries.
  std::mt19937 random(26);
  // Mostly characters that open, close or escape something in one language or another, so that
  // short random lines hit many state changes. The three high bytes yield UTF-8 sequences both
  // whole and broken. A hex escape takes in all hex digits that follow it, so the character after
  // \xA9 must not be a digit or a letter from a to f.
  const char alphabet[] = "\"'`/*#-<>[]{}()=$@%\\ \tabcRr0123!;:.,\x80\xC3\xA9qsw|&";
  for (const Language& l : Languages()) {
    Lexer lexer(l);
    // Kept for all 300 lines, so that a construct opened by chance on one line is met by the
    // arbitrary bytes of the next. A fresh state per line would test the opening of constructs but
    // not their continuation.
    LexState state;
    for (int line = 0; line < 300; ++line) {
      // Lengths run from 0 to 79, so empty lines occur as well.
      std::string bytes(random() % 80, ' ');
      // The - 1 leaves out the terminating zero of the array.
      for (char& b : bytes) b = alphabet[random() % (sizeof alphabet - 1)];
      const int runs = lexer.LexLine(state, reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<int>(bytes.size()), true, true);
      int end = 0;
      for (int r = 0; r < runs; ++r) {
        // Ends must grow strictly, which rules out empty runs as well as runs out of order. As
        // `end` starts at 0, the first run can't be empty either.
        ASSERT_GT(lexer.runs()[r].end, end) << l.name;
        if (r > 0) {
          // Neighbouring runs of the same token have to be merged into one.
          ASSERT_NE(lexer.runs()[r].token, lexer.runs()[r - 1].token) << l.name;
        }
        end = lexer.runs()[r].end;
      }
      // The last run has to reach the end of the piece, no less and no further. For an empty line
      // this demands zero runs, because a run would have to end past 0.
      ASSERT_EQ(end, static_cast<int>(bytes.size())) << l.name;
    }
  }
}

// Each language's sample listing, found by its file name, has its keyword,
// comment and string in their tokens (the patch: its header, and a removed
// and an added line that look like headers).
TEST(Lexer, SampleListings) {
  // The language is detected from the file name here instead of being looked up by its name, so
  // the test covers detection together with lexing.
  for (const test::SampleFile& sample : test::kSampleFiles) {
    // Binary mode keeps the bytes as they are in the file, with no translation of line ends on any
    // platform.
    std::ifstream in(test::SamplePath(sample.file), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stream that fails to open throws nothing and reads as empty, so this is also the check
    // that the file exists.
    ASSERT_FALSE(text.empty()) << sample.file;
    const Language* language = DetectLanguage(sample.file, "");
    ASSERT_NE(language, nullptr) << sample.file;
    EXPECT_EQ(language->name, sample.language) << sample.file;
    const std::vector<Token> tokens = Classify(*language, text);
    // The ASSERTs return from the lambda, not from the test, so a failing keyword doesn't keep the
    // comment and the string from being checked.
    auto expect = [&](const std::string& piece, Token token) {
      // An empty piece means that there is nothing of this class to check in the sample.
      if (piece.empty()) return;
      // Checks the first occurrence. A piece chosen for a sample must not appear earlier in the
      // file in another role, such as a keyword that is also a word in the opening comment.
      const std::size_t at = text.find(piece);
      ASSERT_NE(at, std::string::npos) << sample.file << ": " << piece;
      for (std::size_t k = at; k < at + piece.size(); ++k) {
        if (text[k] == '\n') continue;
        ASSERT_EQ(TokenName(tokens[k]), std::string(TokenName(token)))
            << sample.file << ": \"" << piece << "\" at byte " << k - at;
      }
    };
    // An INI file has no keywords: its section headers are what is bold.
    expect(sample.keyword, language->kind == LexerKind::Ini ? Token::Directive : Token::Keyword);
    expect(sample.comment, Token::Comment);
    expect(sample.string, Token::String);
    if (language->kind == LexerKind::Diff) {
      // A removed SQL comment: the line "-- FROM old_table" with the patch's own "-" in front,
      // which gives it the three dashes of a file header. The lexer has to tell the two apart by
      // the place of the line within the patch.
      expect("--- FROM old_table", Token::Deleted);
      expect("+-- FROM new_table", Token::Inserted);
    }
  }
}


// ---- the reference listings ---------------------------------------------
// Each listing of tests/highlight/samples and tests/highlight/reference has
// beside it the class of every byte as a reference lexer gives it, aligned
// to this highlighter's conventions and corrected by hand where it is wrong
// (scripts/highlight-reference.py writes them). The classes of words
// (keyword, builtin, plain name) are each tool's own lists and are not
// compared; every other difference counts against a small tolerance, and
// any class held on past where the reference changes it for more than a
// few lines is a runaway and fails.

char ClassLetter(Token t) {
  // In the order of Token's enumerators, like kNames: String has value 4 and gives 'S'. The same
  // letters are used in the .classes files, so changing one here means writing those files anew. A
  // blank must not become a letter, since Compare takes it to mean "not compared".
  static const char kLetters[] = ".KTCSND+-";
  return kLetters[static_cast<int>(t)];
}
// Plain text, keywords and types count as one class in the comparison, since which words are
// listed as keywords differs from tool to tool.
bool IsWordClass(char c) { return c == '.' || c == 'K' || c == 'T'; }

// A file that can't be opened gives an empty string, not an error; the caller has to check for
// that where it matters.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Per cent of a listing's bytes that may differ from the reference other
// than in the class of words, where the two tools' conventions differ.
constexpr double kTolerance = 5.0;
// Lines a class may be held where the reference has changed it.
constexpr int kRunawayLines = 3;

// Listings whose accepted differences go past the tolerance: why, and how far.
struct Accepted {
  // Folder and file name as EveryListingAgreesAndNothingRunsAway joins them, for example
  // "samples/backup.sh". After a file is renamed its entry no longer matches and kTolerance
  // applies again.
  const char* file;
  // Replaces kTolerance for this file; it is not added to it.
  double tolerance;
  // Kept for the reader of the table; no check uses it.
  const char* why;
};
// A higher tolerance concerns the share of differing bytes and nothing else: a runaway in one of
// these listings still fails.
const Accepted kAccepted[] = {
    {"samples/backup.sh", 11.0, "a variable inside a double-quoted string is part of the string"},
    {"reference/release.sh", 7.0, "a variable inside a double-quoted string is part of the string"},
    {"reference/build-deps.bash", 16.0,
     "a variable inside a double-quoted string is part of the string"},
    {"reference/Rakefile", 14.0, "an interpolation #{...} is part of its string"},
    {"reference/layout.css", 9.0,
     "an at-rule is one directive; calc() and !important plain; a colour's # plain"},
    {"reference/loop.S", 8.0, "an immediate's $ is plain; a local label is a dotted directive word"},
};

// How a listing's classes compare with the reference's.
struct Comparison {
  int compared = 0;   // bytes not blank in the reference
  int differing = 0;  // of those, differing other than between word classes
  std::vector<std::string> runaways;
  std::string report;  // the first lines that differ: text, given, expected
};

// `want`: the reference's class of each byte of `text` (blank: not compared).
Comparison Compare(const std::string& text, const std::vector<Token>& tokens,
                   const std::string& want) {
  // Walks the text once and keeps two accounts side by side, one per line for the report and one
  // per run of the highlighter's class for the runaways. `tokens` and `want` are indexed with
  // offsets of `text` and must be at least as long.
  Comparison c;
  std::ostringstream report;
  int line = 1, reported = 0;
  std::size_t lineStart = 0;
  bool lineDiffers = false;
  // Closes the current line, `end` being the offset of its line feed or the end of the text. It
  // adds to the report if a byte in the line differed and clears the mark for the next line.
  auto endLine = [&](std::size_t end) {
    // The counter moves only for lines that differ, thanks to the short circuit, so the report
    // holds the first twelve of those however far apart they are.
    if (lineDiffers && reported++ < 12) {
      std::string got, exp;
      for (std::size_t k = lineStart; k < end; ++k) {
        // Blanks of the reference are copied into the other row too, so that the two rows line up
        // and show a difference only where one was counted.
        got += want[k] == ' ' ? ' ' : ClassLetter(tokens[k]);
        exp += want[k];
      }
      report << "  " << line << ": " << text.substr(lineStart, end - lineStart) << "\n"
             << "     got " << got << "\n     ref " << exp << "\n";
    }
    lineDiffers = false;
  };
  // The run of one class the highlighter is in: its class, the line it
  // began on, and the lines on which the reference has another class.
  char runClass = 0;
  // Lines are numbered from 1, so 0 in lastOffLine means that no line of this run has been counted
  // yet.
  int runStart = 0, runLinesOff = 0, lastOffLine = 0;
  // Judges the run that is ending. Word classes are left out, because plain text may rightly
  // stretch over a whole file. A run needs more than kRunawayLines lines off, so three pass and
  // four don't. Lines on which the reference agrees are not counted, which lets a long block
  // comment pass.
  auto endRun = [&] {
    if (runClass != 0 && !IsWordClass(runClass) && runLinesOff > kRunawayLines)
      c.runaways.push_back(std::string("class ") + runClass + " held from line " +
                           std::to_string(runStart) + " to " + std::to_string(line) +
                           ", the reference changing it on " + std::to_string(runLinesOff) +
                           " lines");
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\n') {
      endLine(k);
      ++line;
      lineStart = k + 1;
      continue;
    }
    // A blank neither counts as compared nor breaks a run. Line feeds don't break one either, so
    // comments on successive lines with just blanks between them form a single run.
    if (want[k] == ' ') continue;
    const char got = ClassLetter(tokens[k]);
    ++c.compared;
    // A keyword where the reference has plain text is no difference, but a keyword where it has a
    // string is one.
    const bool differs = got != want[k] && !(IsWordClass(got) && IsWordClass(want[k]));
    if (differs) {
      ++c.differing;
      lineDiffers = true;
    }
    // The old run is judged before its values are overwritten, and the switch comes before the
    // current byte is counted, so that a difference on this byte belongs to the run it begins.
    // Clearing lastOffLine lets the new run count a line that the old one had already counted.
    if (got != runClass) {
      endRun();
      runClass = got;
      runStart = line;
      runLinesOff = 0;
      lastOffLine = 0;
    }
    // Counts lines, not bytes: a line with twenty wrong bytes adds one to the run.
    if (differs && lastOffLine != line) {
      ++runLinesOff;
      lastOffLine = line;
    }
  }
  // A last line without a line feed has not been closed by the loop. The run that is still open
  // must be judged as well, as a string held to the end of the text is ended by no change of
  // class.
  endLine(text.size());
  endRun();
  c.report = report.str();
  return c;
}

// The reference's classes, byte for byte of the text: blank where a line of
// the file is longer than its line of classes.
std::string AlignClasses(const std::string& text, const std::string& classes) {
  // Two cursors go through the files, t over the text and e over the classes, and meet again at
  // each line feed. With the text "ab\nc\n" and the classes "K\nS\n", a gets K, b finds its line
  // of classes used up and stays blank, and c gets S. A class line that is too short or too long
  // thus affects its own line and doesn't shift those below.
  std::string want(text.size(), ' ');
  std::size_t e = 0;
  for (std::size_t t = 0; t < text.size(); ++t) {
    if (text[t] == '\n') {
      while (e < classes.size() && classes[e] != '\n') ++e;
      // Steps past the line feed of the classes. If the classes have run out, e ends up beyond
      // their size, and the bounds checks leave the rest of the text blank.
      ++e;
    } else if (e < classes.size() && classes[e] != '\n') {
      // The classes advance only when one is used, so e stays at the line feed while the text's
      // line goes on.
      want[t] = classes[e++];
    }
  }
  return want;
}

// The check itself catches a string that runs on, however small a part of
// the listing it is, and lets a short difference pass.
TEST(LexerReference, ARunawayIsCaughtAShortDifferenceIsNot) {
  // Every line has six bytes, so line n begins at (n - 1) * 6. Three of them are compared, as the
  // blanks in the classes leave out the two spaces and the line feed has no class: 600 compared
  // bytes in all.
  constexpr int kLines = 200;
  std::string text, classes;
  for (int i = 0; i < kLines; ++i) {
    text += "x = 1\n";
    classes += ". . N\n";
  }
  const std::string expected = AlignClasses(text, classes);
  std::vector<Token> tokens(text.size(), Token::Text);
  // Gives the listing the tokens the reference expects, so that the first two checks start from
  // full agreement.
  for (std::size_t k = 0; k < text.size(); ++k)
    if (text[k] == '1') tokens[k] = Token::Number;
  EXPECT_TRUE(Compare(text, tokens, expected).runaways.empty());
  EXPECT_EQ(Compare(text, tokens, expected).differing, 0);
  // A string from line 10 to line 13: four lines off, a small part of the
  // listing but a runaway.
  for (std::size_t k = 9 * 6 + 4; k < 13 * 6; ++k) tokens[k] = Token::String;
  const Comparison c = Compare(text, tokens, expected);
  ASSERT_EQ(c.runaways.size(), 1u);
  EXPECT_LT(100.0 * c.differing / c.compared, kTolerance);
  // Three lines off is a difference, no runaway.
  for (std::size_t k = 12 * 6; k < 13 * 6; ++k)
    tokens[k] = text[k] == '1' ? Token::Number : Token::Text;
  EXPECT_TRUE(Compare(text, tokens, expected).runaways.empty());
  EXPECT_GT(Compare(text, tokens, expected).differing, 0);
}

TEST(LexerReference, EveryListingAgreesAndNothingRunsAway) {
  // VELM_SOURCE_DIR has to be defined by the build as the root of the source tree; the listings
  // are read from there, not from the working directory.
  const std::filesystem::path root = std::filesystem::path(VELM_SOURCE_DIR) / "tests/highlight";
  int listings = 0;
  std::map<std::string, int> languages;
  for (const char* dir : {"samples", "reference"}) {
    std::vector<std::filesystem::path> files;
    // Whatever lies in the two folders without the extension .classes is taken for a listing. A
    // file added there needs a .classes file beside it and a name that DetectLanguage knows.
    for (const auto& entry : std::filesystem::directory_iterator(root / dir))
      if (entry.path().extension() != ".classes") files.push_back(entry.path());
    // directory_iterator gives no particular order; sorting makes failures and the printed report
    // come out the same on each machine.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      const std::string name = std::string(dir) + "/" + path.filename().string();
      SCOPED_TRACE(name);
      const std::string text = ReadFile(path);
      const std::string classes = ReadFile(path.string() + ".classes");
      // The classes belonging to backup.sh are in backup.sh.classes, the extension being appended
      // and not replaced. A missing file reads as empty and stops the test here, as without
      // classes every byte would be blank, nothing would be compared and the listing would pass.
      ASSERT_FALSE(classes.empty()) << "no " << name << ".classes: scripts/highlight-reference.py";
      const Language* language = DetectLanguage(path.filename().string(), "");
      ASSERT_NE(language, nullptr);
      ++listings;
      // Counted under the language's registered name, the key the last loop of the test looks up.
      // Both folders add to the same count.
      ++languages[std::string(language->name)];
      const Comparison c = Compare(text, Classify(*language, text), AlignClasses(text, classes));
      // Reported whatever the percentage, and not fatal, so the remaining runaways and listings
      // are still examined.
      for (const std::string& r : c.runaways) ADD_FAILURE() << "runaway: " << r << "\n" << c.report;
      double tolerance = kTolerance;
      for (const Accepted& a : kAccepted)
        if (name == a.file) tolerance = a.tolerance;
      // A listing whose classes are all blank has nothing compared; it counts as 0 per cent
      // instead of dividing by zero.
      const double percent = c.compared == 0 ? 0.0 : 100.0 * c.differing / c.compared;
      EXPECT_LE(percent, tolerance) << c.differing << " of " << c.compared
                                    << " bytes differ from the reference:\n" << c.report;
      // With this environment variable set, to any value, the differences of listings within their
      // tolerance are printed too. That is the way to see what a tolerance is covering before
      // changing it.
      if (std::getenv("VELM_REFERENCE_REPORT") != nullptr && c.differing > 0)
        std::printf("%s: %.2f %% differ\n%s", name.c_str(), percent, c.report.c_str());
    }
  }
  // Keeps the test from passing on empty or thinned-out folders, where the loops above would have
  // little or nothing to check.
  EXPECT_GE(listings, 60);
  // Looking up a language that had no listing inserts it with a count of 0, so it fails here like
  // one that has a single listing.
  for (const Language& l : Languages())
    EXPECT_GE(languages[std::string(l.name)], 2) << l.name << " has too few reference listings";
}

}  // namespace
}  // namespace velm
