#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "settings/HelpScreen.h"
#include "runtime/SwitchTable.h"
#include "settings/SettingsHarness.h"
#include "support/SimRun.h"

namespace velm {
namespace {

const std::string kPrompt = ">> hit any key to continue ...";

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// The form a switch is shown in: its minimum abbreviation in capitals,
// the rest in small letters ("BORDER", 3: "BORder").
std::string ShownForm(const SwitchTable& table, std::size_t n) {
  std::string form(table.Name(n));
  for (std::size_t i = table.MinAbbrev(n); i < form.size(); ++i)
    form[i] = static_cast<char>(form[i] - 'A' + 'a');
  return form;
}

// The console of a terminal after /Help, its pauses answered by plain keys.
std::string HelpTranscript() {
  SimulatedDos dos;
  RunContext rc(dos);
  dos.QueueKeys("ab");
  ShowHelp(rc);
  return dos.Transcript();
}

TEST(HelpScreen, EverySwitchOfTheTableHasALineWithItsAbbreviationInCapitals) {
  const std::vector<std::string> lines = LinesOf(HelpText("\n", true));
  SwitchTable table;
  for (std::size_t n = 0; n < kHostSwitchCount; ++n) {
    const std::string start = "  /" + ShownForm(table, n);
    bool shown = false;
    for (const std::string& line : lines) {
      // The form ends there: a value, the "-" of an off switch, or blanks.
      if (line.starts_with(start) && line.size() > start.size() &&
          std::string_view(":- ").find(line[start.size()]) != std::string_view::npos)
        shown = true;
    }
    EXPECT_TRUE(shown) << start;
  }
  // /? is the other name of /Help, on its line.
  EXPECT_NE(HelpText("\n").find("  /Help  -or-  /?    ;"), std::string::npos);
}

TEST(HelpScreen, LinesShareOneLayoutAndFitTheScreen) {
  const std::vector<std::string> lines = LinesOf(HelpText("\n"));
  ASSERT_EQ(lines.size(), 48u);
  std::string previous;
  for (const std::string& line : lines) {
    // An 80th character would take the console to the next line by itself.
    EXPECT_LT(line.size(), 80u) << line;
    // Two blanks, the switch form padded to 19, ";" and the description; a
    // continued description starts after 22 blanks.
    if (line.starts_with("  /")) {
      ASSERT_GT(line.size(), 22u) << line;
      EXPECT_EQ(line[21], ';') << line;
    } else if (line.starts_with(" ") && previous.starts_with("  /")) {
      EXPECT_EQ(line.find_first_not_of(' '), 22u) << line;
    }
    previous = line;
  }
  // The switches stand in the order of the DOS text: alphabetical, but for
  // /SPread before /REtry.
  const std::string text = HelpText("\n");
  EXPECT_LT(text.find("  /SPread:"), text.find("  /REtry:"));
  EXPECT_LT(text.find("  /ACross"), text.find("  /VMargins:"));
}

TEST(HelpScreen, ThreeScreensBreakWhereTheDosPagesBreak) {
  const std::string transcript = HelpTranscript();
  // The prompt, ended by a carriage return, parts the screens.
  std::vector<std::string> pages;
  std::size_t at = 0;
  for (std::size_t prompt; (prompt = transcript.find(kPrompt + "\r", at)) != std::string::npos;
       at = prompt + kPrompt.size() + 1)
    pages.push_back(transcript.substr(at, prompt - at));
  pages.push_back(transcript.substr(at));
  ASSERT_EQ(pages.size(), 3u) << transcript;
  const std::vector<std::string> first = LinesOf(pages[0]), second = LinesOf(pages[1]),
                                 third = LinesOf(pages[2]);
  // The usage line and the switches up to /NUmber; /ORient to /VMargins and
  // one line more; the rest, its last line without a line end.
  ASSERT_EQ(first.size(), 20u) << pages[0];
  EXPECT_TRUE(first.front().starts_with("Usage: VELM ")) << first.front();
  EXPECT_TRUE(first.back().starts_with("  /NUmber:")) << first.back();
  EXPECT_TRUE(pages[0].ends_with("\n"));
  ASSERT_EQ(second.size(), 21u) << pages[1];
  EXPECT_TRUE(second.front().starts_with("  /ORient:")) << second.front();
  EXPECT_TRUE(second[19].starts_with("  /VMargins:")) << second[19];
  EXPECT_TRUE(pages[1].ends_with("\n"));
  EXPECT_EQ(first.size() + second.size() + third.size(), 48u);
  EXPECT_FALSE(pages[2].ends_with("\n"));
  EXPECT_TRUE(third.back().starts_with("  - Use ")) << third.back();
  // The line after a prompt is longer and writes over it: the screen shows
  // the help's lines and nothing of the prompts.
  EXPECT_GT(second.front().size(), kPrompt.size());
  EXPECT_GT(third.front().size(), kPrompt.size());
  SimulatedDos dos;
  RunContext rc(dos);
  dos.QueueKeys("ab");
  ShowHelp(rc);
  const std::vector<std::string> text = LinesOf(HelpText("\n"));
  const std::vector<std::string> screen = dos.ScreenLines();
  ASSERT_GE(screen.size(), text.size());
  for (std::size_t n = 0; n < text.size(); ++n) EXPECT_EQ(screen[n], text[n]) << n + 1;
}

TEST(HelpScreen, ShowsTheTextsTheDosHelpShows) {
  const std::string text = HelpText("\n");
  // Lines the DOS help shows as they stand.
  for (const char* line : {
           "Usage: VELM /switches filespecs...   (minimum abbreviations in caps)\n",
           "  /Help  -or-  /?    ;this information.\n",
           "/PHeader and /VHeader may include the following macros:\n",
           "  - @FSpec@,@FName@,@FExt@,@FPath@,@FDate[:fmt]@,\n",
           "    @PPage@,@PTotal@,@VPage@,@VTotal@,@Now[:fmt]@.\n",
           "  - Use \"@@\" for an actual \"@\"; use \"@_@\" to insert equal number of spaces.\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Each switch line names the keywords and values the switch takes, in
  // quotes, on its own line or the line that continues it.
  struct Named {
    const char* form;
    std::vector<const char*> texts;
  };
  const Named kNamed[] = {
      {"/Booklet:keyword", {"\"Custom\"", "\"Fullpage\" (default)", "\"Dropshadow\""}},
      {"/BORder:keyword", {"\"None\"", "\"Box\"", "\"Dropshadow\" (default)"}},
      {"/Feed:keyword",
       {"\"Continuous\" (default)", "\"Manual\"", "\"Both\"", "\"BOTHFile\"", "\"2pass\"",
        "\"2PFlat\"", "\"Fronts\"", "\"BAcks\"", "\"Rbacks\""}},
      {"/Mode:keyword",
       {"\"Automatic\" (default)", "\"AScii\"", "\"Ps\"", "\"Wp5\"", "\"Vp2\"", "\"PS1\"",
        "\"WIndows\""}},
      {"/NETaccess:keyword", {"\"Criterr\"", "\"Wait\"", "\"Fail\""}},
      {"/Npages:n:m", {"\"n\" virtual pages across, \"m\" down"}},
      {"/ORient:keyword", {"\"Automatic\"", "\"Portrait\"", "\"Landscape\""}},
      {"/Output:filespec", {"(default \"PRN\")"}},
      {"/PAPer:type",
       {"\"Letter\" (default)", "\"LEGal\"", "\"Double\"", "\"Half\"", "\"A4\"", "\"B5\""}},
      {"/PFill:n", {"skip \"n\" virtual pages"}},
      {"/PHeader:\"header\"", {"physical page header"}},
      {"/REtry:n", {"\"n\" times"}},
      {"/TOCFrom:text", {"\"text\""}},
      {"/VHeader:\"header\"", {"virtual page file header"}},
  };
  for (const Named& n : kNamed) {
    const std::size_t line = text.find("  " + std::string(n.form) + " ");
    ASSERT_NE(line, std::string::npos) << n.form;
    std::size_t end = text.find('\n', line);
    if (text.compare(end + 1, 22, std::string(22, ' ')) == 0) end = text.find('\n', end + 1);
    const std::string lines = text.substr(line, end - line);
    for (const char* t : n.texts) EXPECT_NE(lines.find(t), std::string::npos) << n.form << ": " << t;
  }
  EXPECT_NE(text.find("use \"STDIN\""), std::string::npos);
}

TEST(HelpScreen, ExtendedKeyIsOneKeyPress) {
  SimulatedDos dos;
  RunContext rc(dos);
  dos.QueueExtendedKey(59);  // F1: 0, then 59
  dos.QueueExtendedKey(72);  // cursor up
  dos.QueueKey('z');
  ShowHelp(rc);
  EXPECT_EQ(dos.Transcript(), HelpTranscript());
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

TEST(HelpScreen, HelpAloneEndsWithExitCodeOneAndNothingAfter) {
  SimulatedDos dos;
  dos.QueueKeys("ab");
  auto r = test::RunOnSim(dos, "/Help");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.console.ends_with(HelpTranscript())) << r.console;
  // Written after the banner, and the usage hint of an error is not shown.
  EXPECT_TRUE(r.console.starts_with("VELM v2.10.")) << r.console;
  EXPECT_EQ(r.console.find("For help:"), std::string::npos);

  // /? is the same switch.
  SimulatedDos other;
  other.QueueKeys("ab");
  auto q = test::RunOnSim(other, "/?");
  EXPECT_EQ(q.exitCode, 1);
  EXPECT_EQ(q.console, r.console);
}

TEST(HelpScreen, HelpWithAFileSpecPrintsTheFileAfterwards) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "hello\r\n");
  dos.QueueKeys("ab");
  auto r = test::RunOnSim(dos, "/Help /O:OUT.PS A.TXT", "C:\\OUT.PS");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  std::size_t help = r.console.find(HelpTranscript());
  ASSERT_NE(help, std::string::npos) << r.console;
  EXPECT_NE(r.console.find("1 file processed.", help), std::string::npos) << r.console;
  EXPECT_NE(r.output.find("%!PS"), std::string::npos) << r.output;
}

TEST(HelpScreen, ConsoleThatIsNoTerminalGetsEveryLineEndedAndNoPause) {
  SimulatedDos dos;
  dos.SetConsoleIsTerminal(false);
  RunContext rc(dos);
  ShowHelp(rc);  // no key queued: a pause would stall the machine
  // The terminal's lines without the prompts, the last one ended too.
  std::string expected = HelpTranscript();
  for (std::size_t at; (at = expected.find(kPrompt + "\r")) != std::string::npos;)
    expected.erase(at, kPrompt.size() + 1);
  expected += "\n";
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
