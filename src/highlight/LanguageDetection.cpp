/*
 * Finds a source file's language from its name and, when the name settles nothing, from its first
 * line. The name is looked up in the whole-name lists and then the extension lists of the table
 * behind Languages(); the line is tried as a "#!" program, an Emacs mode line, a Vim mode line and
 * a few fixed beginnings. The first hit ends the search, so the order of the checks and of the
 * table decides between rivals. Null means that nothing matched.
 */
#include "highlight/LanguageDetection.h"

#include "highlight/Lexer.h"

namespace velm {
namespace {

// Folds ASCII letters alone ('A', 65, becomes 97), so the locale has no influence.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameInAnyCase(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Whether `word` is one of the blank-separated words of `list`.
template <typename Same>
bool InList(std::string_view list, std::string_view word, Same same) {
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t j = list.find(' ', i);
    if (j == std::string_view::npos) j = list.size();
    // Two blanks in a row give an empty piece (j == i), which is skipped; an empty `word`
    // therefore matches nothing.
    if (j > i && same(list.substr(i, j - i), word)) return true;
    i = j + 1;
  }
  return false;
}
bool Exactly(std::string_view a, std::string_view b) { return a == b; }

const Language* ByExtension(std::string_view extension) {
  for (const Language& l : Languages())
    if (InList(l.extensions, extension, SameInAnyCase)) return &l;
  return nullptr;
}

std::string_view LastComponent(std::string_view path) {
  // The ':' cuts off a drive letter: "C:main.c" gives "main.c". A path ending in a separator gives
  // an empty name.
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// With '\r' as a blank, "#!/bin/sh\r" from a CRLF file still yields "/bin/sh". A '\n' does not
// count, so lines must come without it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view NextWord(std::string_view s, std::size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  const std::size_t start = i;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  return s.substr(start, i - start);
}

// "#!/usr/bin/env -S python3 -u": the program that runs the file.
const Language* ByInterpreter(std::string_view line) {
  // Skips the "#!" that the caller has already checked.
  std::size_t i = 2;
  std::string_view program = LastComponent(NextWord(line, i));
  if (program == "env") {
    // Passes over env's options and its NAME=value settings; the empty word at the end of the line
    // stops the loop.
    do {
      program = NextWord(line, i);
    } while (!program.empty() && (program[0] == '-' || program.find('=') != std::string_view::npos));
    program = LastComponent(program);
  }
  if (program.empty()) return nullptr;
  // python3.11, perl5.36, lua5.4: the version is no part of the name.
  for (int attempt = 0; attempt < 2; ++attempt) {
    for (const Language& l : Languages())
      if (InList(l.interpreters, program, Exactly)) return &l;
    // The full name goes first, so a listed "lua5.4" matches as it stands. "python3.11" is not
    // listed, is cut to "python" and gets the second attempt.
    const std::size_t end = program.find_last_not_of("0123456789.");
    if (end == std::string_view::npos || end + 1 == program.size()) break;
    program = program.substr(0, end + 1);
  }
  return nullptr;
}

// A mode's name as an editor writes it: a language's name or alias, also
// with a qualifier after a "-" (makefile-gmake, c++-mode).
const Language* ByModeName(std::string_view mode) {
  if (const Language* l = LanguageNamed(mode)) return l;
  const std::size_t dash = mode.find('-');
  return dash != std::string_view::npos && dash > 0 ? LanguageNamed(mode.substr(0, dash)) : nullptr;
}

std::string_view ModeWord(std::string_view s, std::size_t i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && !IsBlank(s[j]) && s[j] != ';' && s[j] != ':' && s[j] != '"') ++j;
  return s.substr(i, j - i);
}

// "-*- mode: python; coding: utf-8 -*-" or "-*- c++ -*-".
const Language* ByEmacsModeLine(std::string_view line) {
  const std::size_t open = line.find("-*-");
  if (open == std::string_view::npos) return nullptr;
  const std::size_t close = line.find("-*-", open + 3);
  if (close == std::string_view::npos) return nullptr;
  const std::string_view inside = line.substr(open + 3, close - open - 3);
  std::size_t mode = 0;
  // Searching for "ode:" finds both "mode:" and "Mode:". In " mode: python;" it is found at 2, the
  // 'm' is at 1 with a blank before it, and the mode's word is read from 6. A match inside a
  // longer word, as in "submode:", is passed over.
  while ((mode = inside.find("ode:", mode)) != std::string_view::npos) {
    if (mode > 0 && Lower(inside[mode - 1]) == 'm' &&
        (mode == 1 || IsBlank(inside[mode - 2]) || inside[mode - 2] == ';'))
      return ByModeName(ModeWord(inside, mode + 4));
    mode += 4;
  }
  // With a colon but no mode, as in "coding: utf-8", the text holds settings and not a bare mode
  // name.
  if (inside.find(':') != std::string_view::npos) return nullptr;
  std::size_t i = 0;
  return ByModeName(NextWord(inside, i));
}

// "vim: set ft=sh:", "vi: filetype=python", "vim: syntax=make".
const Language* ByVimModeLine(std::string_view line) {
  for (std::string_view start : {"vim:", "vi:", "ex:"}) {
    const std::size_t at = line.find(start);
    if (at == std::string_view::npos || (at > 0 && !IsBlank(line[at - 1]))) continue;
    const std::string_view rest = line.substr(at + start.size());
    for (std::string_view key : {"filetype=", "ft=", "syntax=", "syn="}) {
      // For "vim: set ft=sh:" `rest` is " set ft=sh:", "ft=" is found at 5, and the value runs
      // from 8 to the colon at 10: "sh".
      const std::size_t k = rest.find(key);
      if (k == std::string_view::npos || (k > 0 && !IsBlank(rest[k - 1]) && rest[k - 1] != ':'))
        continue;
      std::size_t e = k + key.size();
      while (e < rest.size() && !IsBlank(rest[e]) && rest[e] != ':') ++e;
      return ByModeName(rest.substr(k + key.size(), e - k - key.size()));
    }
  }
  return nullptr;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

const Language* LanguageOfFileName(std::string_view fileName) {
  const std::string_view name = LastComponent(fileName);
  if (name.empty()) return nullptr;
  for (const Language& l : Languages())
    if (InList(l.fileNames, name, Exactly)) return &l;
  std::string_view stem = name;
  // "config.h.in" takes both rounds: ".in" is no known extension and is cut off, then ".h" gives
  // C. "CMakeLists.txt.in" is found by its whole name after the cut.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::size_t dot = stem.rfind('.');
    if (dot == std::string_view::npos) return nullptr;
    const std::string_view extension = stem.substr(dot);
    if (const Language* l = ByExtension(extension)) return l;
    // config.h.in, Makefile.in: the template of a file of that language.
    if (!SameInAnyCase(extension, ".in") || dot == 0) return nullptr;
    stem = stem.substr(0, dot);
    for (const Language& l : Languages())
      if (InList(l.fileNames, stem, Exactly)) return &l;
  }
  return nullptr;
}

const Language* LanguageOfFirstLine(std::string_view line) {
  if (StartsWith(line, "\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
  if (StartsWith(line, "#!")) {
    if (const Language* l = ByInterpreter(line)) return l;
  }
  if (const Language* l = ByEmacsModeLine(line)) return l;
  if (const Language* l = ByVimModeLine(line)) return l;
  if (StartsWith(line, "<?xml")) return LanguageNamed("xml");
  if (StartsWith(line, "<?php")) return LanguageNamed("php");
  // "<!DOCTYPE html" has 14 characters; substr returns less for a shorter line, which then fails
  // the length test.
  std::string_view lower = line.substr(0, 14);
  if (SameInAnyCase(lower, "<!DOCTYPE html") || SameInAnyCase(line.substr(0, 5), "<html"))
    return LanguageNamed("html");
  if (StartsWith(line, "diff ") || StartsWith(line, "Index: ")) return LanguageNamed("diff");
  if (StartsWith(line, ".TH ") || StartsWith(line, ".\\\"") || StartsWith(line, "'\\\""))
    return LanguageNamed("roff");
  return nullptr;
}

const Language* DetectLanguage(std::string_view fileName, std::string_view firstLine) {
  if (const Language* l = LanguageOfFileName(fileName)) return l;
  return LanguageOfFirstLine(firstLine);
}

}  // namespace velm
