/*
 * Works out where the current cell and its header bar stand, reading the run's switches, geometry
 * and placement and changing none of them.
 */
#include "device/CellLayout.h"

#include <cmath>

#include "runtime/RunContext.h"

namespace velm {
namespace {

// The header bar sits this many line heights below the top margin.
constexpr double kBarDrop = 1.22;

}  // namespace

double RoundedTo(double v, int decimals) {
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  // Scales for 0 to 4 decimals come from the table, others from std::pow; halves round away from
  // zero, so 2.5 at 0 decimals gives 3.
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
  // With 3 columns and 2 rows, index 1 is column 1, row 0 going across, but column 0, row 1 going
  // down.
  if (t.On(Sw::Across)) {
    column = cell.cellIndex % cols;
    row = cell.cellIndex / cols;
  } else {
    row = cell.cellIndex % rows;
    column = cell.cellIndex / rows;
  }
  row = rows - row - 1;  // rows are counted from the bottom
  // A booklet's back side mirrors the columns: of two, the first cell lands in column 1.
  if (t.On(Sw::Booklet) && !cell.frontSide) column = cols - column - 1;

  CellFrame f;
  if (pc.landscape)  // a booklet back: half a turn against the front
    f.turn = cell.frontSide || !t.On(Sw::Booklet) ? CellFrame::Turn::Quarter
                                                  : CellFrame::Turn::ThreeQuarters;
  f.placeX = column * pc.spreadX + t.Value1(Sw::PMargins);
  f.placeY = row * pc.spreadY + t.Value2(Sw::PMargins);
  f.scaleX = pc.cellScaleX;
  f.scaleY = pc.cellScaleY;
  f.shiftX = column * pc.paperWidth;
  f.shiftY = row * pc.paperHeight;
  return f;
}

HeaderBar BarOfHeader(const SwitchTable& t, const SheetGeometry& pc) {
  const int g1 = t.Value1(Sw::VHGray);
  const int g2 = t.Value2(Sw::VHGray);
  HeaderBar bar;
  // Text would vanish on a filled bar of its own gray, so equal values select the line.
  bar.underline = g1 == g2;
  bar.a = t.Value1(Sw::VMargins) * pc.textScaleX;
  bar.b = pc.paperWidth - bar.a;
  bar.c = pc.paperHeight - (t.Value2(Sw::VMargins) + kBarDrop * pc.lineHeight) * pc.textScaleY;
  bar.d = bar.c + pc.lineHeight + 2;
  if (!bar.underline) {
    bar.a -= 1;
    bar.b += 1;
  }
  bar.gray = g1 / 100.0;
  return bar;
}

}  // namespace velm
