#include "psinput/PageTableFinishing.h"

#include <algorithm>
#include <string_view>

#include "runtime/FatalError.h"
#include "runtime/PageTable.h"
#include "runtime/RunContext.h"
#include "runtime/StringHelpers.h"

namespace velm {
namespace {

// Booklets and two-pass feeds print both sides of every sheet: the table
// is filled with empty pages up to a multiple of two sides.
void FillToWholeSheets(RunContext& rc, Pos emptyAt) {
  const int cells = rc.derived.cellsPerSheet > 0 ? rc.derived.cellsPerSheet : 1;
  while (rc.pages.count % (2 * cells) != 0) AddSpan(rc, emptyAt);
}

// Once applied to a file, the range no longer holds: later files are
// printed whole.
void ReleasePages(RunContext& rc) {
  rc.switches.firstPage(1);
  rc.switches.lastPage(0);
  rc.switches.limitsPages(false);
}

// Moves the contents page (entry t) and every page after it to place d.
void MoveContents(RunContext& rc, int t) {
  PageTable& table = rc.pages;
  if (t < 1 || t > table.count) return;  // the matched page became the trailer
  int d = rc.switches.contentsTargetPage();
  if (d < 1) d = 1;
  if (d > t) return;  // a place behind the contents page moves nothing
  int n = table.count - t + 1;
  if (n % 2 != 0) {
    // The block is printed on whole sides: an empty page completes it.
    AddSpan(rc, table.trailerStart);
    ++n;
  }
  if (table.count + n > rc.platform.PageTableCapacity())
    FatalError(rc, "Too many pages; cannot move TOC");
  std::rotate(table.spans.begin() + d, table.spans.begin() + t,
              table.spans.begin() + table.count + 1);
}

}  // namespace

ContentsMatch PrepareContentsMatch(const SwitchTable& sw) {
  ContentsMatch m;
  m.label.assign(sw.contentsLabel());
  if (!(sw.findsContentsByLabel() && sw.printsBooklet())) return m;
  m.label = TrimTrailing(TrimLeading(m.label));
  UpcaseInPlace(m.label);
  m.bySubstring =
      std::any_of(m.label.begin(), m.label.end(), [](char c) { return c < '0' || c > '9'; });
  return m;
}

void MatchContentsLabel(ContentsMatch& m, std::string_view label, int page) {
  if (m.bySubstring) {
    if (m.index == 0 && label.find(m.label) != std::string_view::npos) m.index = page;
  } else if (label == m.label) {
    m.index = page;  // the last equal label wins
  }
}

void FinishPostScriptTable(RunContext& rc, int contentsPage) {
  JobState& job = rc.job;
  const SwitchTable& sw = rc.switches;
  if (sw.printsBooklet() && sw.movesContents() && contentsPage != 0) MoveContents(rc, contentsPage);
  if (CountedLayout(rc)) FillToWholeSheets(rc, rc.pages.trailerStart);
  const int from = sw.firstPage();
  const int to = sw.lastPage();
  job.vpageTotal = to != 0 ? to : rc.pages.count + from - 1;
  // The host's total is the file's pages, as a reader of "2 of 4" expects,
  // not the end of the range.
  if (rc.everydayText && rc.pages.filePages > 0) job.vpageTotal = rc.pages.filePages;
  job.vpageOffset = from - 1;
  ReleasePages(rc);
}

void FinishTextTable(RunContext& rc) {
  JobState& job = rc.job;
  PageTable& table = rc.pages;
  const SwitchTable& sw = rc.switches;
  const int from = sw.firstPage();
  const int to = sw.lastPage();
  if (sw.limitsPages()) {
    job.vpageTotal = to != 0 && !rc.everydayText ? to : table.count;
    const int first = from < 1 ? 1 : from;
    const int last = (to == 0 || to > table.count) ? table.count : to;
    const int kept = last >= first ? last - first + 1 : 0;
    if (kept > 0 && first > 1)
      std::copy(table.spans.begin() + first, table.spans.begin() + last + 1,
                table.spans.begin() + 1);
    table.count = kept;
  }
  job.vpageOffset = from - 1;
  ReleasePages(rc);
  FillToWholeSheets(rc, rc.input.position());
}

}  // namespace velm
