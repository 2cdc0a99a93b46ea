// Byte ranges of the current input file, one per page, with the end of the
// prologue and the start of the trailer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/InputReader.h"
#include "runtime/PageBox.h"
#include "runtime/TextStyle.h"

namespace velm {

struct RunContext;

struct PageSpan {
  Pos start = 0;
  Pos end = 0;  // exclusive; end <= start is an empty page
  int64_t firstLine = 0;
  // Text: the page begins with the rest of a line wrapped at the end of the
  // page before, at the character `start` names.
  bool continuesLine = false;
  // PostScript: the page's size and turn, an index into PageTable::boxes
  // (0: the document's own).
  int32_t box = 0;
  // Text: how the text at `start` looks (colour escapes before it).
  TextStyle style{};
  // Highlighting: where the lexing of the page's first line begins and what
  // the lexer carries into it, as the highlighter keeps it.
  std::array<uint8_t, 48> lexStart{};
};

struct PageTable {
  // Numbered from 1, as the table's users count them; entry 0 is unused.
  // Grows as pages are added, up to the platform's page-table capacity;
  // kept between files, so that its memory is taken once.
  std::vector<PageSpan> spans;
  int count = 0;
  Pos prologueEnd = 0;
  Pos trailerStart = 0;
  // The PostScript of the file: after a preamble of printer commands (bytes
  // 4, a printer job language header) and before a closing one. Positions
  // as the reader counts them; documentEnd is exclusive.
  Pos documentStart = 1;
  Pos documentEnd = 0;
  // Lines end with a carriage return alone (an old Macintosh file).
  bool crLineEnds = false;
  // The file has sections of counted data (%%BeginBinary, %%BeginData),
  // whose bytes are copied exactly as they are.
  bool countedData = false;
  // The scan read every byte of the document and none was a 4 (which a
  // copy leaves out): its parts can be copied as they are.
  bool noByte4 = false;
  // The document is one velm made: its own names are shifted a level when
  // it is copied, so that they do not meet those of the document around it.
  bool velmNames = false;
  // The pages' sizes and turns, each kept once; entry 0 is the document's,
  // which a page without its own takes.
  std::vector<PageBox> boxes;
  // The file is one encapsulated figure: its page need not end with a
  // showpage, and one it has must not print the sheet early.
  bool encapsulated = false;
  // The pages of the file, those outside a /Pages range included (a scan
  // of PostScript, a PDF's page count): the host's page totals count them.
  int filePages = 0;

  PageSpan& operator[](int k) { return spans[k]; }
  const PageSpan& operator[](int k) const { return spans[k]; }
  // The size and turn page k is placed with.
  const PageBox& BoxOf(int k) const {
    if (k < 0) k = 0;
    static const PageBox kUnscanned;
    const auto at = static_cast<std::size_t>(k);
    const std::size_t i = at < spans.size() ? static_cast<std::size_t>(spans[at].box) : 0;
    if (i < boxes.size()) return boxes[i];
    return boxes.empty() ? kUnscanned : boxes[0];
  }
};

// Adds a page starting (and, while open, ending) at p; "Too many pages"
// beyond the platform's page-table capacity.
void AddSpan(RunContext& rc, Pos p);
// Ends the open last page at p, or marks the end of the prologue while the
// table is empty.
void CloseLastSpan(RunContext& rc, Pos p);

}  // namespace velm
