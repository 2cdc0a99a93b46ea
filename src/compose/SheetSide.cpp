#include "compose/SheetSide.h"

#include "device/Device.h"
#include "runtime/RunContext.h"

namespace velm {

void StartSheet(RunContext& rc) {
  JobState& job = rc.job;
  ++job.sheetCounter;
  ++job.sheetsInRun;
  rc.placement.sheetStarted = true;
  rc.device->BeginSide(rc);
}

void EndSheet(RunContext& rc, bool closing) {
  CellPlacement& cell = rc.placement;
  cell.cellIndex = 0;
  cell.sheetStarted = false;
  bool manual = false;
  switch (rc.switches.feed()) {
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
  SideEnd end;
  end.manualFeed = manual;
  end.copies = rc.switches.sheetCopies();
  // Only a page copied as PostScript prints its side; a placed page is
  // already in the side when it ends.
  end.printedByNextPage = rc.job.psInput && !closing && rc.device->TakesPostScript();
  rc.device->EndSide(rc, end);
  if (!rc.derived.twoPassFeed) cell.frontSide = !cell.frontSide;
}

void AdvanceCell(RunContext& rc) {
  // Cells count from 0: with 4 per sheet, index 3 ends the side.
  if (rc.placement.cellIndex >= rc.derived.cellsPerSheet - 1)
    EndSheet(rc, false);
  else
    ++rc.placement.cellIndex;
}

}  // namespace velm
