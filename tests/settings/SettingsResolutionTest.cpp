/*
 * Drives command tails through the settings step and checks what it leaves behind: the derived
 * grid and feed flag, the adjusted switch entries, or the message and exit code of a refused
 * value. Most tests are tables whose rows get a new SettingsRun, because switch entries and
 * console text would otherwise carry over from one row to the next. A result of -1 from Read means
 * the step returned and the run may go on. The later tests fix the order of the stages: help,
 * clone, file check, then the judging of values. The last one runs the program as a whole.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/SettingsHarness.h"
#include "settings/SettingsResolution.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::FatalText;
using test::SettingsRun;

// A single value is a power of two split into columns and rows, with the odd factor of two going
// to the columns: 8 gives 4 by 2 and 32 gives 8 by 4. With a second value above zero the two are
// used directly, so 3:1 passes although 3 is no power of two. First values below 1 count as 1, and
// an active booklet gives 2 by 1 whatever /N says.
TEST(SettingsResolution, GridFromNpages) {
  struct Case {
    const char* tail;
    int columns, rows, cells;
  };
  const Case cases[] = {
      {" A.TXT", 2, 2, 4},  // the built-in 4:0
      {" /N:1 A.TXT", 1, 1, 1},
      {" /N:2 A.TXT", 2, 1, 2},
      {" /N:8 A.TXT", 4, 2, 8},
      {" /N:16 A.TXT", 4, 4, 16},
      {" /N:32 A.TXT", 8, 4, 32},
      {" /N:64 A.TXT", 8, 8, 64},
      {" /N:3:1 A.TXT", 3, 1, 3},
      {" /N:4:0 A.TXT", 2, 2, 4},
      {" /N:0 A.TXT", 1, 1, 1},
      {" /N:-4 A.TXT", 1, 1, 1},
      {" /N:-4:2 A.TXT", 1, 2, 2},
      {" /N:64:64 A.TXT", 64, 64, 4096},
      {" /N:5:3 /N:8 A.TXT", 8, 3, 24},  // a single value keeps the earlier second one
      {" /Booklet /N:8 A.TXT", 2, 1, 2},
      {" /Booklet /N:3:3 A.TXT", 2, 1, 2},
      {" /Booklet- /N:8 A.TXT", 4, 2, 8},
  };
  for (const Case& c : cases) {
    SettingsRun run;
    // An assertion, since the derived values mean nothing when the run was refused; the console
    // text then shows the reason.
    ASSERT_EQ(run.Read(c.tail), -1) << c.tail << run.Console();
    EXPECT_EQ(run.rc.derived.gridColumns, c.columns) << c.tail;
    EXPECT_EQ(run.rc.derived.gridRows, c.rows) << c.tail;
    EXPECT_EQ(run.rc.derived.cellsPerSheet, c.cells) << c.tail;
  }
}

// For /Npages a negative second value is what gets refused: -4:-2 fails while -4:2 is accepted as
// 1 by 2 above. A page range fails when it starts below 1 or ends before its start, but an end of
// 0 is accepted, as the 5:0 row further down shows.
TEST(SettingsResolution, RefusedValues) {
  struct Case {
    const char* tail;
    const char* message;
  };
  const Case cases[] = {
      {" /N:3 A.TXT", "/Npages - single value must be a power of 2"},
      {" /N:6 A.TXT", "/Npages - single value must be a power of 2"},
      {" /N:4:-1 A.TXT", "Invalid value on /NPAGES"},
      {" /N:-4:-2 A.TXT", "Invalid value on /NPAGES"},
      {" /Pages:5:3 A.TXT", "Illegal value on /Pages"},
      {" /Pages:0 A.TXT", "Illegal value on /Pages"},
      {" /Pages:-3 A.TXT", "Illegal value on /Pages"},
      {" /Pages:0 /Pages- A.TXT", "Illegal value on /Pages"},  // checked also when off
      {" /PFill:-1 A.TXT", "Invalid value on /PFILL"},
  };
  for (const Case& c : cases) {
    SettingsRun run;
    EXPECT_EQ(run.Read(c.tail), 1) << c.tail;
    // Compares the whole console, so a second message or help text would fail the row too.
    EXPECT_EQ(run.Console(), FatalText(c.message)) << c.tail;
  }
}

// The first two tails would be refused with a message if a file were named, and the third is
// acceptable. The same silent exit code 1 for them shows that the file check comes first.
TEST(SettingsResolution, WithoutFileSpecNothingElseIsJudged) {
  // The missing file spec ends the run before the grid or the range is
  // looked at.
  for (const char* tail : {" /N:3", " /Pages:0", " /N:8 /BOR:BOX"}) {
    SettingsRun run;
    EXPECT_EQ(run.Read(tail), 1) << tail;
    EXPECT_EQ(run.Console(), "") << tail;
  }
}

// One command tail, the switch to look at afterwards, and its entry in the form SettingsRun::Show
// writes. Show prints the values of a switch that is off as well, so "off 2" means that the switch
// was turned off and its 2 was kept.
struct EntryCase {
  const char* tail;
  Sw sw;
  const char* expected;
};

// Rows repeat a tail to look at several switches after the same command. Plain /Booklet leaves
// margins, spread and border as given, FULLPAGE replaces these three, and the D preset replaces
// margins and spread but keeps the border. A preset also turns its switch on: /PM- followed by the
// FULLPAGE preset ends as "on 0:0".
const EntryCase kEntryCases[] = {
    // Booklet presets replace what the user gave for the switches they set.
    {" /Booklet /PM:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::Npages,
     "off 2:0"},  // /Npages is read whether on or off
    {" /Booklet /PM:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::PHeader, "off \"@FSpec@@_@@FDate@\""},
    {" /Booklet /PM:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::PMargins, "on 10:10"},
    {" /Booklet /PM:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::Spread, "on 5:5"},
    {" /Booklet /PM:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::Border, "on BOX"},
    {" /Booklet:FULLPAGE /PMargins:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::PMargins, "on 0:0"},
    {" /Booklet:FULLPAGE /PMargins:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::Spread, "on 0:0"},
    {" /Booklet:FULLPAGE /PMargins:10:10 /SP:5:5 /BOR:BOX A.TXT", Sw::Border, "on NONE"},
    {" /Booklet:F /VH:x A.TXT", Sw::VHeader, "off \"x\""},
    {" /Booklet:F /PM- A.TXT", Sw::PMargins, "on 0:0"},
    {" /Booklet:D /PM:1:1 /SP:1:1 /BOR:BOX /VH:x A.TXT", Sw::PMargins, "on 27:46"},
    {" /Booklet:D /PM:1:1 /SP:1:1 /BOR:BOX /VH:x A.TXT", Sw::Spread, "on 54:0"},
    {" /Booklet:D /PM:1:1 /SP:1:1 /BOR:BOX /VH:x A.TXT", Sw::Border, "on BOX"},
    {" /Booklet:D /PM:1:1 /SP:1:1 /BOR:BOX /VH:x A.TXT", Sw::VHeader, "on \"x\""},
    {" /Booklet:D /PM:1:1 A.TXT", Sw::PHeader, "off \"@FSpec@@_@@FDate@\""},
    {" /Booklet- /N:8 /PH:x A.TXT", Sw::PHeader, "on \"x\""},
    // Page fill is meaningless for booklets and two-pass feeds.
    {" /PFill:2 A.TXT", Sw::PFill, "on 2"},
    {" /Feed:2PASS /PFill:2 A.TXT", Sw::PFill, "off 2"},
    {" /Feed:RBACKS /PFill:2 A.TXT", Sw::PFill, "off 2"},
    {" /Feed:BOTHFILE /PFill:2 A.TXT", Sw::PFill, "on 2"},
    {" /Booklet /PFill:2 A.TXT", Sw::PFill, "off 2"},
    // A prescan prints nothing.
    {" /PREscan /Output:FILE.PS A.TXT", Sw::Output, "on \"NUL\""},
    {" /PREscan- /Output:FILE.PS A.TXT", Sw::Output, "on \"FILE.PS\""},
    // Ranges that pass.
    {" /Pages:5 A.TXT", Sw::Pages, "on 5:0"},
    {" /Pages:5:0 A.TXT", Sw::Pages, "on 5:0"},
    {" /Pages:5:5 A.TXT", Sw::Pages, "on 5:5"},
};

TEST(SettingsResolution, PresetsAndAdjustedEntries) {
  for (const EntryCase& c : kEntryCases) {
    SettingsRun run;
    ASSERT_EQ(run.Read(c.tail), -1) << c.tail << run.Console();
    EXPECT_EQ(run.Show(c.sw), c.expected) << c.tail;
  }
}

TEST(SettingsResolution, TwoPassFeeds) {
  // The order carries the expectation: the first four feeds print in one pass, and those from
  // index 4, 2PASS, onwards need two. A keyword added in the wrong group shifts that boundary.
  const char* feeds[] = {"MANUAL", "CONTINUOUS", "BOTH",  "BOTHFILE", "2PASS",
                         "2PFLAT", "FRONTS",     "BACKS", "RBACKS"};
  for (int i = 0; i < 9; ++i) {
    SettingsRun run;
    ASSERT_EQ(run.Read(std::string(" /Feed:") + feeds[i] + " A.TXT"), -1);
    EXPECT_EQ(run.rc.derived.twoPassFeed, i >= 4) << feeds[i];
  }
}

// Both runs show the same help and differ just in the file spec, which decides between going on
// (-1) and ending with code 1. Ending on the last help line proves that neither adds a message.
TEST(SettingsResolution, HelpThenTheRunGoesOn) {
  const std::string lastHelpLine =
      "  - Use \"@@\" for an actual \"@\"; use \"@_@\" to insert equal number of spaces.";
  // With a file spec the settings step returns after the help.
  SettingsRun withFile;
  withFile.dos.QueueKeys("xx");
  EXPECT_EQ(withFile.Read(" /Help A.TXT"), -1);
  EXPECT_TRUE(withFile.Console().ends_with(lastHelpLine));

  // Alone it ends silently after the help.
  SettingsRun alone;
  alone.dos.QueueKeys("xx");
  EXPECT_EQ(alone.Read(" /Help"), 1);
  EXPECT_TRUE(alone.Console().ends_with(lastHelpLine));
}

TEST(SettingsResolution, CloneComesAfterHelpAndBeforeTheFileCheck) {
  // No VELM.EXE on the simulated drive: cloning fails with its message,
  // with or without file specs, and after the help screen.
  const std::string cloneFailed =
      FatalText("Could not clone VELM.EXE; must be in current directory");
  // With no file spec the clone message appears instead of the silent ending, so cloning is tried
  // before the file check.
  SettingsRun alone;
  EXPECT_EQ(alone.Read(" /CLone"), 1);
  EXPECT_EQ(alone.Console(), cloneFailed);

  SettingsRun withHelp;
  withHelp.dos.QueueKeys("xx");
  // The /N:3 would be refused with its own message, but the clone failure ends the run earlier.
  // The console begins with the usage line because the settings step alone prints no banner.
  EXPECT_EQ(withHelp.Read(" /Help /CLone /N:3 A.TXT"), 1);
  EXPECT_TRUE(withHelp.Console().starts_with("Usage: VELM"));
  EXPECT_TRUE(withHelp.Console().ends_with(cloneFailed));
}

// The prescan redirects the output to NUL, so the run succeeds and the named file must not even be
// created.
TEST(SettingsResolution, WholeRunPrescanWritesNothingToTheOutputFile) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "one\r\ntwo\r\n");
  auto r = test::RunOnSim(dos, "/PREscan /Output:FILE.PS A.TXT", "C:\\FILE.PS");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  EXPECT_FALSE(dos.FileExists("C:\\FILE.PS"));
}

}  // namespace
}  // namespace velm
