// How a document's page (PostScript or PDF) is placed into the free part of
// its cell: one scale for both directions, centred, turned a quarter when
// that makes it larger. The result is a matrix from the page's own space to
// the cell's, which either output format applies as it is.
#pragma once

#include "runtime/PageBox.h"

namespace velm {

// A rectangle in the cell's space.
struct FitRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct PageFit {
  // [a b c d e f], as PostScript's concat and PDF's cm take it.
  double matrix[6] = {1, 0, 0, 1, 0, 0};
  double scale = 1;
  // The quarter turn added to fit the cell (0 or 90, counter-clockwise).
  int addedTurn = 0;
  // The page's total turn, clockwise, 0/90/180/270.
  int totalRotate = 0;
};

// `allowTurn` lets a page whose orientation differs from its free space be
// turned when that makes it larger. A page box without area maps to the
// identity scaled to nothing (scale 0), never to a division by zero.
PageFit FitPage(const PageBox& page, const FitRect& free, bool allowTurn = true);

struct RunContext;

// The part of the current cell (rc.placement) a document's page may take,
// in the space of the side turned for a landscape sheet: the whole cell,
// below the band of the virtual header when there is one (the header's
// underline or bar is the band's lower edge).
FitRect FreeRectOfCell(const RunContext& rc);

// A matrix from a page's space into the turned side's (FitPage's result
// for FreeRectOfCell) made one into the paper's space, as the side is
// turned on a landscape sheet.
void OnSheet(const RunContext& rc, const double (&inTurnedSide)[6], double (&onPaper)[6]);

}  // namespace velm
