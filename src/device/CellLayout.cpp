/*
 * Turns the current cell's index into its place on the side, and the header settings into the
 * edges and gray of a bar. Both results are worked out afresh from the records passed in and left
 * unrounded; RoundedTo is what brings a value to the decimals of the written output.
 */
#include "device/CellLayout.h"

#include <cmath>

#include "runtime/RunContext.h"

namespace velm {
namespace {

// The header bar sits this many line heights below the top margin.
constexpr double kBarDrop = 1.22;

}  // namespace

// Halves go away from zero: to one decimal, 0.25 gives 0.3 and -0.25 gives -0.3.
double RoundedTo(double v, int decimals) {
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  const double f = decimals >= 0 && decimals <= 4 ? kScale[decimals] : std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

CellFrame FrameOfCell(const RunContext& rc) {
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  const CellPlacement& cell = rc.placement;
  const int cols = rc.derived.gridColumns;
  const int rows = rc.derived.gridRows;
  int column, row;
  if (t.fillsAcross()) {
    column = cell.cellIndex % cols;
    row = cell.cellIndex / cols;
  } else {
    row = cell.cellIndex % rows;
    column = cell.cellIndex / rows;
  }
  // In a 2 by 2 grid filled across, index 1 is column 1, row 0, which becomes row 1, the upper
  // one.
  row = rows - row - 1;  // rows are counted from the bottom
  if (t.printsBooklet() && !cell.frontSide) column = cols - column - 1;

  CellFrame f;
  if (pc.landscape)  // a booklet back: half a turn against the front
    f.turn = cell.frontSide || !t.printsBooklet() ? CellFrame::Turn::Quarter
                                                  : CellFrame::Turn::ThreeQuarters;
  f.placeX = column * pc.spreadX + t.sheetMarginX();
  f.placeY = row * pc.spreadY + t.sheetMarginY();
  f.scaleX = pc.cellScaleX;
  f.scaleY = pc.cellScaleY;
  f.shiftX = column * pc.paperWidth;
  f.shiftY = row * pc.paperHeight;
  return f;
}

HeaderBar BarOfHeader(const SwitchTable& t, const SheetGeometry& pc) {
  const int g1 = t.headerBarGray();
  const int g2 = t.headerTextGray();
  HeaderBar bar;
  bar.underline = g1 == g2;
  bar.a = t.pageMarginX() * pc.textScaleX;
  bar.b = pc.paperWidth - bar.a;
  bar.c = pc.paperHeight - (t.pageMarginY() + kBarDrop * pc.lineHeight) * pc.textScaleY;
  bar.d = bar.c + pc.lineHeight + 2;
  if (!bar.underline) {
    // A filled bar reaches one unit past the underline's ends on both sides.
    bar.a -= 1;
    bar.b += 1;
  }
  bar.gray = g1 / 100.0;
  return bar;
}

}  // namespace velm
