/*
 * Pins down the numbers of the sheet layout and the refusal of settings that leave no room. Layout
 * sets switches and grid by hand, then either computes the geometry or runs the validation alone,
 * so most cases need no whole program run. The grid, paper and margins determine the orientation,
 * the cell scales and the text pitch. The last test goes through a complete run to show that a bad
 * value stops it before the printer gets a byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "compose/SheetGeometry.h"
#include "job/JobDriver.h"
#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/JobContext.h"
#include "support/SimRun.h"

namespace velm {
using test::JobContext;
namespace {

// The settings of a run, set directly, with the geometry computed from them.
struct Layout {
  // Declaration order matters: rc is built on dos, and t and pc are references into rc, so each
  // needs the ones above it to exist first.
  SimulatedDos dos;
  JobContext rc{dos};
  SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;

  Layout(int cols, int rows) {
    t.WireKeywordLists();
    Grid(cols, rows);
  }
  void Grid(int cols, int rows) {
    rc.derived.gridColumns = cols;
    rc.derived.gridRows = rows;
    rc.derived.cellsPerSheet = cols * rows;
  }
  void Compute() { ComputeSheetGeometry(rc); }
  // The message ValidateLayoutValues ended the run with, or "" when it passed.
  std::string Refusal() {
    // The transcript grows for the life of dos, so its length is noted first and only text added
    // by this validation is searched for the message.
    std::size_t before = dos.Transcript().size();
    try {
      ValidateLayoutValues(rc);
    } catch (const RunEnded&) {
      return test::FatalMessageSince(dos, before);
    }
    return "";
  }
};

// The values can be checked by hand. Character width: (612 - 2 * 16 - 1) / 80 = 7.2375. Line
// pitch: (792 - 2 * 10 - 1) / 67.5 = 11.422, the header taking one and a half lines beside the 66.
// First baseline: 792 - 10 - 2.5 * 11.422 = 753.444. Cell width: (612 - 2 * 46 - 16) / 2 = 252;
// cell height: (792 - 2 * 46 - 16) / 2 = 342.
TEST(SheetGeometry, LetterFourUpWorkedExample) {
  Layout l(2, 2);  // the built-in defaults: Letter, /Lines 66, /COlumns 80, margins 16:10, 46:46
  l.Compute();
  const SheetGeometry& pc = l.pc;
  EXPECT_FALSE(pc.landscape);
  EXPECT_EQ(pc.paperWidth, 612);
  EXPECT_EQ(pc.paperHeight, 792);
  EXPECT_DOUBLE_EQ(pc.charWidth, 7.2375);
  EXPECT_NEAR(pc.lineHeight, 11.42222, 1e-5);
  EXPECT_EQ(pc.textLeft, 16);
  EXPECT_NEAR(pc.textScaleX, 1.006579, 1e-6);
  EXPECT_DOUBLE_EQ(pc.textScaleY, 1.0);
  EXPECT_NEAR(pc.textTop, 753.44444, 1e-5);
  EXPECT_DOUBLE_EQ(pc.textBottom, 9);
  EXPECT_DOUBLE_EQ(pc.spreadX, 16);
  EXPECT_DOUBLE_EQ(pc.spreadY, 16);
  EXPECT_NEAR(pc.pheaderBaseline, 761.364, 1e-9);
  EXPECT_EQ(pc.pheaderWidth, 63);
  EXPECT_NEAR(pc.cellScaleX, 0.411765, 1e-6);
  EXPECT_NEAR(pc.cellScaleY, 0.431818, 1e-6);
  EXPECT_NEAR(pc.cellScaleX * pc.paperWidth, 252, 1e-9);
  EXPECT_NEAR(pc.cellScaleY * pc.paperHeight, 342, 1e-9);
}

// paperWidth and paperHeight keep their portrait values; the cells are measured on the turned
// sheet: (792 - 92 - 16) / 2 = 342 wide and 612 - 92 = 520 high. A single row has no gap to
// subtract.
TEST(SheetGeometry, LetterTwoUpComesOutInLandscape) {
  Layout l(2, 1);
  l.Compute();
  const SheetGeometry& pc = l.pc;
  EXPECT_TRUE(pc.landscape);
  EXPECT_DOUBLE_EQ(pc.spreadX, 16);
  EXPECT_DOUBLE_EQ(pc.spreadY, 32);
  EXPECT_NEAR(pc.pheaderBaseline, 581.364, 1e-9);
  EXPECT_EQ(pc.pheaderWidth, 85);
  EXPECT_NEAR(pc.cellScaleX, 0.558824, 1e-6);
  EXPECT_NEAR(pc.cellScaleY, 0.656566, 1e-6);
  EXPECT_NEAR(pc.cellScaleX * pc.paperWidth, 342, 1e-9);
  EXPECT_NEAR(pc.cellScaleY * pc.paperHeight, 520, 1e-9);
}

// The automatic rows turn the sheet exactly when there are more columns than rows: 2:1 and 8:4 do,
// 2:2 and 3:5 do not.
TEST(SheetGeometry, OrientationFollowsTheGridUnlessForced) {
  struct Case {
    int cols, rows;
    OrientKw orient;
    bool landscape;
  } cases[] = {
      {1, 1, OrientKw::Automatic, false}, {2, 2, OrientKw::Automatic, false},
      {4, 4, OrientKw::Automatic, false}, {8, 8, OrientKw::Automatic, false},
      {3, 5, OrientKw::Automatic, false}, {2, 1, OrientKw::Automatic, true},
      {4, 2, OrientKw::Automatic, true},  {8, 4, OrientKw::Automatic, true},
      {3, 1, OrientKw::Automatic, true},  {2, 1, OrientKw::Portrait, false},
      {1, 1, OrientKw::Landscape, true},
  };
  for (const Case& c : cases) {
    Layout l(c.cols, c.rows);
    l.t.SetKeyword(Sw::Orient, static_cast<uint8_t>(c.orient));
    l.Compute();
    EXPECT_EQ(l.pc.landscape, c.landscape) << c.cols << ":" << c.rows;
  }
}

TEST(SheetGeometry, PortraitTwoUpPutsTallCellsSideBySide) {
  Layout l(2, 1);
  l.t.SetKeyword(Sw::Orient, static_cast<uint8_t>(OrientKw::Portrait));
  l.Compute();
  EXPECT_NEAR(l.pc.cellScaleX * 612, 252, 1e-9);
  EXPECT_NEAR(l.pc.cellScaleY * 792, 700, 1e-9);
}

TEST(SheetGeometry, DoubleLandscapeHeaderTakes137Characters) {
  Layout l(2, 1);
  l.t.SetKeyword(Sw::Paper, static_cast<uint8_t>(PaperKw::Double));
  l.Compute();
  EXPECT_TRUE(l.pc.landscape);
  EXPECT_EQ(l.pc.paperWidth, 792);
  EXPECT_EQ(l.pc.paperHeight, 1224);
  EXPECT_EQ(l.pc.pheaderWidth, 137);  // 1132 * 1.7 / 14 = 137.46
}

// The same Layout is computed three times, so a result left over from an earlier call would show.
// At 66 lines the scale is exactly 1 with or without the header.
TEST(SheetGeometry, TextScaleFollowsTheLineCount) {
  Layout l(2, 2);
  l.t.SetOn(Sw::VHeader, false);
  l.t.SetValue1(Sw::Lines, 33);
  l.Compute();
  EXPECT_NEAR(l.pc.textScaleY, 1.97, 0.005);
  // Half as many lines, each twice as far apart in the page's units.
  EXPECT_NEAR(l.pc.lineHeight * l.pc.textScaleY, 771.0 / 33, 1e-9);
  // No room is kept for a header.
  EXPECT_NEAR(l.pc.textTop, (792 - 10) / l.pc.textScaleY - l.pc.lineHeight, 1e-9);

  l.t.SetValue1(Sw::Lines, 66);
  l.Compute();
  EXPECT_DOUBLE_EQ(l.pc.textScaleY, 1.0);
  l.t.SetOn(Sw::VHeader, true);
  l.Compute();
  EXPECT_DOUBLE_EQ(l.pc.textScaleY, 1.0);
}

TEST(SheetGeometry, SpreadFromTheSwitchOrFromThePaper) {
  Layout l(2, 2);
  // Zero is a real value once the switch is on: (612 - 92 - 0) / 2 = 260, not the 252 of the
  // automatic gap.
  l.t.SetOn(Sw::Spread, true);
  l.t.SetValue1(Sw::Spread, 0);
  l.t.SetValue2(Sw::Spread, 0);
  l.Compute();
  EXPECT_EQ(l.pc.spreadX, 0);
  EXPECT_EQ(l.pc.spreadY, 0);
  EXPECT_NEAR(l.pc.cellScaleX * 612, 260, 1e-9);  // the cells touch

  // Switched off, the stored values do not count.
  l.t.SetOn(Sw::Spread, false);
  l.t.SetKeyword(Sw::Paper, static_cast<uint8_t>(PaperKw::Legal));
  l.Compute();
  EXPECT_DOUBLE_EQ(l.pc.spreadY, (792.0 / 1008) * 32 / 2);
  EXPECT_DOUBLE_EQ(l.pc.spreadX, 16);
}

TEST(SheetGeometry, MarginsCountWhetherSwitchedOnOrOff) {
  Layout on(2, 2);
  on.Compute();
  Layout off(2, 2);
  off.t.SetOn(Sw::PMargins, false);
  off.t.SetOn(Sw::VMargins, false);
  off.Compute();
  EXPECT_EQ(on.pc.cellScaleX, off.pc.cellScaleX);
  EXPECT_EQ(on.pc.textTop, off.pc.textTop);
  EXPECT_EQ(on.pc.textLeft, off.pc.textLeft);
}

// The limits are exact. A spread of 520 uses up the 612 - 92 points between the margins and is
// refused, while 519 leaves half a point per cell and passes; 700 and 699 do the same vertically.
// With /VMargins:-300 the character width is positive, but 80 * 7.2 - 600 is below zero, so the
// text scale fails.
TEST(SheetGeometry, ValidationRefusesLayoutsWithoutRoom) {
  struct Case {
    const char* what;
    Sw sw;
    int v1, v2;
    bool on;
    const char* refusal;
  } cases[] = {
      {"/COlumns:0", Sw::Columns, 0, 0, false, "Invalid value on /COLUMNS"},
      {"/COlumns:-3", Sw::Columns, -3, 0, false, "Invalid value on /COLUMNS"},
      {"/Lines:0", Sw::Lines, 0, 0, false, "Invalid value on /LINES"},
      {"/Lines:-5", Sw::Lines, -5, 0, false, "Invalid value on /LINES"},
      {"/TAbsize:0", Sw::TabSize, 0, 0, false, "Invalid value on /TABSIZE"},
      {"/VMargins:306:10 (no character width)", Sw::VMargins, 306, 10, true,
       "Invalid value on /VMARGINS"},
      {"/VMargins:16:396 (no line pitch)", Sw::VMargins, 16, 396, true,
       "Invalid value on /VMARGINS"},
      {"/VMargins:-300:10 (no horizontal text scale)", Sw::VMargins, -300, 10, true,
       "Invalid value on /VMARGINS"},
      {"/PMargins:306:46", Sw::PMargins, 306, 46, true, "Invalid value on /PMARGINS"},
      {"/PMargins:46:400", Sw::PMargins, 46, 400, true, "Invalid value on /PMARGINS"},
      {"/SPread:520:0", Sw::Spread, 520, 0, true, "Invalid value on /SPREAD"},
      {"/SPread:0:700", Sw::Spread, 0, 700, true, "Invalid value on /SPREAD"},
      // Negative values that leave positive sizes pass.
      {"/VMargins:-5:-5", Sw::VMargins, -5, -5, true, ""},
      {"/PMargins:-10:-10", Sw::PMargins, -10, -10, true, ""},
      {"/SPread:-5:-5", Sw::Spread, -5, -5, true, ""},
      {"/SPread:519:699", Sw::Spread, 519, 699, true, ""},
      {"/COlumns:1", Sw::Columns, 1, 0, false, ""},
      {"/Lines:1", Sw::Lines, 1, 0, false, ""},
      // Switched off, the spread does not count.
      {"/SPread:900:900 off", Sw::Spread, 900, 900, false, ""},
  };
  for (const Case& c : cases) {
    Layout l(2, 2);
    l.t.SetValue1(c.sw, static_cast<int16_t>(c.v1));
    if (l.t.ValuesAccepted(c.sw) == 2) l.t.SetValue2(c.sw, static_cast<int16_t>(c.v2));
    // The on field counts for the spread alone; for the other switches the stored value is tested
    // whatever the field says.
    if (c.sw == Sw::Spread) l.t.SetOn(Sw::Spread, c.on);
    EXPECT_EQ(l.Refusal(), c.refusal) << c.what;
  }
}

TEST(SheetGeometry, ValidationChecksTheVerticalScaleOfLongPages) {
  // Many lines with a negative top and bottom margin: the divisor stays
  // positive while the scale's numerator does not.
  Layout l(2, 2);
  // The pitch stays positive, (792 + 200 - 1) / 1001.5 = 0.99, so a check of the pitch alone would
  // let this through.
  l.t.SetValue1(Sw::Lines, 1000);
  l.t.SetValue2(Sw::VMargins, -100);
  EXPECT_EQ(l.Refusal(), "Invalid value on /VMARGINS");
  // A spread that rescues margins wider than the sheet leaves cells with room.
  Layout rescued(2, 1);
  // The sheet is landscape: 792 - 2 * 400 = -8, and the gap of -1000 turns that into 992, or 496
  // points per cell.
  rescued.t.SetValue1(Sw::PMargins, 400);
  rescued.t.SetOn(Sw::Spread, true);
  rescued.t.SetValue1(Sw::Spread, -1000);
  EXPECT_EQ(rescued.Refusal(), "");
}

TEST(SheetGeometry, ValidationRunsBeforeAnyOutput) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "x\n");
  dos.SetCommandTail(" /COlumns:0 A.TXT");
  EXPECT_EQ(RunVelm(dos), 1);
  EXPECT_NE(dos.Transcript().find("VELM: Invalid value on /COLUMNS."), std::string::npos)
      << dos.Transcript();
  EXPECT_EQ(dos.DeviceOutput("PRN"), "");
}

}  // namespace
}  // namespace velm
