#include "compose/PageFit.h"

#include <algorithm>

#include "device/CellLayout.h"
#include "runtime/RunContext.h"

namespace velm {

PageFit FitPage(const PageBox& page, const FitRect& free, bool allowTurn) {
  PageFit fit;
  const double w = page.urx - page.llx;
  const double h = page.ury - page.lly;
  int rotate = ((page.rotate % 360) + 360) % 360;
  rotate -= rotate % 90;
  if (w <= 0 || h <= 0 || free.width <= 0 || free.height <= 0) {
    fit.scale = 0;
    for (double& m : fit.matrix) m = 0;
    fit.matrix[4] = free.x;
    fit.matrix[5] = free.y;
    fit.totalRotate = rotate;
    return fit;
  }
  const bool sideways = rotate % 180 != 0;
  const double shownW = sideways ? h : w;
  const double shownH = sideways ? w : h;
  const double upright = std::min(free.width / shownW, free.height / shownH);
  const double turned = std::min(free.width / shownH, free.height / shownW);
  // A turn must win clearly: a square page, or one as large either way,
  // stays as its document shows it.
  if (allowTurn && turned > upright * 1.0001) {
    fit.addedTurn = 90;
    rotate = (rotate + 270) % 360;
  }
  fit.totalRotate = rotate;
  fit.scale = fit.addedTurn ? turned : upright;
  const double s = fit.scale;

  // The box moved to the origin, turned clockwise by `rotate` into the
  // positive quadrant: x' = p*x + q*y + tx, y' = r*x + t*y + ty.
  double p = 1, q = 0, r = 0, t = 1, tx = 0, ty = 0;
  double outW = w, outH = h;
  switch (rotate) {
    case 90:  // (x, y) -> (y, w - x)
      p = 0, q = 1, r = -1, t = 0, tx = 0, ty = w;
      outW = h, outH = w;
      break;
    case 180:  // (x, y) -> (w - x, h - y)
      p = -1, q = 0, r = 0, t = -1, tx = w, ty = h;
      break;
    case 270:  // (x, y) -> (h - y, x)
      p = 0, q = -1, r = 1, t = 0, tx = h, ty = 0;
      outW = h, outH = w;
      break;
    default:
      break;
  }
  // Centred in the free rectangle.
  const double ox = free.x + (free.width - s * outW) / 2;
  const double oy = free.y + (free.height - s * outH) / 2;
  // Page point (X, Y): x = X - llx, y = Y - lly, then the turn, the scale
  // and the offset. In [a b c d e f] form: x'' = a*X + c*Y + e.
  fit.matrix[0] = s * p;
  fit.matrix[1] = s * r;
  fit.matrix[2] = s * q;
  fit.matrix[3] = s * t;
  fit.matrix[4] = ox + s * (tx - p * page.llx - q * page.lly);
  fit.matrix[5] = oy + s * (ty - r * page.llx - t * page.lly);
  return fit;
}

FitRect FreeRectOfCell(const RunContext& rc) {
  const SheetGeometry& pc = rc.geometry;
  const CellFrame f = FrameOfCell(rc);
  // As the cell's lines place it: the spreads and margins, then whole
  // scaled pages.
  double top = pc.paperHeight;
  if (rc.switches.On(Sw::VHeader)) top = BarOfHeader(rc.switches, rc.geometry).c;
  FitRect free;
  free.x = f.placeX + f.scaleX * f.shiftX;
  free.y = f.placeY + f.scaleY * f.shiftY;
  free.width = f.scaleX * pc.paperWidth;
  free.height = f.scaleY * std::max(top, 0.0);
  return free;
}

void OnSheet(const RunContext& rc, const double (&a)[6], double (&out)[6]) {
  const SheetGeometry& pc = rc.geometry;
  // The side's turn: "W 0 translate 90 rotate", or on a booklet's back
  // "0 H translate 270 rotate".
  double b[6] = {1, 0, 0, 1, 0, 0};
  switch (FrameOfCell(rc).turn) {
    case CellFrame::Turn::Quarter:
      b[0] = 0, b[1] = 1, b[2] = -1, b[3] = 0, b[4] = pc.paperWidth;
      break;
    case CellFrame::Turn::ThreeQuarters:
      b[0] = 0, b[1] = -1, b[2] = 1, b[3] = 0, b[5] = pc.paperHeight;
      break;
    case CellFrame::Turn::None:
      break;
  }
  // a, then b: a point goes through a first.
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
  out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
}

}  // namespace velm
