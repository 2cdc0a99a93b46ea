// The sample listings of tests/highlight/samples, one per language, with a
// piece of each that must print as a keyword, as a comment and as a
// string. Each sample holds a tricky case of its language in the comment or
// the string piece (a comment marker inside a string, an escaped or doubled
// quote, a nested comment, a raw string, a here-document).
#pragma once

#include <string>

namespace velm::test {

struct SampleFile {
  const char* file;      // in tests/highlight/samples, its language found by its name
  const char* language;  // as detected
  const char* keyword;
  const char* comment;   // empty: the language has no comments
  const char* string;
};

inline const SampleFile kSampleFiles[] = {
    {"list.c", "c", "struct", "/* list.c: a singly linked list of names, \"quoted\" in a comment */",
     "\"/* not a comment */ \\\"still the string\\\"\""},
    {"cache.cc", "c++", "template", "/* a miss */",
     "R\"sql(SELECT \"name\" FROM t -- )\" )sql\""},
    {"Greeter.cs", "c#", "sealed", "// a verbatim string", "@\"C:\\greetings\\\""},
    {"Stack.java", "java", "final", "/** A stack of integers. */",
     "Stack of \"size\" // not a comment"},
    {"debounce.js", "javascript", "function", "// a regular expression",
     "`waited ${wait} ms /* still the template */`"},
    {"shapes.ts", "typescript", "interface", "/* square of the radius */", "\"circle // round\""},
    {"wc.go", "go", "func", "/* one more */", "`usage: wc < file"},
    {"parse.rs", "rust", "impl", "/* outer /* nested */ still a comment */",
     "r#\"a \"raw\" string // with no comment\"#"},
    {"fib.py", "python", "def", "# the next pair", "The docstring holds a # that is no comment."},
    {"backup.sh", "sh", "then", "# the archive", "Backing up $target # inside the here-document"},
    {"count.pl", "perl", "while", "count.pl counts the words of its input.",
     "Words: ${\\ scalar keys %count} # no comment here"},
    {"tally.rb", "ruby", "class", "This block is a comment.", "Words: #{@words.size} # not a comment"},
    {"hello.php", "php", "echo", "# a hash comment", "<p>Hello, {$name} // not a comment</p>"},
    {"report.sql", "sql", "SELECT", "/* one row each */", "'it''s -- not a comment'"},
    {"Makefile", "make", "ifeq", "# link", "\"linked # done\""},
    {"CMakeLists.txt", "cmake", "project", "across two lines ]]", "\"util.cpp\""},
    {"config.yaml", "yaml", "true", "# on by default", "\"src/*.cpp # not a comment\""},
    {"package.json", "json", "true", "", "\"a // not a comment\""},
    {"Cargo.toml", "toml", "false", "# for data", "a # that is no comment"},
    {"index.html", "html", "<p", "<!-- the page's head -->", "\"a > b\""},
    {"feed.xml", "xml", "<feed", "<!-- a feed of one item -->", "'1'"},
    {"style.css", "css", "margin", "/* style.css: the sample page */", "\"/* not a comment */\""},
    {"queue.lua", "lua", "function", "over two lines ]]", "[[ -- not a comment ]]"},
    {"Primes.hs", "haskell", "module", "{- a block comment {- nested -} still a comment -}",
     "\"-- not a comment\""},
    {"area.f90", "fortran", "program", "! pi r squared", "'it''s ! not a comment'"},
    {"sum.f", "fortran77", "PROGRAM", "C     SUM.F: THE SUM OF THE FIRST TEN NUMBERS", "'SUM IS '"},
    {"hello.pas", "pascal", "begin", "{ hello.pas: greet the world }", "'it''s { not a comment'"},
    {"start.s", "asm", "movq", "/* status 0 */", "\"done # not a comment\""},
    {"fix.patch", "diff", "diff --git a/query.sql b/query.sql", "", ""},
    {"tool.1", "roff", ".SH", ".\\\" tool.1: the manual page of tool", "\"SEE ALSO\""},
    {"Dockerfile", "dockerfile", "WORKDIR", "# Dockerfile: build the tools",
     "\"g++ # not a comment\""},
    {"mixins.scss", "scss", "margin", "// mixins.scss: it's a shared helper, with an apostrophe in a comment",
     "\"/* not a comment */\""},
    {"setup.ini", "ini", "[Setup]", "; setup.ini: the installer's settings, don't edit it's generated",
     "Velm's Printing Tools"},
};

inline std::string SamplePath(const char* file) {
  return std::string(VELM_SOURCE_DIR) + "/tests/highlight/samples/" + file;
}

}  // namespace velm::test
