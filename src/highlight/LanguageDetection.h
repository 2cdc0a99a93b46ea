// Which language a source file is written in: from its name, else from its
// first line.
#pragma once

#include <string_view>

#include "highlight/Language.h"

namespace velm {

// By the file's name (a path: its last component): a well-known whole name
// (Makefile, CMakeLists.txt, Dockerfile), else the extension (any case; a
// trailing ".in" of a template is looked through). Else by the first line:
// a "#!" interpreter (through env), an Emacs mode line (-*- mode: x -*-,
// -*- x -*-), a Vim mode line (vim: ft=x, syntax=x), "<?xml", "<!DOCTYPE
// html", "<?php", a patch's "diff " or a man page's ".TH". Null: unknown.
const Language* DetectLanguage(std::string_view fileName, std::string_view firstLine);

// By the name alone, and by the first line alone.
const Language* LanguageOfFileName(std::string_view fileName);
const Language* LanguageOfFirstLine(std::string_view firstLine);

}  // namespace velm
