// Byte ranges of the current input file, one per page, with the end of the
// prologue and the start of the trailer.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/InputReader.h"

namespace velm {

struct RunContext;

struct PageSpan {
  Pos start = 0;
  Pos end = 0;        // exclusive; end <= start is an empty page
  int64_t firstLine = 0;
  // Text: the page begins with the rest of a line wrapped at the end of the
  // page before, at the character `start` names.
  bool continuesLine = false;
};

struct PageTable {
  static constexpr int kMaxPages = 1024;
  // Numbered from 1, as the table's users count them; entry 0 is unused.
  std::array<PageSpan, kMaxPages + 1> spans{};
  int count = 0;
  Pos prologueEnd = 0;
  Pos trailerStart = 0;

  PageSpan& operator[](int k) { return spans[k]; }
  const PageSpan& operator[](int k) const { return spans[k]; }
};

// Adds a page starting (and, while open, ending) at p; "Too many pages"
// beyond the 1024th.
void AddSpan(RunContext& rc, Pos p);
// Ends the open last page at p, or marks the end of the prologue while the
// table is empty.
void CloseLastSpan(RunContext& rc, Pos p);

// Contents-page match state of one PostScript scan.
struct ContentsMatch {
  std::string label;
  bool bySubstring = false;
  int index = 0;
};

}  // namespace velm
