#include "compose/SheetGeometry.h"

#include <cmath>
#include <string>

#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The body font is selected at 12 points; one character is then this wide.
constexpr double kCharAdvance = 7.2;
// Lines per virtual page at which the text is set at its natural height.
constexpr double kNaturalLines = 66;
constexpr double kPHeaderWidthFactor = 1.7;
// Share of both vertical sheet margins above the physical header baseline.
constexpr double kPHeaderDrop = 0.333;
// The default spread: 32 points on a Letter sheet, scaled to the paper.
constexpr double kRefWidth = 612;
constexpr double kRefHeight = 792;
constexpr double kDefaultSpread = 32;

struct PaperSize {
  double width;
  double height;
};

constexpr PaperSize kPapers[] = {
    {612, 792},             // LETTER
    {612, 1008},            // LEGAL
    {792, 1224},            // DOUBLE
    {396, 612},             // HALF
    {595.2744, 841.88808},  // A4
    {498.89664, 708.66},    // B5
};

PaperSize PaperOf(const SwitchTable& t) {
  const auto k = static_cast<std::size_t>(t.paper());
  return k < std::size(kPapers) ? kPapers[k] : kPapers[0];
}

// Everything the geometry derives, with the divisors that must stay
// positive, so that the check and the computation cannot disagree.
struct Geometry {
  SheetGeometry fields;
  double pitch = 0;  // provisional line pitch, virtual-page units
  double scaleXDivisor = 0;
  double scaleYNumerator = 0;
  double scaleYDivisor = 0;
  double sheetInnerWidth = 0;  // sheet width inside the left and right margins
  double sheetInnerHeight = 0;
  double cellWidth = 0;
  double cellHeight = 0;
};

Geometry Derive(const RunContext& rc) {
  const SwitchTable& t = rc.switches;
  const int cols = rc.derived.gridColumns;
  const int rows = rc.derived.gridRows;
  const double columns = t.charactersPerLine();
  const double lines = t.linesPerPage();
  const double vm1 = t.pageMarginX();
  const double vm2 = t.pageMarginY();
  const double pm1 = t.sheetMarginX();
  const double pm2 = t.sheetMarginY();
  const bool vheader = t.printsPageHeader();

  Geometry g;
  SheetGeometry& f = g.fields;
  switch (t.orientation()) {
    case OrientKw::Portrait:
      f.landscape = false;
      break;
    case OrientKw::Landscape:
      f.landscape = true;
      break;
    default:
      f.landscape = cols > rows;
      break;
  }
  const PaperSize paper = PaperOf(t);
  const double w = paper.width;
  const double h = paper.height;
  f.paperWidth = w;
  f.paperHeight = h;

  const double linesToFit = lines + (vheader ? kVHeaderLines : 0);
  f.charWidth = (w - 2 * vm1 - 1) / columns;
  g.pitch = (h - 2 * vm2 - 1) / linesToFit;
  f.textLeft = vm1;
  g.scaleXDivisor = kCharAdvance * columns + 2 * vm1;
  f.textScaleX = w / g.scaleXDivisor;
  g.scaleYNumerator = kNaturalLines * g.pitch + 2 * vm2;
  g.scaleYDivisor = lines * g.pitch + 2 * vm2;
  f.textScaleY = g.scaleYNumerator / g.scaleYDivisor;
  f.lineHeight = g.pitch / f.textScaleY;
  f.textTop = (h - vm2) / f.textScaleY - f.lineHeight;
  f.textBottom = vm2 / f.textScaleY - 1;
  if (vheader) f.textTop -= kVHeaderLines * f.lineHeight;

  if (t.setsSpread()) {
    f.spreadX = t.cellGapX();
    f.spreadY = t.cellGapY();
  } else {
    f.spreadX = (kRefWidth / w) * kDefaultSpread / cols;
    f.spreadY = (kRefHeight / h) * kDefaultSpread / rows;
  }

  const double sheetWidth = f.landscape ? h : w;
  const double sheetHeight = f.landscape ? w : h;
  f.pheaderBaseline = sheetHeight - kPHeaderDrop * (2 * pm2);
  g.sheetInnerWidth = sheetWidth - 2 * pm1;
  g.sheetInnerHeight = sheetHeight - 2 * pm2;
  // Halves away from zero.
  f.pheaderWidth =
      static_cast<int>(std::lround(g.sheetInnerWidth * kPHeaderWidthFactor / kPHeaderFontSize));
  g.cellWidth = (g.sheetInnerWidth - (cols - 1) * f.spreadX) / cols;
  g.cellHeight = (g.sheetInnerHeight - (rows - 1) * f.spreadY) / rows;
  f.cellScaleX = g.cellWidth / w;
  f.cellScaleY = g.cellHeight / h;
  return g;
}

[[noreturn]] void Refuse(RunContext& rc, Sw s) {
  FatalError(rc, "Invalid value on /" + std::string(rc.switches.Name(static_cast<std::size_t>(s))));
}

}  // namespace

void ComputeSheetGeometry(RunContext& rc) { rc.geometry = Derive(rc).fields; }

void ValidateLayoutValues(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  if (t.charactersPerLine() < 1) Refuse(rc, Sw::Columns);
  if (t.linesPerPage() < 1) Refuse(rc, Sw::Lines);
  if (t.tabStopDistance() < 1) Refuse(rc, Sw::TabSize);
  if (rc.derived.gridColumns < 1 || rc.derived.gridRows < 1) Refuse(rc, Sw::Npages);

  const Geometry g = Derive(rc);
  const SheetGeometry& f = g.fields;
  // With /COlumns and /Lines at least 1, only the virtual-page margins can
  // leave the text without room.
  if (!(f.charWidth > 0) || !(g.pitch > 0) || !(g.scaleXDivisor > 0) || !(g.scaleYDivisor > 0) ||
      !(g.scaleYNumerator > 0))
    Refuse(rc, Sw::VMargins);
  // A cell without room: the spread is to blame only when the user set it
  // and the margins alone would leave room.
  if (!(g.cellWidth > 0))
    Refuse(rc, t.setsSpread() && g.sheetInnerWidth > 0 ? Sw::Spread : Sw::PMargins);
  if (!(g.cellHeight > 0))
    Refuse(rc, t.setsSpread() && g.sheetInnerHeight > 0 ? Sw::Spread : Sw::PMargins);
}

}  // namespace velm
