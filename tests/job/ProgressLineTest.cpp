/*
 * Drives ShowProgress against a simulated DOS machine and compares the console text, device bytes
 * and clock times it leaves behind. State goes in through the RunContext (job fields, page count,
 * switches), and the result is read back from the machine's screen, transcript and device log. The
 * first group covers wording and how a long path is shortened to fit the console width. The
 * ProgressReload group opens an output first, because a device and a disk file are treated
 * differently, and queues the key that ends the wait. The last two tests run whole two-pass jobs,
 * so that the prompt is seen in its place between the passes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "job/ProgressLine.h"
#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "support/SimRun.h"

namespace velm {
namespace {

// The host splits paths at "/"; everything else as on DOS.
class SlashDos : public SimulatedDos {
 public:
  char PathSeparator() override { return '/'; }
};

// Holds a reference to the machine and builds the context on it, so the machine has to be declared
// before the fixture and outlive it. The pass is a plain field that a test may change between
// calls to Shown.
struct ProgressFixture {
  explicit ProgressFixture(SimulatedDos& machine)
      : dos(machine), rc(std::make_unique<RunContext>(machine)) {}
  SimulatedDos& dos;
  std::unique_ptr<RunContext> rc;
  Pass pass = Pass::Printing;

  // What the console line shows after the call.
  std::string Shown(ProgressEvent event, int percent) {
    ShowProgress(*rc, event, percent, pass);
    // Taken from the rendered screen, not the raw transcript, so carriage returns and erasures
    // have already had their effect and a second call yields the new line alone.
    auto lines = dos.ScreenLines();
    return lines.empty() ? std::string() : lines.back();
  }
};

// One row of the table below. Rows are initialised by position, so a field added or moved here
// shifts the meaning of every row.
struct LineCase {
  const char* what;
  const char* fileSpec;
  bool psInput;
  InputKind kind;
  bool countingOnly;
  // The page shown is vpage plus vpageOffset, so 3 with an offset of 2 gives "VPage: 5". A
  // vpageTotal of 0 means the total is unknown and leaves out the "of 12" part.
  int vpage, vpageOffset, vpageTotal;
  // 64 bits wide, since one row counts to 5000000000, beyond a 32-bit integer. A lineTotal of 0
  // leaves out the "of" part, as with pages.
  int64_t line, lineTotal;
  // The page total reported by the prescan-complete line, which does not use vpageTotal: 7 here
  // gives "7 VPages".
  int pageCount;
  // sheetTotal counts sides over both passes, so the prompt asks for half of it times the copies:
  // 6 sides with 2 copies give 6 / 2 * 2 = 6 sheets, and 2 sides with 1 copy give 1 sheet.
  int sheetTotal, ucopies;
  // The percentage left by an earlier call. It shows up again when the call passes a repeat value
  // such as 128 or 255, and a remembered 0 prints no percentage.
  uint8_t percentBefore;
  ProgressEvent event;
  int percent;
  const char* expected;
};

constexpr ProgressEvent kPage = ProgressEvent::PageStatus;
constexpr ProgressEvent kPrescan = ProgressEvent::PrescanComplete;
constexpr InputKind kAuto = InputKind::Automatic;

// The label in parentheses depends on psInput first: without it the label is ASCII whatever the
// kind, and with it an Automatic kind reads PS until a more specific one is set. The line number
// appears for text input and is left out for PostScript.
const LineCase kLineCases[] = {
    {"whole-file text", "C:\\DOCS\\REPORT.TXT", false, kAuto, false, 3, 0, 0, 120, 0, 0, 0, 1, 0,
     kPage, 45, "C:\\DOCS\\REPORT.TXT (ASCII) ... VPage: 3; Line: 120 (45%)"},
    {"counted text", "C:\\DOCS\\REPORT.TXT", false, kAuto, false, 3, 0, 12, 120, 500, 0, 0, 1, 0,
     kPage, 0, "C:\\DOCS\\REPORT.TXT (ASCII) ... VPage: 3 of 12; Line: 120 of 500"},
    {"page offset of a moved table of contents", "C:\\A.TXT", false, kAuto, false, 3, 2, 0, 7, 0, 0,
     0, 1, 0, kPage, 0, "C:\\A.TXT (ASCII) ... VPage: 5; Line: 7"},
    {"PostScript scan", "C:\\PS\\BROCHURE.PS", true, kAuto, true, 1, 0, 0, 1, 0, 0, 0, 1, 0, kPage,
     30, "C:\\PS\\BROCHURE.PS (PS) ... Prescanning (30%)"},
    {"after the scan: the kind found, no line", "C:\\PS\\BROCHURE.PS", true, InputKind::Windows,
     false, 2, 0, 0, 40, 0, 0, 0, 1, 0, kPage, 0, "C:\\PS\\BROCHURE.PS (Win) ... VPage: 2"},
    {"counting pass of text says prescanning whatever the event", "C:\\A.TXT", false, kAuto, true,
     0, 0, 0, 1, 0, 0, 0, 1, 0, ProgressEvent::CopyingTrailer, 0,
     "C:\\A.TXT (ASCII) ... Prescanning"},
    {"prescan totals, plural and singular", "C:\\A.TXT", false, kAuto, false, 0, 0, 0, 1, 1, 7, 0,
     1, 0, kPrescan, 0, "C:\\A.TXT (ASCII) ... Prescan complete: 7 VPages; 1 Line"},
    {"prescan of PostScript: no line total", "C:\\B.PS", true, InputKind::PS, false, 0, 0, 0, 1, 0,
     1, 0, 1, 0, kPrescan, 0, "C:\\B.PS (PS) ... Prescan complete: 1 VPage"},
    {"prescan of nothing", "C:\\E.TXT", false, kAuto, false, 0, 0, 0, 1, 2, 0, 0, 1, 0, kPrescan, 0,
     "C:\\E.TXT (ASCII) ... Prescan complete: 0 VPages; 2 Lines"},
    {"percent 100", "C:\\A.TXT", false, kAuto, false, 1, 0, 0, 1, 0, 0, 0, 1, 0, kPage, 100,
     "C:\\A.TXT (ASCII) ... VPage: 1; Line: 1 (100%)"},
    {"255 repeats the previous percentage", "C:\\A.TXT", false, kAuto, false, 1, 0, 0, 9, 0, 0, 0,
     1, 45, kPage, 255, "C:\\A.TXT (ASCII) ... VPage: 1; Line: 9 (45%)"},
    {"128 repeats a previous 0: nothing shown", "C:\\A.TXT", false, kAuto, false, 1, 0, 0, 9, 0, 0,
     0, 1, 0, kPage, 128, "C:\\A.TXT (ASCII) ... VPage: 1; Line: 9"},
    {"standard input has no name", "", false, kAuto, false, 1, 0, 0, 1, 0, 0, 0, 1, 0, kPage, 0,
     " (ASCII) ... VPage: 1; Line: 1"},
    {"kind labels", "C:\\W.PS", true, InputKind::WP5, false, 0, 0, 0, 1, 0, 0, 0, 1, 0,
     ProgressEvent::CopyingPrologue, 0, "C:\\W.PS (WP5) ... Copying Prologue"},
    {"kind labels", "C:\\V.PS", true, InputKind::VP2, false, 0, 0, 0, 1, 0, 0, 0, 1, 0,
     ProgressEvent::CopyingTrailer, 0, "C:\\V.PS (VP2) ... Copying Trailer"},
    {"kind labels", "C:\\HEADER.PS", true, InputKind::PS1, false, 0, 0, 0, 1, 0, 0, 0, 1, 0,
     ProgressEvent::CopyingPrologueFile, 0, "C:\\HEADER.PS (PS1) ... Copying Prologue File"},
    {"kind labels; an unknown event has no status", "C:\\M.PS", true, InputKind::MW, false, 0, 0, 0,
     1, 0, 0, 0, 1, 0, ProgressEvent::None, 0, "C:\\M.PS (MW) ... "},
    {"ASCII mode on a PostScript kind", "C:\\T.PS", false, InputKind::PS, false, 1, 0, 0, 1, 0, 0,
     0, 1, 0, kPage, 0, "C:\\T.PS (ASCII) ... VPage: 1; Line: 1"},
    {"reload 3 sheets times 2 copies", "C:\\A.TXT", false, kAuto, false, 0, 0, 0, 1, 0, 0, 6, 2, 0,
     ProgressEvent::ReloadPrompt, 0, "C:\\A.TXT (ASCII) ... Reload 6 sheets and hit a key  "},
    {"reload 1 sheet", "C:\\A.TXT", false, kAuto, false, 0, 0, 0, 1, 0, 0, 2, 1, 0,
     ProgressEvent::ReloadPrompt, 0, "C:\\A.TXT (ASCII) ... Reload 1 sheet and hit a key  "},
    {"wide counters", "C:\\BIG.TXT", false, kAuto, false, 70000, 0, 0, 5000000000LL, 0, 0, 0, 1, 0,
     kPage, 0, "C:\\BIG.TXT (ASCII) ... VPage: 70000; Line: 5000000000"},
};

TEST(ProgressLine, LinesOnAnEightyColumnConsole) {
  for (const LineCase& c : kLineCases) {
    // A new machine for each row, because the transcript check below expects the carriage return
    // at the very start of the output.
    SimulatedDos dos;
    dos.QueueKeys("x");  // for the reload prompt, which waits on a device
    ProgressFixture f(dos);
    JobState& job = f.rc->job;
    job.fileSpec = c.fileSpec;
    job.psInput = c.psInput;
    job.inputKind = c.kind;
    f.pass = c.countingOnly ? Pass::Counting : Pass::Printing;
    job.vpageCounter = c.vpage;
    job.vpageOffset = c.vpageOffset;
    job.vpageTotal = c.vpageTotal;
    job.lineNumber = c.line;
    job.lineTotal = c.lineTotal;
    job.sheetTotal = c.sheetTotal;
    job.percentDone = c.percentBefore;
    f.rc->pages.count = c.pageCount;
    f.rc->switches.SetValue1(Sw::UCopies, static_cast<int16_t>(c.ucopies));
    EXPECT_EQ(f.Shown(c.event, c.percent), c.expected) << c.what;
    // Written in place: back to the start, the line, the rest cleared.
    EXPECT_EQ(dos.Transcript().rfind("\r", 0), 0u) << c.what;
    // The erase sequence must come directly after the text. A shorter line written over a longer
    // one would otherwise leave the old tail on the screen.
    EXPECT_NE(dos.Transcript().find(std::string(c.expected) + "\x1b[K"), std::string::npos)
        << c.what;
  }
}

TEST(ProgressLine, LongPathLosesLeadingDirectoriesUntilItFits) {
  std::string dirs;
  for (char d = '1'; d <= '9'; ++d) dirs += std::string("DIRECTO") + d + "\\";
  const std::string path = "C:\\" + dirs + "LONGREPORT12.TXT";
  // 3 for the drive, 9 directories of 9 characters each, and 16 for the name. The widths expected
  // below depend on this sum.
  ASSERT_EQ(path.size(), 100u);
  SimulatedDos dos;
  ProgressFixture f(dos);
  f.rc->job.fileSpec = path;
  f.rc->job.vpageCounter = 1;
  std::string shown = f.Shown(kPage, 0);
  // The usable width is 79, one less than the console. The text after the path takes 30, so "..."
  // with three directories and the name makes 3 + 27 + 16 + 30 = 76, while a fourth directory
  // would make 85.
  EXPECT_EQ(shown,
            "...DIRECTO7\\DIRECTO8\\DIRECTO9\\LONGREPORT12.TXT (ASCII) ... VPage: 1; Line: 1");
  EXPECT_LE(shown.size(), 79u);

  // With a percentage one more directory has to go.
  shown = f.Shown(kPage, 100);
  // The percentage adds 7 characters, and 76 + 7 = 83 is too long. Dropping DIRECTO7 brings the
  // line to 74.
  EXPECT_EQ(shown, "...DIRECTO8\\DIRECTO9\\LONGREPORT12.TXT (ASCII) ... VPage: 1; Line: 1 (100%)");

  // A narrower console drops every directory, then cuts on the left to
  // exactly the width.
  dos.SetConsoleWidth(40);
  shown = f.Shown(kPage, 0);
  // Even the bare name needs 3 + 16 + 30 = 49 of the 39 columns. The last 36 characters are kept
  // after the dots, which leaves 6 for the name: "12.TXT".
  EXPECT_EQ(shown, "...12.TXT (ASCII) ... VPage: 1; Line: 1");
  EXPECT_EQ(shown.size(), 39u);

  // A name of hundreds of characters is fitted the same way.
  dos.SetConsoleWidth(80);
  // The paths are 251, 261 and 411 characters long, yet the result is the same, because it depends
  // on what fits at the end and not on how much is dropped. Three directories make 71, a fourth
  // would make 81.
  for (int dirs : {24, 25, 40}) {
    std::string deep = "C:\\";
    for (int i = 0; i < dirs; ++i) deep += "DIRECTORY\\";
    f.rc->job.fileSpec = deep + "FILE.TXT";
    EXPECT_EQ(f.Shown(kPage, 0),
              "...DIRECTORY\\DIRECTORY\\DIRECTORY\\FILE.TXT (ASCII) ... VPage: 1; Line: 1")
        << dirs;
  }
}

TEST(ProgressLine, LineWithoutDirectoriesIsCutOnTheLeft) {
  SimulatedDos dos;
  ProgressFixture f(dos);
  f.rc->job.fileSpec = std::string(100, 'N');
  f.rc->job.vpageCounter = 1;
  std::string shown = f.Shown(kPage, 0);
  EXPECT_EQ(shown.size(), 79u);
  // With no separator there is nothing to drop by directory, so the cut falls inside the name: 3 +
  // 46 + 30 = 79.
  EXPECT_EQ(shown, "..." + std::string(46, 'N') + " (ASCII) ... VPage: 1; Line: 1");

  dos.SetConsoleWidth(40);
  f.rc->job.fileSpec = "C:\\DOCS\\REPORTS\\1994\\MARCH.TXT";
  shown = f.Shown(kPage, 0);
  // Dropping all directories still leaves 3 + 9 + 30 = 42 characters for 39 columns, so the name
  // loses its first three letters as well.
  EXPECT_EQ(shown, "...CH.TXT (ASCII) ... VPage: 1; Line: 1");
  // A line that fits is left alone.
  dos.SetConsoleWidth(61);
  // The path and the rest are 30 characters each, and 60 is exactly the limit at width 61.
  EXPECT_EQ(f.Shown(kPage, 0), "C:\\DOCS\\REPORTS\\1994\\MARCH.TXT (ASCII) ... VPage: 1; Line: 1");
}

TEST(ProgressLine, HostPathsAreShortenedAtTheirSeparator) {
  SlashDos dos;
  ProgressFixture f(dos);
  dos.SetConsoleWidth(50);
  f.rc->job.fileSpec = "/home/operator/reports/1994/march.txt";
  f.rc->job.vpageCounter = 2;
  // The machine's separator decides where directories end. "...1994/march.txt" gives 47 of 49
  // columns, and keeping "reports/" too would give 55.
  EXPECT_EQ(f.Shown(kPage, 0), "...1994/march.txt (ASCII) ... VPage: 2; Line: 1");
}

// The host keeps the file's own name in sight however narrow the console.
class NameKeepingDos : public SlashDos {
 public:
  bool KeepsFileNamesVisible() override { return true; }
};

TEST(ProgressLine, NarrowHostConsoleKeepsTheFileName) {
  NameKeepingDos dos;
  ProgressFixture f(dos);
  f.rc->job.vpageCounter = 3;
  f.rc->job.lineNumber = 120;
  // The text after the path is 38 characters here. At width 50 the name makes 47, but "..." before
  // it would make 50 against a limit of 49, so the dots go. At width 61 the line with two
  // directories is exactly 60. The long name at width 50 is shortened to 49 / 3 = 16 characters,
  // and the status is cut to the remaining 33. At widths 30 and 24 the name still gets 12, more
  // than a third.
  struct Case {
    std::string spec;
    int width;
    std::string shown;
  } cases[] = {
      // Directories go first, then the "..." that stood for them.
      {"/home/u/reports/march.txt", 50, "march.txt (ASCII) ... VPage: 3; Line: 120 (45%)"},
      {"/home/u/reports/march.txt", 61,
       "...u/reports/march.txt (ASCII) ... VPage: 3; Line: 120 (45%)"},
      // Then the name loses its middle, down to a third of the line, and
      // the status gives way.
      {"/home/u/quarterly-report-march-1994.txt", 50,
       "quarter...94.txt (ASCII) ... VPage: 3; Line: 120 "},
      {"/home/u/quarterly-report-march-1994.txt", 30, "quart....txt (ASCII) ... VPag"},
      // Never in the middle of a character.
      {"/home/u/r\xc3\xa9sum\xc3\xa9-de-l'ann\xc3\xa9"
       "e.txt",
       24, "r\xc3\xa9su....txt (ASCII) .."},
  };
  for (const Case& c : cases) {
    dos.SetConsoleWidth(c.width);
    f.rc->job.fileSpec = c.spec;
    const std::string shown = f.Shown(kPage, 45);
    EXPECT_EQ(shown, c.shown) << c.width;
    // The size is in bytes, so an accented letter in UTF-8 counts as two: "résu....txt" is 12
    // bytes, and 11 more of the status reach the limit of 23.
    EXPECT_LE(shown.size(), static_cast<std::size_t>(c.width - 1)) << c.spec;
  }
}

TEST(ProgressLine, RecordsTheEventAndPercentageForLaterCalls) {
  SimulatedDos dos;
  dos.QueueKeys("x");
  ProgressFixture f(dos);
  JobState& job = f.rc->job;
  job.fileSpec = "C:\\A.PS";
  job.psInput = true;
  ShowProgress(*f.rc, ProgressEvent::CopyingTrailer, 30);
  EXPECT_EQ(job.currentEvent, ProgressEvent::CopyingTrailer);
  EXPECT_EQ(job.percentDone, 30);
  // kRepeatPercent redraws the line with the stored percentage and leaves it stored, so a caller
  // can refresh the line without knowing how far the job is.
  ShowProgress(*f.rc, job.currentEvent, kRepeatPercent);
  EXPECT_EQ(job.percentDone, 30);
  EXPECT_EQ(dos.ScreenLines().back(), "C:\\A.PS (PS) ... Copying Trailer (30%)");
  // After the reload prompt the page status is current again.
  ShowProgress(*f.rc, ProgressEvent::ReloadPrompt, 0);
  // If the prompt stayed current, a later repeat of currentEvent would ask for paper again.
  EXPECT_EQ(job.currentEvent, ProgressEvent::PageStatus);
  EXPECT_EQ(job.percentDone, 0);
}

// The reload prompt on a device output: the printer is kept busy while the
// operator reloads the paper.
class ProgressReload : public testing::Test {
 protected:
  void SetUp() override {
    rc = std::make_unique<RunContext>(dos);
    rc->job.fileSpec = "C:\\A.TXT";
    // Four sides, which the prompt turns into 2 sheets.
    rc->job.sheetTotal = 4;
  }
  void OpenOutput(std::string_view name) { rc->output.Open(*rc, name); }
  // The console output of the prompt after the line itself.
  std::string AfterLine() const {
    const std::string& t = dos.Transcript();
    std::size_t at = t.find("\x1b[K");
    // Skips the three bytes of the erase sequence. What follows is the bell and the spinner.
    return at == std::string::npos ? t : t.substr(at + 3);
  }

  // Declared before the context, so that it is destroyed after it.
  SimulatedDos dos;
  std::unique_ptr<RunContext> rc;
};

TEST_F(ProgressReload, IdlerSpinsAndSendsALineEndEveryQuarterSecond) {
  OpenOutput("PRN");
  dos.QueueKeyAt(1000, 'x');
  ShowProgress(*rc, ProgressEvent::ReloadPrompt, 0);
  // The prompt ends in two spaces. The first backspace moves onto the second one, and the spinner
  // turns in that column.
  EXPECT_EQ(dos.ScreenLines().back(), "C:\\A.TXT (ASCII) ... Reload 2 sheets and hit a key |");
  EXPECT_EQ(AfterLine(), "\a\b/\b-\b\\\b|");
  EXPECT_EQ(dos.DeviceOutput("PRN"), "\r\n\r\n\r\n\r\n");
  // A key that arrives exactly on a turn does not suppress it: the fourth line end is still sent
  // at 1000 before the wait ends.
  EXPECT_EQ(dos.DeviceWriteTimes("PRN"), (std::vector<int64_t>{250, 500, 750, 1000}));
  EXPECT_EQ(dos.NowMs(), 1000);
  EXPECT_FALSE(dos.KeyPressed());  // the key was taken
  // The spinner's polls and the key belong to one wait, ended after it.
  EXPECT_EQ(dos.KeyWaitsBegun(), 1);
  EXPECT_EQ(dos.KeyWaitDepth(), 0);
}

TEST_F(ProgressReload, BellRingsAgainAfterEverySixtyFourTurns) {
  OpenOutput("PRN");
  // The key arrives at 16100 ms, between turns 64 and 65. It is noticed at the end of the running
  // quarter second, so turn 65 still happens, at 16250 ms.
  dos.QueueKeyAt(64 * 250 + 100, 'x');
  ShowProgress(*rc, ProgressEvent::ReloadPrompt, 0);
  std::string expected = "\a";
  const char spinner[] = "/-\\|";
  for (int turn = 1; turn <= 65; ++turn) {
    expected += '\b';
    // Turn 64 lands on index 3, the bar, and turn 65 starts again with the slash. The second bell
    // follows the character of turn 64.
    expected += spinner[(turn - 1) % 4];
    if (turn == 64) expected += '\a';
  }
  EXPECT_EQ(AfterLine(), expected);
  EXPECT_EQ(dos.DeviceWrites("PRN").size(), 65u);
  EXPECT_EQ(dos.DeviceWriteTimes("PRN").back(), 65 * 250);
}

TEST_F(ProgressReload, ExtendedKeyIsReadWhole) {
  OpenOutput("PRN");
  dos.QueueExtendedKey(59);  // F1
  ShowProgress(*rc, ProgressEvent::ReloadPrompt, 0);
  // DOS delivers an extended key as a zero and then a scan code. If just the zero were read, the
  // scan code would still be waiting and would answer the next prompt.
  EXPECT_FALSE(dos.KeyPressed());
  EXPECT_EQ(AfterLine(), "\a");
  EXPECT_EQ(dos.DeviceOutput("PRN"), "");
}

TEST_F(ProgressReload, WithoutIdlerOnlyWaits) {
  OpenOutput("PRN");
  rc->switches.SetOn(Sw::Idler, false);
  dos.QueueKeyAt(5000, 'x');
  ShowProgress(*rc, ProgressEvent::ReloadPrompt, 0);
  EXPECT_EQ(AfterLine(), "\a");
  EXPECT_EQ(dos.DeviceOutput("PRN"), "");
  EXPECT_EQ(dos.NowMs(), 5000);
  EXPECT_FALSE(dos.KeyPressed());
}

TEST_F(ProgressReload, DiskFileOutputNeitherPromptsNorWaits) {
  OpenOutput("C:\\OUT.PS");
  dos.QueueKeys("x");
  // Measured after the output is opened, so the comparison covers the prompt call alone.
  std::size_t before = dos.Transcript().size();
  ShowProgress(*rc, ProgressEvent::ReloadPrompt, 0);
  EXPECT_EQ(dos.Transcript().size(), before);
  EXPECT_TRUE(dos.KeyPressed());  // nobody read it
  EXPECT_EQ(dos.NowMs(), 0);
  rc->output.Close(*rc);
  EXPECT_EQ(dos.FileContent("C:\\OUT.PS"), "");
}

TEST_F(ProgressReload, CountingPassKeepsOnlyADevicePrinterBusy) {
  struct Case {
    const char* output;
    bool idler;
    std::size_t lineEnds;
  } cases[] = {{"PRN", true, 3}, {"PRN", false, 0}, {"C:\\OUT.PS", true, 0}};
  for (const Case& c : cases) {
    SimulatedDos machine;
    auto ctx = std::make_unique<RunContext>(machine);
    ctx->output.Open(*ctx, c.output);
    ctx->switches.SetOn(Sw::Idler, c.idler);
    // One line end per counting call, with no waiting involved: three calls give three on a device
    // with the idler on.
    for (int i = 0; i < 3; ++i)
      ShowProgress(*ctx, ProgressEvent::PageStatus, 10 * i, Pass::Counting);
    ShowProgress(*ctx, ProgressEvent::PageStatus, 50);  // a real page: no filler
    // Closed before the output is read back, so that the comparison sees everything written.
    ctx->output.Close(*ctx);
    std::string written = std::string(c.output) == "PRN" ? machine.DeviceOutput("PRN")
                                                         : machine.FileContent(c.output);
    std::string expected;
    for (std::size_t i = 0; i < c.lineEnds; ++i) expected += "\r\n";
    EXPECT_EQ(written, expected) << c.output << " idler " << c.idler;
  }
}

// Ten text pages, 4 up, two passes: side 4 (empty pages) and side 2 go
// first, then the operator reloads, then sides 1 and 3.
std::string TenPages() {
  std::string text;
  // The form feed forces a new page after a single line, so ten short lines make ten pages.
  for (int i = 1; i <= 10; ++i) text += "page " + std::to_string(i) + "\n\f";
  return text;
}

TEST(ProgressRun, TwoPassJobToAPrinterPromptsBetweenThePasses) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", TenPages());
  dos.QueueKeyAt(1000, 'x');
  // Ten pages at 4 to a side are padded to 16, which makes 4 sides, 2 per pass. With 2 copies the
  // prompt asks for 2 * 2 = 4 sheets.
  auto r = test::RunOnSim(dos, "/Feed:2PASS /UCopies:2 A.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_NE(r.console.find(
                "\rC:\\A.TXT (ASCII) ... Reload 4 sheets and hit a key  \x1b[K\a\b/\b-\b\\\b|"),
            std::string::npos)
      << r.console;
  // The printer got a line end at every turn of the spinner, between the
  // back pass and the front pass.
  const std::string idle = "VELM$showpage\r\n\r\n\r\n\r\n\r\n%%Page: ";
  std::size_t at = r.output.find(idle);
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(idle, at + 1), std::string::npos);
  EXPECT_LT(r.output.find("(page 8) show"), at);
  EXPECT_GT(r.output.find("(page 1) show"), at);
  EXPECT_GT(r.output.find("(page 9) show"), at);
  std::vector<int64_t> idleTimes;
  const auto writes = dos.DeviceWrites("PRN");
  const auto times = dos.DeviceWriteTimes("PRN");
  for (std::size_t i = 0; i < writes.size(); ++i)
    if (writes[i] == "\r\n" && times[i] > 0) idleTimes.push_back(times[i]);
  EXPECT_EQ(idleTimes, (std::vector<int64_t>{250, 500, 750, 1000}));
  EXPECT_FALSE(dos.KeyPressed());
  EXPECT_NE(r.console.find("1 file processed."), std::string::npos);
}

TEST(ProgressRun, TwoPassJobToADiskFileRunsStraightThrough) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", TenPages());
  dos.QueueKeys("x");
  auto r = test::RunOnSim(dos, "/Feed:2PASS /O:C:\\OUT.PS A.TXT", "C:\\OUT.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(r.console.find("Reload"), std::string::npos) << r.console;
  EXPECT_EQ(r.console.find('\a'), std::string::npos);
  EXPECT_EQ(r.output.find("\r\n\r\n"), std::string::npos);
  // The back pass still comes first. Writing to a file removes the pause but does not change the
  // page order.
  EXPECT_LT(r.output.find("(page 8) show"), r.output.find("(page 1) show"));
  EXPECT_TRUE(dos.KeyPressed());  // nobody waited for it
  EXPECT_EQ(dos.NowMs(), 0);
}

}  // namespace
}  // namespace velm
