// Where the current cell and its decoration stand, in numbers both output
// devices draw from: the same sheet in PostScript and in PDF.
#pragma once

namespace velm {

struct RunContext;
struct SheetGeometry;
class SwitchTable;

// The side's turn and the cell's place: the cell's space is the paper's
// (paperWidth by paperHeight), shifted by `shift`, scaled, then moved to
// its place on the side.
struct CellFrame {
  enum class Turn { None, Quarter, ThreeQuarters };
  Turn turn = Turn::None;
  double placeX = 0, placeY = 0;  // translate (written to a tenth)
  double scaleX = 1, scaleY = 1;  // scale (written to four decimals)
  double shiftX = 0, shiftY = 0;  // translate after the scale (to a tenth)
};
CellFrame FrameOfCell(const RunContext& rc);

// The virtual header's bar, in text-scaled cell units: a line from (a, c)
// to (b, c) when bar and text share their gray, otherwise a filled
// rectangle up to d in the bar's gray.
struct HeaderBar {
  bool underline = false;
  double a = 0, b = 0, c = 0, d = 0;
  double gray = 0;
};
HeaderBar BarOfHeader(const SwitchTable& t, const SheetGeometry& pc);

// The drop shadow's offset, in cell units.
constexpr int kShadowOffset = 10;

// Rounds as the PostScript output writes the number, so that both formats
// draw the same sheet.
double RoundedTo(double v, int decimals);

}  // namespace velm
