#include "compose/VirtualPage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compose/CompositionState.h"
#include "compose/DocumentFrame.h"
#include "compose/HeaderMacros.h"
#include "compose/PageFit.h"
#include "compose/SheetSide.h"
#include "device/Device.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

void WritePhysicalHeader(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  WriteFontSelection(rc, t.headerFont(), kPHeaderFontSize);
  rc.device->BeginSheetHeader(rc);
  WriteMoveTo(rc, t.sheetMarginX() - 4, rc.geometry.pheaderBaseline);
  PrintHeaderLine(rc, t.sheetHeaderTemplate(), rc.geometry.pheaderWidth);
  rc.device->EndSheetHeader(rc);
}

// Decides whether the page is printed. False when the /Pages range has
// been passed: the caller then stops, and the call writes nothing.
bool SelectPage(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  JobState& job = rc.job;
  if (!t.limitsPages()) {
    job.pageSelected = true;
    return true;
  }
  job.pageSelected = t.InPagesRange(job.vpageCounter);
  if (job.pageSelected) {
    job.pagesStarted = true;
  } else if (job.pagesStarted) {
    --job.vpageCounter;
    return false;
  }
  return true;
}

// A document's page in its cell: one scale, centred in the free part,
// turned when that makes it larger; a page that names no size of its own
// has the sheet's paper. Written after velm's own drawing, so that the page
// starts in the state its document's set-up left.
void WriteDocumentPagePlacement(RunContext& rc) {
  const SheetGeometry& pc = rc.geometry;
  PageBox box = rc.pages.BoxOf(rc.job.vpageCounter);
  if (!box.HasArea()) {
    box.llx = box.lly = 0;
    box.urx = pc.paperWidth;
    box.ury = pc.paperHeight;
  }
  const PageFit fit = FitPage(box, FreeRectOfCell(rc));
  double matrix[6];
  OnSheet(rc, fit.matrix, matrix);
  WriteCellMatrix(rc, matrix, box);
}

}  // namespace

void StartVirtualPage(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  JobState& job = rc.job;
  const SheetGeometry& pc = rc.geometry;
  CellPlacement& cell = rc.placement;

  if (!job.psInput && !job.sequencedText) ++job.vpageCounter;
  if (!SelectPage(rc)) return;
  const bool selected = job.pageSelected;

  if (!job.psInput && selected && !job.sequencedText) AdvanceCell(rc);

  if (!selected) {
    // Nothing is written, but the formatter runs through the page silently.
    cell.penY = pc.textTop;
    return;
  }

  if (cell.cellIndex == 0 || !cell.sheetStarted) StartSheet(rc);
  Device& device = *rc.device;
  device.ResetState(rc);
  // The new page starts in the plain style.
  rc.composition->shownStyle = TextStyle{};
  // velm's drawing around a document's page leaves the page's state alone.
  if (job.psInput) device.SaveState(rc);
  if (cell.cellIndex == 0 && t.printsSheetHeader()) WritePhysicalHeader(rc);
  device.EnterCell(rc);

  const bool vheader = t.printsPageHeader();
  device.BeginPageSetup(rc, job.psInput ? kPostScriptPage : kTextPage);
  if (vheader) PrintHeaderLine(rc, t.pageHeaderTemplate(), t.charactersPerLine());
  if (!job.psInput) {
    device.BeginTextBody(rc);
    cell.penY = pc.textTop;
    return;
  }

  if (vheader) device.EndPlacedHeader(rc);
  device.RestoreState(rc);
  // A PDF page is placed by the device that reads it, into the same free
  // part of the cell.
  if (device.TakesPostScript()) {
    WriteDocumentPagePlacement(rc);
    const bool vp2 = job.inputKind == InputKind::VP2;
    if (vp2) rc.output.WriteLine(rc, "grestore %VELM:pop VP's stored graphics state");
    WritePageEntry(rc);
    if (vp2) rc.output.WriteLine(rc, "gsave %VELM:push a new graphics state for VP");
  }
  // The last cell of a sheet: the page's own showpage prints the sheet, so
  // the side ends before the page is copied. A page the device places is
  // placed into this cell first (FinishDocumentPage).
  if (device.TakesPostScript()) AdvanceCell(rc);
  // No current point: a page starts with an empty path, as on a sheet of
  // its own.
  cell.penY = pc.textTop;
}

void FinishDocumentPage(RunContext& rc) {
  if (rc.job.pageSelected && !rc.device->TakesPostScript()) AdvanceCell(rc);
}

void WriteFontSelection(RunContext& rc, std::string_view name, double size) {
  if (rc.job.pageSelected) rc.device->SelectFont(rc, name, size);
}

void WriteMoveTo(RunContext& rc, double x, double y) {
  if (rc.job.pageSelected) rc.device->MoveTo(rc, x, y);
}

}  // namespace velm
