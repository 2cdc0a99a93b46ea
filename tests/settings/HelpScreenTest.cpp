/*
 * Holds the help output to one table of 48 lines. Most tests queue keys on a simulated DOS
 * machine, show the help, and compare the transcript with one built from the table plus the two
 * pause prompts; others run whole command lines and look for that same transcript inside the
 * console text. A console that is no terminal gets the lines without pauses and must match the
 * text built for the host. The long help is instead checked against the switch table, so a new
 * switch has to appear there in both spellings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/HelpScreen.h"
#include "settings/SettingsHarness.h"
#include "support/SimRun.h"

namespace velm {
namespace {

const char* const kExpectedLines[] = {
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

const std::string kPrompt = ">> hit any key to continue ...";

// The console as the help screen writes it: a line end after every line but
// the last, and a pause prompt, ended by a carriage return, after lines 20
// and 41.
std::string ExpectedTranscript() {
  std::string t;
  for (int n = 1; n <= 48; ++n) {
    t += kExpectedLines[n - 1];
    // Leaving before the line end is added keeps the cursor behind the last line, so whatever is
    // printed next must start its own line.
    if (n == 48) break;
    t += "\n";
    if (n == 20 || n == 41) t += kPrompt + "\r";
  }
  return t;
}

TEST(HelpScreen, FortyEightLinesWithTwoPauses) {
  SimulatedDos dos;
  RunContext rc(dos);
  // One key for each of the two pauses.
  dos.QueueKeys("ab");
  ShowHelp(rc);
  EXPECT_EQ(dos.Transcript(), ExpectedTranscript());

  // Each pause leaves the prompt line to the next help line, which is longer
  // and writes over it.
  std::vector<std::string> screen = dos.ScreenLines();
  ASSERT_GE(screen.size(), 48u);
  for (int n = 1; n <= 48; ++n) EXPECT_EQ(screen[n - 1], kExpectedLines[n - 1]) << n;
}

// The queue holds the codes 0, 59, 0, 72, 'z'. A pause that took just one code would consume 0 and
// 59 for the two stops and still give the right transcript, so the final ReadKey is what tells the
// difference: it would return 0 instead of 'z'.
TEST(HelpScreen, ExtendedKeyIsOneKeyPress) {
  SimulatedDos dos;
  RunContext rc(dos);
  dos.QueueExtendedKey(59);  // F1: 0, then 59
  dos.QueueExtendedKey(72);  // cursor up
  dos.QueueKey('z');
  ShowHelp(rc);
  EXPECT_EQ(dos.Transcript(), ExpectedTranscript());
  // Both codes of both keys were taken, and nothing more.
  EXPECT_EQ(dos.ReadKey(), 'z');
}

// The prompt is neither preceded nor followed by a line end; the caller has to be at the start of
// a row already.
TEST(HelpScreen, PauseForKeyAlone) {
  SimulatedDos dos;
  RunContext rc(dos);
  dos.QueueKey('q');
  PauseForKey(rc);
  EXPECT_EQ(dos.Transcript(), kPrompt + "\r");
}

// Without a file spec there is nothing to print, so the run ends with code 1 although the help was
// asked for. The ends_with check proves that no message follows the last help line.
TEST(HelpScreen, HelpAloneEndsWithExitCodeOneAndNothingAfter) {
  SimulatedDos dos;
  dos.QueueKeys("ab");
  auto r = test::RunOnSim(dos, "/Help");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.console.ends_with(ExpectedTranscript())) << r.console;
  // Written after the banner, and the usage hint of an error is not shown.
  EXPECT_TRUE(r.console.starts_with("VELM v2.10.")) << r.console;
  // This phrase belongs to the text a fatal error writes, so its absence shows that the silent
  // ending was taken.
  EXPECT_EQ(r.console.find("For help:"), std::string::npos);

  // /? is the same switch.
  SimulatedDos other;
  // A second machine is needed because the transcript accumulates and the first one has used up
  // its keys.
  other.QueueKeys("ab");
  auto q = test::RunOnSim(other, "/?");
  EXPECT_EQ(q.exitCode, 1);
  EXPECT_EQ(q.console, r.console);
}

// Help does not end a run that has a file to print: the same two pauses happen, then the file is
// processed and the exit code is 0.
TEST(HelpScreen, HelpWithAFileSpecPrintsTheFileAfterwards) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "hello\r\n");
  dos.QueueKeys("ab");
  auto r = test::RunOnSim(dos, "/Help /O:OUT.PS A.TXT", "C:\\OUT.PS");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  std::size_t help = r.console.find(ExpectedTranscript());
  ASSERT_NE(help, std::string::npos) << r.console;
  // Searching from the position of the help text proves the order; the count printed before the
  // help would not be found.
  EXPECT_NE(r.console.find("1 file processed.", help), std::string::npos) << r.console;
  EXPECT_NE(r.output.find("%!PS"), std::string::npos) << r.output;
}

// Here the last line is ended too, unlike on a terminal, so the expected text is built separately
// and not taken from ExpectedTranscript.
TEST(HelpScreen, ConsoleThatIsNoTerminalGetsEveryLineEndedAndNoPause) {
  SimulatedDos dos;
  dos.SetConsoleIsTerminal(false);
  RunContext rc(dos);
  ShowHelp(rc);  // no key queued: a pause would stall the machine
  std::string expected;
  for (const char* line : kExpectedLines) expected += std::string(line) + "\n";
  EXPECT_EQ(dos.Transcript(), expected);
  // The same lines as the host's --help prints them.
  EXPECT_EQ(HelpText("\n"), expected);
}

TEST(HelpScreen, LongHelpShowsEverySwitchInBothSpellings) {
  const std::string text = LongHelpText("\n");
  SwitchTable table;
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    const std::string name(table.Name(n));
    std::string typed = name;
    // Rebuilds the spelling used in the help: capitals up to the minimum abbreviation, lower case
    // after it. ACROSS with a minimum of 2 becomes ACross. The arithmetic expects the rest of the
    // name to be capital letters.
    for (std::size_t i = table.MinAbbrev(n); i < typed.size(); ++i)
      typed[i] = static_cast<char>(typed[i] - 'A' + 'a');
    // The slash form and, on the same line, the long one.
    const std::size_t slash = text.find("  /" + typed);
    ASSERT_NE(slash, std::string::npos) << typed;
    // Cuts out the one line, so a long option that stands beside a different switch does not
    // count. On a last line without an end, substr stops at the end of the text.
    const std::string line = text.substr(slash, text.find('\n', slash) - slash);
    const std::string longName = LongOptionName(name);
    // A switch may be listed under its negated long form instead, and either form satisfies the
    // test.
    EXPECT_TRUE(line.find(" --" + longName) != std::string::npos ||
                line.find(" --no-" + longName) != std::string::npos)
        << line;
  }
  for (const char* unixOption : {"-o FILE", "-q, --quiet", "--version", "--help, -h"})
    EXPECT_NE(text.find(unixOption), std::string::npos) << unixOption;
  // The descriptions and their continuations share one column.
  const std::size_t feed = text.find("\"Continuous\"");
  // Both keywords belong to the feed switch, the first on its opening line and the second on a
  // continuation. The distance from the preceding line end is the column, so equal distances mean
  // aligned text.
  const std::size_t next = text.find("\"2pass\"");
  EXPECT_EQ(feed - text.rfind('\n', feed), next - text.rfind('\n', next));
}

}  // namespace
}  // namespace velm
