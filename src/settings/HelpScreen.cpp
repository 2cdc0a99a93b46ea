#include "settings/HelpScreen.h"

#include <string>
#include <string_view>

#include "runtime/RunContext.h"

namespace velm {
namespace {

// The usage text; a pause follows the lines after which a screen is full.
constexpr std::string_view kHelpLines[] = {
    "Usage: VELM /switches filespecs...   (minimum abbreviations in caps)",
    "  /ACross            ;virtual pages go across instead of down.",
    "  /Booklet:keyword   ;booklet mode: \"Custom\",\"Fullpage\" (default),\"Dropshadow\".",
    "  /BORder:keyword    ;select \"None\", \"Box\", or \"Dropshadow\" (default).",
    "  /CLone             ;write configuration data to VELM.EXE and exit.",
    "  /COlumns:nn        ;columns per line (default=80).",
    "  /Copies:n          ;number of copies of each file.",
    "  /Feed:keyword      ;\"Continuous\" (default), \"Manual\", \"Both\", \"BOTHFile\",",
    "                      \"2pass\", \"2PFlat\", \"Fronts\", \"BAcks\", \"Rbacks\".",
    "  /FOnt:FontName     ;select a font for ASCII processing.",
    "  /Help  -or-  /?    ;this information.",
    "  /HFont:FontName    ;select a font for headers.",
    "  /IDler-            ;don't keep printer busy during idle periods.",
    "  /Lines:n           ;lines per virtual page (default=66).",
    "  /Mode:keyword      ;\"Automatic\" (default), \"AScii\", \"Ps\", \"Wp5\", \"Vp2\",\"PS1\",",
    "                      \"WIndows\".",
    "  /NETaccess:keyword ;\"Criterr\", \"Wait\", or \"Fail\" on network interlock.",
    "  /Npages:n          ;1,2,4,8,16,32,64 virtual pages per physical page.",
    "  /Npages:n:m        ;\"n\" virtual pages across, \"m\" down.",
    "  /NUmber:width      ;print line numbers (default width=5).",
    "  /ORient:keyword    ;\"Automatic\", \"Portrait\", or \"Landscape\" orientation.",
    "  /Output:filespec   ;output filespec (default \"PRN\").",
    "  /Pages:n:m         ;only print virtual pages within range.",
    "  /PAPer:type        ;\"Letter\" (default), \"LEGal\", \"Double\", \"Half\", \"A4\",\"B5\".",
    "  /PFill:n           ;page fill - multiple files/page; skip \"n\" virtual pages.",
    "  /PHeader:\"header\"  ;physical page header.",
    "  /PMargins:x:y      ;physical page margins in 72nds of an inch (default=46).",
    "  /PREscan           ;prescan the files only; report statistics.",
    "  /PRologue:filespec ;copy prologue file.",
    "  /SPread:x:y        ;spread between page images (default based on /Npages).",
    "  /REtry:n           ;retry when printer not ready \"n\" times.",
    "  /TAbsize:n         ;tab expansion (default=8).",
    "  /TImeout:wait:man  ;override wait and manualfeed timeout  (default=180:60).",
    "  /TOCFrom:text      ;table of contents identified by \"text\".",
    "  /TOCTo:n           ;move TOC to page n.",
    "  /Truncate          ;truncate lines instead of wrapping.",
    "  /UCopies:n         ;uncollated copies; multiple pages printed  at a time.",
    "  /VHeader:\"header\"  ;virtual page file header.",
    "  /VHGray:n:m        ;VHeader: background n% white; text m% (0:0 underlines).",
    "  /VMargins:x:y      ;virtual margins; scaled 72nds of an inch (default=16:10).",
    "Filespecs may contain DOS wildcards; use \"STDIN\"  to pipe or redirect.",
    "(STDIN may not work when prescanning required.)",
    "Text is UTF-8 when it is valid, else in the code page (host: VELM_CODEPAGE).",
    "",
    "/PHeader and /VHeader may include the following macros:",
    "  - @FSpec@,@FName@,@FExt@,@FPath@,@FDate[:fmt]@,",
    "    @PPage@,@PTotal@,@VPage@,@VTotal@,@Now[:fmt]@.",
    "  - Use \"@@\" for an actual \"@\"; use \"@_@\" to insert equal number of spaces.",
};

constexpr std::size_t kLineCount = sizeof kHelpLines / sizeof kHelpLines[0];
static_assert(kLineCount == 48);

// The host's own switches, shown after the /VMargins line.
constexpr std::string_view kHostHelpLines[] = {
    "  /HIghlight:lang    ;highlight source listings: by file (AUTO), a language, COLOR.",
};
constexpr std::size_t kHostLinesAfter = 40;

// Line numbers (from 1) after which the screen is full.
constexpr std::size_t kFirstPauseAfter = 20;
constexpr std::size_t kSecondPauseAfter = 41;

}  // namespace

void ShowHelp(RunContext& rc) {
  Platform& p = rc.platform;
  // A console that is a file or a pipe is read later or by a pager: the
  // pauses would only wait for a key nobody sees the prompt of, and its
  // last line must end like every other.
  const bool screen = p.ConsoleIsTerminal();
  for (std::size_t n = 1; n <= kLineCount; ++n) {
    p.ConsoleWrite(kHelpLines[n - 1]);
    if (n == kLineCount && screen) break;  // the last line keeps the cursor
    p.ConsoleNewLine();
    if (n == kHostLinesAfter && p.HasHostSwitches()) {
      for (std::string_view line : kHostHelpLines) {
        p.ConsoleWrite(line);
        p.ConsoleNewLine();
      }
    }
    if (screen && (n == kFirstPauseAfter || n == kSecondPauseAfter)) PauseForKey(rc);
  }
}

std::string HelpText(std::string_view lineEnd, bool hostSwitches) {
  std::string text;
  for (std::size_t n = 1; n <= kLineCount; ++n) {
    text += kHelpLines[n - 1];
    text += lineEnd;
    if (n == kHostLinesAfter && hostSwitches) {
      for (std::string_view line : kHostHelpLines) {
        text += line;
        text += lineEnd;
      }
    }
  }
  return text;
}

void PauseForKey(RunContext& rc) {
  Platform& p = rc.platform;
  p.ConsoleWrite(">> hit any key to continue ...");
  // An extended key arrives as 0 and a second code: take both, so that
  // nothing of it is left for a later prompt.
  if (p.ReadKey() == 0) p.ReadKey();
  // The next help line is longer than the prompt and writes over it.
  p.ConsoleCarriageReturn();
}

}  // namespace velm
