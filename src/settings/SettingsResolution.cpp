#include "settings/SettingsResolution.h"

#include <string>

#include "runtime/FatalError.h"
#include "runtime/PaperNames.h"
#include "runtime/RunContext.h"
#include "settings/ConfigCloning.h"
#include "settings/HelpScreen.h"

namespace velm {
namespace {

void ApplyBookletPreset(SwitchTable& t) {
  t.cellsOrAcross(2);
  t.cellsDown(0);
  t.printsSheetHeader(false);
  switch (t.bookletPreset()) {
    case BookletKw::FullPage:
      t.pmarginsSwitchOn(true);
      t.sheetMarginX(0);
      t.sheetMarginY(0);
      t.setsSpread(true);
      t.cellGapX(0);
      t.cellGapY(0);
      t.border(BorderKw::None);
      t.printsPageHeader(false);
      break;
    case BookletKw::DropShadow:
      t.pmarginsSwitchOn(true);
      t.sheetMarginX(27);
      t.sheetMarginY(46);
      t.setsSpread(true);
      t.cellGapX(54);
      t.cellGapY(0);
      break;
    default:  // CUSTOM: the user's own margins, spread, border and header
      break;
  }
}

// The grid for a single /Npages value, or false when it is not a power of
// two up to 64.
bool SingleValueGrid(int pages, int& columns, int& rows) {
  switch (pages) {
    case 1:
      columns = 1;
      rows = 1;
      return true;
    case 2:
      columns = 2;
      rows = 1;
      return true;
    case 4:
      columns = 2;
      rows = 2;
      return true;
    case 8:
      columns = 4;
      rows = 2;
      return true;
    case 16:
      columns = 4;
      rows = 4;
      return true;
    case 32:
      columns = 8;
      rows = 4;
      return true;
    case 64:
      columns = 8;
      rows = 8;
      return true;
    default:
      return false;
  }
}

// A font name is written into the document as a PostScript name: blanks,
// brackets, slashes and "%" would break the document or comment out the
// rest of its line. Letters, digits, "-", "." and "_" are safe.
bool IsPlainPostScriptName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    if (!plain) return false;
  }
  return true;
}

// A run that names no paper (/PAPer is off unless the command line, VELM
// or a cloned block gave it) prints on the system's. A name velm has no
// paper for gives Letter, with a warning naming it.
void TakeSystemPaper(RunContext& rc) {
  const std::string name = rc.platform.SystemPaperName();
  if (name.empty()) return;
  const NamedPaper* paper = FindNamedPaper(name);
  PaperKw kw = PaperKw::Letter;
  if (paper != nullptr && paper->velmPaper) {
    kw = *paper->velmPaper;
  } else {
    rc.platform.ConsoleWrite(std::string(rc.platform.MessageTag()) + "the system's paper \"" +
                             name + "\" is not one of velm's; Letter is used");
    rc.platform.ConsoleNewLine();
  }
  rc.switches.paper(kw);
}

}  // namespace

void ResolveSettings(RunContext& rc) {
  SwitchTable& t = rc.switches;
  DerivedSettings& d = rc.derived;

  if (t.showsHelp()) {
    CommandLineErrors showing(rc, false);
    ShowHelp(rc);
  }
  // Checked before a clone could store them, whether the switch is on or
  // off: the fonts are selected either way.
  if (!IsPlainPostScriptName(t.bodyFont())) FatalError(rc, "Invalid value on /FONT");
  if (!IsPlainPostScriptName(t.headerFont())) FatalError(rc, "Invalid value on /HFONT");
  // The stored table holds exactly what the user set: nothing below has
  // touched it yet.
  if (t.clonesSettings()) {
    CommandLineErrors cloning(rc, false);
    CloneSettings(rc);
  }
  if (rc.fileSpecList.empty()) {
    Platform& p = rc.platform;
    // The help asked for is all a run without files shows.
    const bool helped = t.showsHelp();
    if (!helped && p.StandardInputByDefault()) {
      rc.fileSpecList = "STDIN";
    } else {
      const std::string usage = helped ? std::string() : p.ShortUsage();
      if (usage.empty()) FatalError(rc, "");
      UsageError(rc, usage, 1);
    }
  }
  if (!t.paperSwitchOn()) TakeSystemPaper(rc);
  // Fewer than ten characters a line is what a user of other tools means by
  // "two columns": it would print a few letters a line on many sheets.
  if (rc.platform.ExplainsErrors() && t.columnsSwitchOn() && t.charactersPerLine() < 10)
    FatalError(rc,
               "Invalid value on /COLUMNS (characters per line, at least 10; "
               "--npages=2 or -2 puts two pages side by side)");

  if (t.printsBooklet()) ApplyBookletPreset(t);

  if (t.cellsOrAcross() <= 0) t.cellsOrAcross(1);
  if (t.cellsDown() < 0) FatalError(rc, "Invalid value on /NPAGES");
  if (t.cellsDown() != 0) {
    d.gridColumns = t.cellsOrAcross();
    d.gridRows = t.cellsDown();
  } else if (!SingleValueGrid(t.cellsOrAcross(), d.gridColumns, d.gridRows)) {
    std::string message = "/Npages - single value must be a power of 2";
    if (rc.platform.ExplainsErrors()) message += " (1, 2, 4, 8, 16, 32 or 64; n:m for a grid)";
    FatalError(rc, message);
  }
  d.cellsPerSheet = d.gridColumns * d.gridRows;

  // Checked whether /Pages is on or off.
  const int firstPage = t.firstPage();
  const int lastPage = t.lastPage();
  if (firstPage < 1 || (lastPage != 0 && lastPage < firstPage))
    FatalError(rc, "Illegal value on /Pages");

  const FeedKw feed = t.feed();
  d.twoPassFeed = feed >= FeedKw::TwoPass && feed <= FeedKw::ReverseBacks;

  // A negative number of cells to skip has no meaning.
  if (t.fillsSheets() && t.cellsBeforeFirstFile() < 0) FatalError(rc, "Invalid value on /PFILL");
  if (t.printsBooklet() || d.twoPassFeed) t.fillsSheets(false);

  // A prescan writes nothing to the printer.
  if (t.onlyScans()) t.outputTarget("NUL");
}

}  // namespace velm
