#include "runtime/PageTable.h"

#include "runtime/RunContext.h"
#include "runtime/FatalError.h"

namespace velm {

void AddSpan(RunContext& rc, Pos p) {
  PageTable& t = rc.pages;
  if (t.count >= PageTable::kMaxPages) FatalError(rc, "Too many pages");
  ++t.count;
  t[t.count] = PageSpan{p, p, rc.job.lineNumber};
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
