#include "runtime/PageTable.h"

#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {

void AddSpan(RunContext& rc, Pos p) {
  PageTable& t = rc.pages;
  if (t.count >= rc.platform.PageTableCapacity()) FatalError(rc, "Too many pages");
  ++t.count;
  PageSpan span;
  span.start = span.end = p;
  span.firstLine = rc.job.lineNumber;
  // Entry 0 is made with the first page, not with the table: a run context
  // is made without allocating, before a failed allocation can be reported.
  if (t.spans.empty()) t.spans.emplace_back();
  if (static_cast<std::size_t>(t.count) < t.spans.size())
    t[t.count] = span;
  else
    t.spans.push_back(span);
}

void CloseLastSpan(RunContext& rc, Pos p) {
  PageTable& t = rc.pages;
  if (t.count == 0) {
    if (t.prologueEnd == 0) t.prologueEnd = p;
    return;
  }
  PageSpan& last = t[t.count];
  if (last.end == last.start) last.end = p;
}

}  // namespace velm
