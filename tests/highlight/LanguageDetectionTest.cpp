// Which language a file is taken to be in, by its name and its first line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "highlight/LanguageDetection.h"
#include "highlight/Lexer.h"

namespace velm {
namespace {

// One row of the table. The members are bare pointers to string literals, so a row copies cheaply
// and its text lives as long as the program.
struct Detection {
  const char* fileName;
  const char* firstLine;
  const char* language;  // null: unknown, printed plain
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Detection. Without it a failing row is printed as raw bytes, not as the name and line that
// failed.
void PrintTo(const Detection& d, std::ostream* os) {
  *os << "'" << d.fileName << "' / '" << d.firstLine << "'";
}

const Detection kDetections[] = {
    // Extensions, in any case, and whole well-known names.
    {"/src/velm/src/text/TextFormatter.cpp", "", "c++"},
    {"main.c", "", "c"},
    {"README.TXT", "", nullptr},
    {"Legacy.CPP", "", "c++"},
    {"/home/u/proj/Makefile", "", "make"},
    {"GNUmakefile", "", "make"},
    {"CMakeLists.txt", "", "cmake"},
    {"Dockerfile", "", "dockerfile"},
    {"config.h.in", "", "c"},
    {"Makefile.in", "", "make"},
    {"ls.1", "", "roff"},
    // INI files and SCSS are languages of their own, not TOML and CSS.
    {"Setup.ini", "", "ini"},
    {"setup.cfg", "", "ini"},
    {"/etc/samba/smb.conf", "", "ini"},
    {"/home/u/.gitconfig", "", "ini"},
    {".editorconfig", "", "ini"},
    {"Cargo.toml", "", "toml"},
    {"Cargo.lock", "", "toml"},
    {"theme.scss", "", "scss"},
    {"site.less", "", "scss"},
    {"site.css", "", "css"},
    {"fix.patch", "", "diff"},
    {"old.f", "", "fortran77"},
    {"new.f90", "", "fortran"},
    {"page.xhtml", "", "html"},
    {"a.b.c.rs", "", "rust"},
    {".bashrc", "", "sh"},
    // The name wins over the first line.
    {"setup.py", "#!/bin/sh", "python"},
    // Interpreters, through env and with versions.
    {"run", "#!/bin/sh", "sh"},
    {"tool", "#!/usr/bin/env python3", "python"},
    {"tool", "#!/usr/bin/env -S python3.11 -u", "python"},
    {"tool", "#! /usr/bin/perl -w", "perl"},
    {"tool", "#!/usr/bin/env LC_ALL=C bash", "sh"},
    {"tool", "#!/usr/local/bin/lua5.4", "lua"},
    {"tool", "#!/usr/bin/env node", "javascript"},
    {"tool", "#!/usr/bin/unknown-thing", nullptr},
    // Mode lines of Emacs and Vim.
    {"conf", "# -*- mode: python; coding: utf-8 -*-", "python"},
    {"conf", "/* -*- c++ -*- */", "c++"},
    {"rules", "# -*- makefile-gmake -*-", "make"},
    {"x", "# vim: set ft=sh:", "sh"},
    {"x", "// vim: syntax=rust", "rust"},
    {"x", "-- vi: filetype=lua", "lua"},
    {"x", "# vim: set ft=nonesuch:", nullptr},
    // Markers of a document's kind.
    {"STDIN", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "xml"},
    {"STDIN", "\xEF\xBB\xBF<?xml version=\"1.0\"?>", "xml"},
    {"STDIN", "<!DOCTYPE html>", "html"},
    {"STDIN", "<?php", "php"},
    {"STDIN", "diff --git a/x b/x", "diff"},
    {"STDIN", ".TH LS 1 \"2024\"", "roff"},
    {"STDIN", "Dear reader,", nullptr},
    {"", "", nullptr},
};

class LanguageDetection : public ::testing::TestWithParam<Detection> {};

// The expected result picks the branch: a null language asks for no match at all, anything else
// for a match of exactly that name.
TEST_P(LanguageDetection, ByNameThenFirstLine) {
  const Detection& d = GetParam();
  const Language* found = DetectLanguage(d.fileName, d.firstLine);
  if (d.language == nullptr) {
    // The streamed part is evaluated only when the check fails, which is when found is not null,
    // so reading its name there is sound.
    EXPECT_EQ(found, nullptr) << found->name;
  } else {
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, d.language);
  }
}

// Rows are numbered by their place in the table, so a row inserted in the middle renumbers the
// tests after it.
INSTANTIATE_TEST_SUITE_P(Files, LanguageDetection, ::testing::ValuesIn(kDetections));

TEST(LanguageNames, NamesAndAliasesInAnyCase) {
  struct Named {
    const char* given;
    const char* language;
  };
  for (const Named& n : {Named{"C++", "c++"}, Named{"cpp", "c++"}, Named{"Python", "python"},
                         Named{"bash", "sh"}, Named{"js", "javascript"}, Named{"man", "roff"},
                         Named{"patch", "diff"}, Named{"yml", "yaml"}, Named{"cs", "c#"}}) {
    const Language* l = LanguageNamed(n.given);
    ASSERT_NE(l, nullptr) << n.given;
    EXPECT_EQ(l->name, n.language) << n.given;
  }
  EXPECT_EQ(LanguageNamed("cobol"), nullptr);
  EXPECT_EQ(LanguageNamed(""), nullptr);
}

// No two languages claim the same extension, name or alias: the one found
// would depend on the table's order.
TEST(LanguageNames, NothingClaimedTwice) {
  // Maps a word to the name of the language that claimed it first.
  std::map<std::string, std::string> owner;
  // Splits a list at single spaces and claims each word. For "cc cpp" the words start at 0 and 3,
  // and i ends at 7, past the size of 6. Two spaces in a row would claim an empty word.
  auto claim = [&](std::string_view words, const Language& l, bool fold) {
    std::size_t i = 0;
    while (i < words.size()) {
      std::size_t j = words.find(' ', i);
      if (j == std::string_view::npos) j = words.size();
      std::string w(words.substr(i, j - i));
      if (fold)
        for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // An existing entry is left as it was, so on a clash the iterator gives the earlier owner.
      // One language may repeat its own word.
      const auto [it, fresh] = owner.emplace(w, std::string(l.name));
      EXPECT_TRUE(fresh || it->second == l.name) << w << ": " << it->second << " and " << l.name;
      i = j + 1;
    }
  };
  for (const Language& l : Languages()) {
    claim(l.extensions, l, true);
    claim(l.fileNames, l, false);
  }
  // Extensions and names are looked up separately, so a word may serve one language as extension
  // and another as alias.
  owner.clear();
  for (const Language& l : Languages()) {
    claim(l.name, l, true);
    claim(l.aliases, l, true);
  }
}

// The shell completion and the manual page list the languages: the table's
// names, no more and no fewer.
std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const Language& l : Languages()) names.insert(std::string(l.name));
  return names;
}

std::string ReadSource(const char* file) {
  std::ifstream in(std::string(VELM_SOURCE_DIR) + "/" + file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LanguageNames, CompletionListsTheTable) {
  const std::string script = ReadSource("completion/velm.bash");
  const std::size_t at = script.find("HIGHLIGHT)");
  ASSERT_NE(at, std::string::npos);
  const std::size_t open = script.find('"', at);
  const std::size_t close = script.find('"', open + 1);
  ASSERT_NE(close, std::string::npos);
  std::istringstream words(script.substr(open + 1, close - open - 1));
  std::set<std::string> listed;
  for (std::string w; words >> w;)
    if (w != "Auto" && w != "Color" && w != "Mono") listed.insert(w);
  EXPECT_EQ(listed, TableNames());
}

TEST(LanguageNames, ManualPageListsTheTable) {
  const std::string page = ReadSource("docs/velm.1");
  // The list runs from the first name after "a language name" to "and
  // their usual aliases", one ".BR name ," (or ".RB ( name ,") a line.
  const std::size_t from = page.find("a language name that applies");
  const std::size_t to = page.find("and their usual aliases", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::istringstream lines(page.substr(from, to - from));
  std::set<std::string> listed;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(".BR ", 0) != 0 && line.rfind(".RB ", 0) != 0) continue;
    std::istringstream words(line.substr(4));
    for (std::string w; words >> w;) {
      if (w == "(" || w == "," || w == ")," || w == ")") continue;
      listed.insert(w);
      break;
    }
  }
  EXPECT_EQ(listed, TableNames());
}

}  // namespace
}  // namespace velm
