#include "settings/HelpScreen.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/PaperNames.h"
#include "runtime/RunContext.h"
#include "runtime/StringHelpers.h"
#include "runtime/SwitchTable.h"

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

namespace {

constexpr std::size_t kFormWidth = 19;  // "  " and the slash form, padded
constexpr std::size_t kDescriptionAt = 22;

// The long option of a help line's slash form ("/NUmber:width" is
// "--number=width", "/IDler-" is "--no-idler"), by the switch's full name in
// the table; empty for a line that shows no switch.
std::string LongForm(std::string_view form) {
  if (form.size() < 2 || form[0] != '/') return {};
  std::size_t end = form.find_first_of(":- ");
  std::string_view typed = form.substr(1, end == std::string_view::npos ? end : end - 1);
  if (typed == "?") return {};
  const SwitchFacts facts = DescribeSwitch(typed);
  if (!facts.known) return {};
  const std::string name = LongOptionName(facts.fullName);
  if (name == "help") return "--help, -h";
  if (end != std::string_view::npos && form[end] == '-') return "--no-" + name;
  std::string longForm = "--" + name;
  if (end != std::string_view::npos && form[end] == ':') {
    longForm += "=" + std::string(form.substr(end + 1));
  }
  return longForm;
}

constexpr std::string_view kUnixLines[] = {
    "",
    "Unix options: -o FILE is /Output:FILE (\"-\": standard output); -q, --quiet: no banner,",
    "  progress or summary; --version; \"-\" is standard input, which is read when no file",
    "  is named; \"--\" makes every later argument a file name; --pages=N-M prints pages N",
    "  to M, --pages=N page N alone. --lp-option KEY=VALUE (repeatable) passes",
    "  -o KEY=VALUE to lp; /Feed:Duplex: the printer prints both sides. --title TEXT names",
    "  standard input in headers and in the print job's title.",
    "",
    "A velm printer, in every application's print dialog (CUPS):",
    "  --add-printer NAME [--target QUEUE] [switches]: a printer whose jobs velm lays out",
    "    with the switches and sends on to QUEUE (else to the default printer)",
    "  --remove-printer NAME: removes a velm printer",
    "  --release JOB: prints the held half of a manual duplex job; --release alone lists",
    "    your held jobs",
};

// The host's words where the DOS text names DOS things (VELM.EXE, DOS
// wildcards, network interlocks) or defaults the host does not have; an
// empty line leaves the DOS line out. The paper's line is made with the
// system's paper (HostPaperLine).
struct HostWording {
  std::string_view dosStart;
  std::string_view hostLine;
};
constexpr HostWording kHostWording[] = {
    {"Usage: VELM", "Usage: velm /switches files...   (minimum abbreviations in caps)"},
    {"  /Booklet:",
     "  /Booklet:keyword   ;booklet mode: \"Custom\" (default),\"Fullpage\",\"Dropshadow\"."},
    {"  /CLone",
     "  /CLone             ;store the settings given as the defaults (velm's, or yours in "
     "~/.config/velm) and exit."},
    {"  /NETaccess:",
     "  /NETaccess:keyword ;\"Criterr\", \"Wait\", or \"Fail\" on a DOS network lock (none here)."},
    {"  /NUmber:", "  /NUmber:width      ;print line numbers (default width=3)."},
    {"  /Output:",
     "  /Output:filespec   ;output file; \"-\" standard output; PRN:queue a printer (default "
     "PRN)."},
    {"Filespecs may",
     "Files may hold the wildcards * and ?; with no file named, standard input is read."},
    {"(STDIN may not", ""},
};

std::string HostPaperLine(std::string_view systemPaper) {
  const NamedPaper* named = systemPaper.empty() ? nullptr : FindNamedPaper(systemPaper);
  std::string line =
      "  /PAPer:type        ;\"Letter\", \"LEGal\", \"Double\", \"Half\", \"A4\",\"B5\" (default: ";
  if (named != nullptr && named->velmPaper)
    line += std::string(PaperDisplayName(*named->velmPaper)) + ", the system's).";
  else if (!systemPaper.empty())
    line += "Letter; the system's " + std::string(systemPaper) + " is not one of these).";
  else
    line += "Letter).";
  return line;
}

// The one-letter options of other tools, from the switch table's list.
std::vector<std::string> ShortOptionLines() {
  std::vector<std::string> lines{"", "For enscript, a2ps and lp users:"};
  for (const HostShortOption& o : HostShortOptions()) {
    std::string form = "  -" + std::string(1, o.letter);
    // "-E[LANG]" and "-#N" are written attached, as their tools write them.
    const bool attached = o.argument.starts_with("[") || o.letter == '#';
    if (!o.argument.empty()) form += (attached ? "" : " ") + std::string(o.argument);
    lines.push_back(PadRight(form, 12) + std::string(o.help));
  }
  return lines;
}

}  // namespace

std::string LongHelpText(std::string_view lineEnd, std::string_view systemPaper) {
  // The usage text with the host's own switches: only the host asks.
  std::vector<std::string_view> dosLines(kHelpLines, kHelpLines + kHostLinesAfter);
  dosLines.insert(dosLines.end(), std::begin(kHostHelpLines), std::end(kHostHelpLines));
  dosLines.insert(dosLines.end(), kHelpLines + kHostLinesAfter, kHelpLines + kLineCount);
  const std::string paperLine = HostPaperLine(systemPaper);
  std::vector<std::string_view> lines;
  for (std::string_view line : dosLines) {
    const HostWording* host = nullptr;
    for (const HostWording& w : kHostWording)
      if (line.starts_with(w.dosStart)) host = &w;
    if (line.starts_with("  /PAPer:")) {
      lines.push_back(paperLine);
    } else if (host == nullptr) {
      lines.push_back(line);
    } else if (!host->hostLine.empty()) {
      lines.push_back(host->hostLine);
    }
  }
  // The long forms share a column as wide as the widest of them.
  std::size_t longWidth = 0;
  for (std::string_view line : lines)
    if (line.size() > kDescriptionAt && line.starts_with("  /"))
      longWidth = std::max(longWidth, LongForm(TrimTrailing(line.substr(2, kFormWidth))).size());
  const std::string continuation(kDescriptionAt - 1 + longWidth + 1, ' ');
  std::string text;
  bool unixLinesDone = false;
  for (std::string_view line : lines) {
    if (!unixLinesDone && line.starts_with("Files may")) {
      for (std::string_view unixLine : kUnixLines) text.append(unixLine).append(lineEnd);
      for (const std::string& shortLine : ShortOptionLines())
        text.append(shortLine).append(lineEnd);
      text.append(lineEnd);
      unixLinesDone = true;
    }
    if (line.size() > kDescriptionAt && line.starts_with("  /") && line[kFormWidth + 2] == ';') {
      const std::string longForm = LongForm(TrimTrailing(line.substr(2, kFormWidth)));
      text.append(line.substr(0, kDescriptionAt - 1));
      text.append(PadRight(longForm, longWidth + 1));
      text.append(line.substr(kDescriptionAt));
    } else if (line.starts_with(std::string(kDescriptionAt, ' '))) {
      text.append(continuation).append(line.substr(kDescriptionAt));
    } else {
      text.append(line);
    }
    text.append(lineEnd);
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
