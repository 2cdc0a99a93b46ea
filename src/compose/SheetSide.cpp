#include "compose/SheetSide.h"

#include "compose/NumberFormat.h"
#include "runtime/RunContext.h"

namespace velm {

void StartSheet(RunContext& rc) {
  JobState& job = rc.job;
  ++job.sheetCounter;
  ++job.sheetsInRun;
  rc.placement.sheetStarted = true;
  LineBuilder line;
  // The label counts the run's sheets; the ordinal those of this document.
  line.Add("%%Page: VELM-").Int(job.sheetsInRun).Add(' ').Int(job.SheetsInDocument());
  rc.output.WriteLine(rc, line.View());
}

void EndSheet(RunContext& rc, bool closing) {
  CellPlacement& cell = rc.placement;
  cell.cellIndex = 0;
  cell.sheetStarted = false;
  bool manual = false;
  switch (rc.switches.Feed()) {
    case FeedKw::Manual:
      manual = true;
      break;
    case FeedKw::Both:
    case FeedKw::BothFile:
      manual = !cell.frontSide;
      break;
    default:
      break;
  }
  LineBuilder line;
  line.Add("statusdict /manualfeed ")
      .Add(manual ? "true" : "false")
      .Add(" put /#copies ")
      .Int(rc.switches.Value1(Sw::UCopies))
      .Add(" def");
  rc.output.WriteLine(rc, line.View());
  if (rc.job.psInput && !closing)
    rc.output.WriteLine(rc, "/showpage {VELM$showpage} def");
  else
    rc.output.WriteLine(rc, "VELM$showpage");
  if (!rc.derived.twoPassFeed) cell.frontSide = !cell.frontSide;
}

void AdvanceCell(RunContext& rc) {
  if (rc.placement.cellIndex >= rc.derived.cellsPerSheet - 1)
    EndSheet(rc, false);
  else
    ++rc.placement.cellIndex;
}

}  // namespace velm
