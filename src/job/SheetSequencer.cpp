#include "job/SheetSequencer.h"

#include <algorithm>

#include "compose/DocumentFrame.h"
#include "compose/HeaderMacros.h"
#include "compose/SheetSide.h"
#include "compose/VirtualPage.h"
#include "device/Device.h"
#include "job/ProgressLine.h"
#include "pdfinput/PdfPages.h"
#include "psinput/DocumentCopy.h"
#include "psinput/PageScanner.h"
#include "psinput/PageTableFinishing.h"
#include "runtime/RunContext.h"
#include "text/TextFormatter.h"

namespace velm {
namespace {

// The input's prologue, and the matrix it leaves in force, which every page
// gets in its cell.
void CopyInputPrologue(RunContext& rc) {
  ShowProgress(rc, ProgressEvent::CopyingPrologue, 0);
  WriteInputDocumentStart(rc);
  CopyDocumentPart(rc, rc.pages.documentStart, rc.pages.prologueEnd);
  WriteInputUserMatrix(rc);
}

void CopyInputTrailer(RunContext& rc) {
  ShowProgress(rc, ProgressEvent::CopyingTrailer, 0);
  CopyDocumentPart(rc, rc.pages.trailerStart, rc.pages.documentEnd);
  WriteInputDocumentEnd(rc);
}

// The operator reloads the printed sheets between the passes of a duplex
// job. Through a spooler nothing prints before its job is closed, so the
// document is split here: the part before is finished as a complete
// document (for PostScript input with the input's own trailer, which may
// close what its prologue opened) and handed over before the prompt; the
// part after begins as a complete document again, with the input's
// prologue for PostScript input, so that each job runs alone. A PDF ends
// with everything its pages use, and the next one writes again what its
// own pages use (see PdfPages::Place).
void ReloadBetweenPasses(RunContext& rc) {
  const bool split = rc.output.splitsAtReload();
  const bool copiesInput = rc.job.psInput && rc.device->TakesPostScript();
  if (split) {
    if (copiesInput) CopyInputTrailer(rc);
    EndPrintJob(rc);
  }
  ShowProgress(rc, ProgressEvent::ReloadPrompt, 0);
  if (split) {
    BeginPrintJob(rc);
    if (copiesInput) CopyInputPrologue(rc);
  }
}

// Page k of a PostScript document, or of the PDF document `pdf` whose
// pages are placed as they are.
void EmitPostScriptPage(RunContext& rc, int k, PdfPages* pdf) {
  StartVirtualPage(rc);
  ShowProgress(rc, ProgressEvent::PageStatus, 0);
  const PageSpan& span = rc.pages[k];
  if (pdf != nullptr) {
    // A page of a PDF document: its number is the span's start.
    if (span.start < span.end)
      pdf->Place(rc, static_cast<int>(span.start));
    else
      rc.device->PlaceForm(rc, PlacedForm{});
    FinishDocumentPage(rc);
    return;
  }
  if (span.start >= span.end) {
    rc.output.WriteLine(rc, "showpage %VELM - empty page");
  } else if (rc.pages.encapsulated) {
    rc.output.WriteLine(rc, "VELM$beginfigure");
    CopyDocumentPart(rc, span.start, span.end);
    rc.output.WriteLine(rc, "VELM$endfigure");
  } else {
    CopyDocumentPart(rc, span.start, span.end);
  }
  FinishDocumentPage(rc);
}

void EmitPage(RunContext& rc, int k, PdfPages* pdf) {
  rc.job.vpageCounter = k;
  if (rc.job.psInput)
    EmitPostScriptPage(rc, k, pdf);
  else
    TypesetText(rc, k);
}

// The passes of a two-pass feed, in the order the feed prints them, with
// the reload prompt between two passes.
enum class FeedPass { ReversedBacks, Fronts, Backs };

template <class EmitPass>
void RunFeedPasses(RunContext& rc, EmitPass emitPass) {
  CellPlacement& cell = rc.placement;
  const FeedKw feed = rc.switches.feed();
  if (feed == FeedKw::TwoPass || feed == FeedKw::ReverseBacks) {
    cell.frontSide = false;
    emitPass(FeedPass::ReversedBacks);
  }
  if (feed == FeedKw::TwoPass) ReloadBetweenPasses(rc);
  if (feed == FeedKw::TwoPass || feed == FeedKw::TwoPassFlat || feed == FeedKw::Fronts) {
    cell.frontSide = true;
    emitPass(FeedPass::Fronts);
  }
  if (feed == FeedKw::TwoPassFlat) ReloadBetweenPasses(rc);
  if (feed == FeedKw::TwoPassFlat || feed == FeedKw::Backs) {
    cell.frontSide = false;
    emitPass(FeedPass::Backs);
  }
}

// Booklets: two pages a side, paired for folding.
void SequenceBooklet(RunContext& rc, PdfPages* pdf) {
  const int n = rc.pages.count;
  if (!rc.derived.twoPassFeed) {
    for (int hi = n, lo = 1; hi > lo; --hi, ++lo) {
      EmitPage(rc, hi, pdf);
      EmitPage(rc, lo, pdf);
    }
    return;
  }
  rc.job.sheetTotal = n / 2;
  RunFeedPasses(rc, [&rc, n, pdf](FeedPass pass) {
    switch (pass) {
      case FeedPass::ReversedBacks:
        for (int lo = n / 2, hi = lo + 1; hi < n; hi += 2, lo -= 2) {
          EmitPage(rc, hi, pdf);
          EmitPage(rc, lo, pdf);
        }
        break;
      case FeedPass::Fronts:
        for (int hi = n, lo = 1; hi > lo; hi -= 2, lo += 2) {
          EmitPage(rc, hi, pdf);
          EmitPage(rc, lo, pdf);
        }
        break;
      case FeedPass::Backs:
        for (int hi = n - 1, lo = 2; hi > lo; hi -= 2, lo += 2) {
          EmitPage(rc, hi, pdf);
          EmitPage(rc, lo, pdf);
        }
        break;
    }
  });
}

void EmitSide(RunContext& rc, int side, PdfPages* pdf) {
  const int c = rc.derived.cellsPerSheet;
  for (int k = (side - 1) * c + 1; k <= side * c; ++k) {
    rc.job.sequencedSheetNumber = side;
    EmitPage(rc, k, pdf);
  }
}

// Two-pass duplex n-up: whole sides in pass order.
void SequenceTwoPass(RunContext& rc, PdfPages* pdf) {
  const int sides = rc.pages.count / rc.derived.cellsPerSheet;
  rc.job.sheetTotal = sides;
  RunFeedPasses(rc, [&rc, sides, pdf](FeedPass pass) {
    switch (pass) {
      case FeedPass::ReversedBacks:
        for (int s = sides; s > 0; s -= 2) EmitSide(rc, s, pdf);
        break;
      case FeedPass::Fronts:
        for (int s = 1; s < sides; s += 2) EmitSide(rc, s, pdf);
        break;
      case FeedPass::Backs:
        for (int s = 2; s <= sides; s += 2) EmitSide(rc, s, pdf);
        break;
    }
  });
}

void SequencePages(RunContext& rc, PdfPages* pdf = nullptr) {
  if (rc.switches.printsBooklet()) {
    SequenceBooklet(rc, pdf);
  } else if (rc.derived.twoPassFeed) {
    SequenceTwoPass(rc, pdf);
  } else if (!rc.job.psInput) {
    rc.job.vpageCounter = 0;
    TypesetText(rc, 0);
  } else {
    for (int k = 1; k <= rc.pages.count; ++k) EmitPage(rc, k, pdf);
  }
}

// The sides a layout prints `pages` virtual pages on (a booklet's sides
// hold two).
int32_t SidesFor(const RunContext& rc, int pages) {
  const int cells = rc.switches.printsBooklet() ? 2 : std::max(rc.derived.cellsPerSheet, 1);
  return static_cast<int32_t>((pages + cells - 1) / cells);
}

// Page totals in the headers are known in every layout: the pages of a
// file printed in one pass are counted first, and the sides of any layout
// that does not count them itself are worked out.
bool TotalsWanted(const RunContext& rc) {
  return rc.everydayText && HeadersShowTotals(rc.switches);
}

void CountTotalsAhead(RunContext& rc) {
  const int pages = CountPagesAhead(rc);
  const int from = std::max<int>(rc.switches.limitsPages() ? rc.switches.firstPage() : 1, 1);
  const int to = rc.switches.limitsPages() ? rc.switches.lastPage() : 0;
  const int last = to == 0 || to > pages ? pages : to;
  rc.job.vpageTotal = pages;  // the file's, as FinishTextTable counts them
  rc.job.sheetTotal = SidesFor(rc, std::max(last - from + 1, 0));
}

}  // namespace

void PrintTextFile(RunContext& rc) {
  CellPlacement& cell = rc.placement;
  rc.pages.count = 0;
  if (CountedLayout(rc) || rc.switches.onlyScans()) {
    CountTextPages(rc);
    if (rc.switches.onlyScans()) return;
    if (TotalsWanted(rc) && !rc.derived.twoPassFeed)
      rc.job.sheetTotal = SidesFor(rc, rc.pages.count);
  } else if (TotalsWanted(rc)) {
    CountTotalsAhead(rc);
  }
  if (CountedLayout(rc))
    cell.cellIndex = 0;
  else if (rc.switches.fillsSheets())
    cell.cellIndex = cell.cellIndex - 1;  // continue in the next free cell
  else
    cell.cellIndex = -1;  // start a new sheet
  SequencePages(rc);
  if (!rc.switches.fillsSheets() && cell.cellIndex != 0) {
    EndSheet(rc, true);
  }
}

void PrintPdfFile(RunContext& rc, const ContentsPage& contents) {
  PdfPages pages;
  pages.Open(rc);
  // One span a page, the page's number for its place in the file; only
  // the pages of a /Pages range.
  PageTable& table = rc.pages;
  table.count = 0;
  table.prologueEnd = table.trailerStart = table.documentStart = 1;
  table.documentEnd = 1;
  const bool range = rc.switches.limitsPages();
  for (int p = 1; p <= pages.PageCount(); ++p) {
    if (range && !rc.switches.InPagesRange(p)) continue;
    AddSpan(rc, p);
    table[table.count].end = p + 1;
  }
  table.trailerStart = pages.PageCount() + 1;
  table.filePages = pages.PageCount();
  // A PDF document's pages have no labels to find a contents page by; one
  // made of PostScript has the labels of the PostScript's pages, where its
  // pages are the same.
  const bool samePages = contents.pages == pages.PageCount();
  FinishPostScriptTable(rc, samePages ? contents.entry : 0);
  if (rc.switches.onlyScans()) return;
  if (TotalsWanted(rc) && !rc.derived.twoPassFeed) rc.job.sheetTotal = SidesFor(rc, rc.pages.count);
  CellPlacement& cell = rc.placement;
  if (CountedLayout(rc) || !rc.switches.fillsSheets()) {
    cell.cellIndex = 0;
  } else if (cell.cellIndex == rc.derived.cellsPerSheet) {
    EndSheet(rc, true);
  }
  SequencePages(rc, &pages);
  if (!rc.switches.fillsSheets() && cell.cellIndex != 0) EndSheet(rc, true);
}

void PrintPostScriptFile(RunContext& rc) {
  CellPlacement& cell = rc.placement;
  ScanPostScriptPages(rc);
  if (rc.switches.onlyScans()) return;
  if (TotalsWanted(rc) && !rc.derived.twoPassFeed) rc.job.sheetTotal = SidesFor(rc, rc.pages.count);
  CopyInputPrologue(rc);
  if (CountedLayout(rc) || !rc.switches.fillsSheets()) {
    cell.cellIndex = 0;
  } else if (cell.cellIndex == rc.derived.cellsPerSheet) {
    // The text file before filled the last cell and left the sheet open.
    EndSheet(rc, true);
  }
  SequencePages(rc);
  if (!rc.switches.fillsSheets() && cell.cellIndex != 0) {
    EndSheet(rc, true);
  }
  CopyInputTrailer(rc);
}

}  // namespace velm
