/*
 * Drives CriticalErrorHandler on a simulated DOS machine and checks its answers, its prompts on
 * the top screen row and the times of its beeps. Faults and timed keys are queued first; a DOS
 * call then fails, the machine calls the installed handler, and the answer decides how that call
 * ends. Some tests skip the DOS call and hand the handler an error record directly. The switches
 * in RunContext carry state from one error to the next, namely the silent retries left and the
 * network access mode, so the order of steps within a test matters. The last test takes a whole
 * print run to its abort.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "runtime/CriticalError.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using Row = std::array<ScreenCell, kScreenColumns>;

// Keeps every top row the handler writes, attributes included.
class RecordingDos : public SimulatedDos {
 public:
  // The row is recorded and then passed on, so the simulated screen still changes and TopRowText
  // shows what the handler left there.
  void WriteTopRow(const ScreenCell (&cells)[kScreenColumns]) override {
    Row row;
    std::copy(cells, cells + kScreenColumns, row.begin());
    rows.push_back(row);
    SimulatedDos::WriteTopRow(cells);
  }
  // The hook runs at the first Sound call after it is set, whatever the frequency, so a silence
  // counts too. It lets a test queue a key after the handler has flushed the keyboard.
  void Sound(int frequency) override {
    SimulatedDos::Sound(frequency);
    if (onFirstBeep) {
      // The hook is taken out and cleared before it is called, so it runs once even if it leads to
      // another Sound. The explicit nullptr is needed because a moved-from std::function may still
      // hold a target.
      auto hook = std::move(onFirstBeep);
      onFirstBeep = nullptr;
      hook();
    }
  }
  std::vector<Row> rows;
  std::function<void()> onFirstBeep;
};

std::string RowText(const Row& row) {
  std::string s;
  for (const ScreenCell& c : row) s += static_cast<char>(c.character);
  return s;
}

// Fills a text with blanks to the width of the row, since the tests compare whole rows. A text
// longer than the row would be cut by the same resize.
std::string Padded(std::string s) {
  s.resize(kScreenColumns, ' ');
  return s;
}

// The record for a failing PRN. The name field is eight characters filled with blanks, and the
// copy leaves out the terminating zero; the prompts show the name without the blanks, as "PRN:".
CriticalErrorInfo Printer(int code) {
  CriticalErrorInfo info;
  info.code = code;
  info.characterDevice = true;
  const char name[] = "PRN     ";
  std::copy(name, name + 8, info.deviceName);
  return info;
}

// The record for a failing disk drive, counted from 0, so 0 is A: and 2 is C:.
CriticalErrorInfo Drive(int drive, int code) {
  CriticalErrorInfo info;
  info.code = code;
  info.drive = drive;
  return info;
}

constexpr const char* kLocked = "C:\\SHARED\\DATA.TXT";

class CriticalErrorTest : public testing::Test {
 protected:
  // The context has its own copy of the DOS version, so it is taken from the machine here. The top
  // row gets a known text and colour so that a test can tell whether the handler gave it back.
  void SetUp() override {
    rc = std::make_unique<RunContext>(dos);
    rc->dosVersion = dos.GetDosVersion();
    dos.SetCriticalErrorHandler(
        [this](const CriticalErrorInfo& info) { return CriticalErrorHandler(*rc, info); });
    dos.AddFile(kLocked, "data\n");
    dos.SetTopRow("C:\\> dir", 0x1E);
  }
  // The handler's lambda uses rc through this fixture, so it is taken off the machine before the
  // fixture goes.
  void TearDown() override { dos.SetCriticalErrorHandler(nullptr); }

  void SetDos(int major, int minor) {
    dos.SetDosVersion(major, minor);
    rc->dosVersion = dos.GetDosVersion();
  }
  // Opens the locked file; returns the DOS result.
  int OpenLocked() {
    // The handler runs inside Open. A result of 0 means that a retry succeeded or the error was
    // ignored; the handle is then closed so that the next call starts afresh. On an abort the
    // exception passes through here to the caller.
    FileHandle h = kNoHandle;
    int err = dos.Open(kLocked, OpenMode::kRead, h).dosCode;
    if (err == 0) dos.Close(h);
    return err;
  }
  std::vector<CriticalAnswer> Answers() const {
    std::vector<CriticalAnswer> a;
    for (const auto& e : dos.CriticalErrors()) a.push_back(e.answer);
    return a;
  }
  // Tones the handler played, without the silences.
  std::vector<int64_t> BeepTimes() const {
    std::vector<int64_t> t;
    for (const auto& s : dos.Sounds())
      if (s.frequency != 0) t.push_back(s.atMs);
    return t;
  }

  // Declared before rc, so the machine is destroyed after the context that was built on it.
  RecordingDos dos;
  std::unique_ptr<RunContext> rc;
};

TEST_F(CriticalErrorTest, PrinterIsRetriedSilentlyFiveTimesPerRunThenPrompts) {
  // Six failures: five silent retries one second apart, then the prompt.
  dos.FailDeviceWrites("PRN", 6, 9);
  // The prompt comes up at 5000 ms and flushes keys typed earlier, so the answer has to arrive
  // later than that.
  dos.QueueKeyAt(10'000, 'r');
  rc->output.Open(*rc, "PRN");
  rc->output.WriteLine(*rc, "%!PS-Adobe-2.0");
  EXPECT_EQ(dos.DeviceOutput("PRN"), "%!PS-Adobe-2.0\r\n");
  ASSERT_EQ(dos.CriticalErrors().size(), 6u);
  // The five silent retries follow failures at 0, 1000, 2000, 3000 and 4000 ms; the sixth failure,
  // at 5000, finds no retry left and prompts.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dos.CriticalErrors()[i].atMs, 1000 * i);
  EXPECT_EQ(dos.CriticalErrors()[5].atMs, 5000);
  EXPECT_EQ(Answers(), std::vector<CriticalAnswer>(6, CriticalAnswer::kRetry));
  // The first value of the switch is the number of silent retries left: it starts at 5 and each
  // one takes 1 away.
  EXPECT_EQ(rc->switches.Value1(Sw::Retry), 0);
  ASSERT_EQ(dos.rows.size(), 2u);  // the prompt, then the row given back
  EXPECT_EQ(
      RowText(dos.rows[0]),
      Padded("VELM: PRN: - Printer error or out of paper ... Abort, Retry, Ignore, or Fail? "));
  // The silent retries make no sound; the single tone belongs to the prompt.
  EXPECT_EQ(BeepTimes(), std::vector<int64_t>{5000});
  EXPECT_EQ(rc->critical.text, "PRN: - Printer error or out of paper");

  // The count is not given back: the next failure prompts at once.
  dos.FailDeviceWrites("PRN", 1, 2);
  dos.QueueKeyAt(20'000, 'I');
  rc->output.WriteLine(*rc, "%%EndComments");
  EXPECT_EQ(dos.CriticalErrors().size(), 7u);
  EXPECT_EQ(dos.CriticalErrors()[6].answer, CriticalAnswer::kIgnore);
  EXPECT_EQ(
      RowText(dos.rows[2]),
      Padded("VELM: PRN: - Device not ready or door open ... Abort, Retry, Ignore, or Fail? "));
  rc->output.Close(*rc);
}

TEST_F(CriticalErrorTest, RetrySwitchedOffPromptsAtOnce) {
  rc->switches.SetOn(Sw::Retry, false);
  dos.QueueKeyAt(100, 'R');
  EXPECT_EQ(CriticalErrorHandler(*rc, Printer(2)), CriticalAnswer::kRetry);
  // With the switch off, the count is neither consulted nor lowered.
  EXPECT_EQ(rc->switches.Value1(Sw::Retry), 5);
  EXPECT_EQ(dos.rows.size(), 2u);
}

// Each row of the decision table, met through the faults of the simulated
// machine so that the extended error is the one DOS would report.
struct DecisionCase {
  const char* what;
  int dosMajor, dosMinor;
  int extendedError, errorClass;
  NetAccessKw netAccess;
  const char* keys;    // typed one second apart, after the prompt is up
  const char* prompt;  // empty: no prompt at all
  CriticalAnswer answer;
  int openResult;
};

// Error 32 with class 2 and error 33 with class 10 are interlocks, which the network access mode
// decides; class 3 makes the same error 32 an ordinary one that prompts. An ignored error lets
// Open return 0, while a failed one returns the extended error.
const DecisionCase kDecisions[] = {
    {"sharing violation, FAIL: fails at once", 5, 0, 32, 2, NetAccessKw::Fail, "", "",
     CriticalAnswer::kFail, 32},
    {"lock violation of class 10, FAIL", 3, 10, 33, 10, NetAccessKw::Fail, "", "",
     CriticalAnswer::kFail, 33},
    {"sharing violation, CRITERR: asks with the violation", 5, 0, 32, 2, NetAccessKw::CritErr, "F",
     "VELM: C: - Sharing Violation ... Abort, Retry, Ignore, or Fail? ", CriticalAnswer::kFail, 32},
    {"lock violation, CRITERR, Ignore", 5, 0, 33, 10, NetAccessKw::CritErr, "i",
     "VELM: C: - Lock Violation ... Abort, Retry, Ignore, or Fail? ", CriticalAnswer::kIgnore, 0},
    {"a sharing error of another class is no interlock: FAIL still asks", 5, 0, 32, 3,
     NetAccessKw::Fail, "F", "VELM: C: - Sharing Violation ... Abort, Retry, Ignore, or Fail? ",
     CriticalAnswer::kFail, 32},
    {"DOS 3.00 has no extended error: the code's text", 3, 0, 32, 2, NetAccessKw::Fail, "F",
     "VELM: C: - Device not ready or door open ... Abort, Retry, Ignore, or Fail? ",
     CriticalAnswer::kFail, 32},
    {"DOS 2: no Fail offered, F refused", 2, 11, 32, 2, NetAccessKw::Fail, "FI",
     "VELM: C: - Device not ready or door open ... Abort, Retry, or Ignore? ",
     CriticalAnswer::kIgnore, 0},
};

TEST_F(CriticalErrorTest, DecisionTableForInterlocks) {
  for (const DecisionCase& c : kDecisions) {
    // Each row gets its own machine and context, so that no key, recorded row or changed switch
    // carries over to the next.
    RecordingDos machine;
    auto ctx = std::make_unique<RunContext>(machine);
    machine.SetDosVersion(c.dosMajor, c.dosMinor);
    ctx->dosVersion = machine.GetDosVersion();
    ctx->switches.SetKeyword(Sw::NetAccess, static_cast<uint8_t>(c.netAccess));
    machine.SetCriticalErrorHandler(
        [&](const CriticalErrorInfo& info) { return CriticalErrorHandler(*ctx, info); });
    machine.AddFile(kLocked, "data\n");
    // The fault strikes once, which is why exactly one critical error is expected below, whatever
    // the answer.
    machine.FailFileAccess(kLocked, 1, c.extendedError, c.errorClass);
    int64_t at = 1000;
    for (const char* k = c.keys; *k != 0; ++k, at += 1000) machine.QueueKeyAt(at, *k);

    FileHandle h = kNoHandle;
    int err = machine.Open(kLocked, OpenMode::kRead, h).dosCode;
    EXPECT_EQ(err, c.openResult) << c.what;
    if (err == 0) machine.Close(h);
    ASSERT_EQ(machine.CriticalErrors().size(), 1u) << c.what;
    EXPECT_EQ(machine.CriticalErrors()[0].answer, c.answer) << c.what;
    if (*c.prompt == 0) {
      EXPECT_TRUE(machine.rows.empty()) << c.what;
      EXPECT_TRUE(machine.Sounds().empty()) << c.what;
    } else {
      ASSERT_EQ(machine.rows.size(), 2u) << c.what;
      EXPECT_EQ(RowText(machine.rows[0]), Padded(c.prompt)) << c.what;
      // One beep per key asked for.
      std::size_t beeps = 0;
      for (const auto& s : machine.Sounds()) beeps += s.frequency == 660;
      EXPECT_EQ(beeps, std::string(c.keys).size()) << c.what;
    }
    // The lambda refers to ctx, which ends with this pass of the loop, so it is removed first.
    machine.SetCriticalErrorHandler(nullptr);
  }
}

// Code 13 has no text of its own and is shown as two hexadecimal digits, 0D; the codes 16 and 255
// are shown as unknown without their number.
TEST_F(CriticalErrorTest, OtherErrorsNameTheDriveOrDeviceAndTheCode) {
  struct Case {
    CriticalErrorInfo info;
    const char* text;
  } cases[] = {
      {Drive(0, 0), "A: - Disk write protected"},
      {Drive(2, 12), "C: - General failure (disk formated?)"},
      {Drive(3, 15), "D: - Invalid disk change"},
      {Drive(1, 13), "B: - Critical error 0D"},
      {Drive(2, 16), "C: - Unknown Critical Error"},
      {Drive(2, 255), "C: - Unknown Critical Error"},
  };
  rc->switches.SetOn(Sw::Retry, false);
  int64_t at = 1000;
  for (const Case& c : cases) {
    dos.QueueKeyAt(at, 'R');
    // Every prompt needs a key of its own that arrives after it, because a key already waiting
    // would be flushed.
    at += 1000;
    EXPECT_EQ(CriticalErrorHandler(*rc, c.info), CriticalAnswer::kRetry) << c.text;
    EXPECT_EQ(rc->critical.text, c.text);
    // The last row recorded is the old screen row being given back, so the prompt is the one
    // before it.
    EXPECT_EQ(RowText(dos.rows[dos.rows.size() - 2]),
              Padded(std::string("VELM: ") + c.text + " ... Abort, Retry, Ignore, or Fail? "));
  }
  // A drive is never retried silently, whatever /REtry says.
  rc->switches.SetOn(Sw::Retry, true);
  dos.QueueKeyAt(at, 'F');
  EXPECT_EQ(CriticalErrorHandler(*rc, Drive(2, 0)), CriticalAnswer::kFail);
  // The count still stands at 5, which shows that the drive error used up no silent retry.
  EXPECT_EQ(rc->switches.Value1(Sw::Retry), 5);
}

TEST_F(CriticalErrorTest, FailingWriteToAWriteProtectedDisk) {
  dos.FailDrive('C', 1, 0);
  dos.QueueKeyAt(1000, 'f');
  FileHandle h = kNoHandle;
  // The error comes from a real create call here, so the path from the drive fault through the
  // handler and back to the caller is covered too.
  EXPECT_NE(dos.Open("C:\\NEW.TXT", OpenMode::kCreate, h), 0);
  EXPECT_EQ(RowText(dos.rows[0]),
            Padded("VELM: C: - Disk write protected ... Abort, Retry, Ignore, or Fail? "));
  EXPECT_EQ(dos.CriticalErrors()[0].answer, CriticalAnswer::kFail);
}

TEST_F(CriticalErrorTest, RejectedKeyBeepsAgainAndEarlierKeysAreFlushed) {
  rc->switches.SetOn(Sw::Retry, false);
  dos.QueueKeys("R");         // typed before the error: flushed
  dos.QueueKeyAt(5000, 'x');  // refused
  dos.QueueKeyAt(5000, 'r');  // pending when the beep repeats: flushed
  dos.QueueKeyAt(9000, 'I');
  EXPECT_EQ(CriticalErrorHandler(*rc, Printer(2)), CriticalAnswer::kIgnore);
  EXPECT_EQ(BeepTimes(), (std::vector<int64_t>{0, 5000}));
  // Silence first, then each beep lasts 300 ms.
  const auto& s = dos.Sounds();
  // The five entries are a silence and a tone at 0, a silence at 300, a tone at 5000 and a silence
  // at 5300.
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].frequency, 0);
  EXPECT_EQ(s[2].frequency, 0);
  EXPECT_EQ(s[2].atMs, 300);
  EXPECT_EQ(s[4].atMs, 5300);
  EXPECT_FALSE(dos.KeyPressed());
}

TEST_F(CriticalErrorTest, ExtendedKeyIsRefusedWhole) {
  rc->switches.SetOn(Sw::Retry, false);
  // An extended key arrives while the first beep sounds: 0, then its code
  // 0x52 (Insert), which is also "R" and must not count as Retry.
  dos.onFirstBeep = [this] { dos.QueueExtendedKey('R'); };
  dos.QueueKeyAt(3000, 'I');
  // Had the handler read just the leading 0, the R left behind would have answered Retry. The
  // second beep below shows one refusal for the whole key.
  EXPECT_EQ(CriticalErrorHandler(*rc, Printer(2)), CriticalAnswer::kIgnore);
  EXPECT_EQ(BeepTimes().size(), 2u);
}

TEST_F(CriticalErrorTest, WaitModeRetriesEveryTwoSecondsWithShortBeeps) {
  rc->switches.SetKeyword(Sw::NetAccess, static_cast<uint8_t>(NetAccessKw::Wait));
  dos.FailFileAccess(kLocked, 3, 33, 10);
  EXPECT_EQ(OpenLocked(), 0);  // released after three tries
  ASSERT_EQ(dos.CriticalErrors().size(), 3u);
  EXPECT_EQ(Answers(), std::vector<CriticalAnswer>(3, CriticalAnswer::kRetry));
  // Each try takes a beep of 25 ms and a wait of 2000 ms, so the second error comes at 2025 and
  // the third at 4050.
  EXPECT_EQ(dos.CriticalErrors()[1].atMs, 2025);
  EXPECT_EQ(dos.CriticalErrors()[2].atMs, 4050);
  EXPECT_EQ(BeepTimes(), (std::vector<int64_t>{0, 2025, 4050}));
  EXPECT_EQ(dos.Sounds()[2].atMs, 25);  // short beep
  EXPECT_EQ(RowText(dos.rows[0]),
            Padded("VELM: C: - Lock Violation: waiting for network access (A/I/F)"));
  EXPECT_EQ(dos.rows.size(), 6u);  // shown and given back at every try
  EXPECT_EQ(dos.TopRowText(), Padded("C:\\> dir"));

  // A key during the wait ends it: I ignores, F fails, another key goes on.
  struct Case {
    char key;
    CriticalAnswer answer;
  } cases[] = {
      {'i', CriticalAnswer::kIgnore}, {'F', CriticalAnswer::kFail}, {'R', CriticalAnswer::kRetry}};
  for (const Case& c : cases) {
    dos.FailFileAccess(kLocked, 1, 32, 2);
    dos.QueueKeyAt(dos.NowMs() + 500, c.key);
    // The list of errors keeps growing over the test, so the size before the call is the index of
    // the error that this call raises.
    std::size_t before = dos.CriticalErrors().size();
    OpenLocked();
    EXPECT_EQ(dos.CriticalErrors()[before].answer, c.answer) << c.key;
  }
  dos.FailFileAccess(kLocked, 2, 32, 2);
  dos.QueueKeyAt(dos.NowMs() + 500, 'q');  // not an answer: the wait goes on
  std::size_t before = dos.CriticalErrors().size();
  EXPECT_EQ(OpenLocked(), 0);
  // Both queued faults were met, so q neither failed nor ignored the first one, and the open then
  // succeeded.
  EXPECT_EQ(dos.CriticalErrors().size(), before + 2);
}

TEST_F(CriticalErrorTest, WaitModeAbort) {
  rc->switches.SetKeyword(Sw::NetAccess, static_cast<uint8_t>(NetAccessKw::Wait));
  dos.FailFileAccess(kLocked, 10, 33, 10);
  // The key falls into the second wait, which runs from 2025 to 4050 ms, well before the ten
  // faults are used up.
  dos.QueueKeyAt(3000, 'a');
  EXPECT_THROW(OpenLocked(), CriticalAbort);
  EXPECT_TRUE(rc->critical.abort);
  EXPECT_EQ(rc->critical.text, "C: - Lock Violation");
  // The row is given back even though the handler is left by an exception.
  EXPECT_EQ(dos.TopRowText(), Padded("C:\\> dir"));
  // Each prompt was one wait for keys, ended also on this way out.
  EXPECT_EQ(static_cast<std::size_t>(dos.KeyWaitsBegun()), dos.CriticalErrors().size());
  EXPECT_EQ(dos.KeyWaitDepth(), 0);
}

TEST_F(CriticalErrorTest, WSwitchesToWaitingForTheRestOfTheRun) {
  dos.FailFileAccess(kLocked, 1, 32, 2);
  dos.QueueKeyAt(1000, 'w');
  // W is accepted although the prompt does not list it. It answers this error with a retry and
  // also changes the switch, which the next interlock then follows.
  EXPECT_EQ(OpenLocked(), 0);
  EXPECT_EQ(dos.CriticalErrors()[0].answer, CriticalAnswer::kRetry);
  EXPECT_EQ(rc->switches.NetAccess(), NetAccessKw::Wait);
  EXPECT_EQ(RowText(dos.rows[0]),
            Padded("VELM: C: - Sharing Violation ... Abort, Retry, Ignore, or Fail? "));

  // The next interlock waits without asking.
  dos.FailFileAccess(kLocked, 2, 33, 10);
  std::size_t rows = dos.rows.size();
  EXPECT_EQ(OpenLocked(), 0);
  EXPECT_EQ(RowText(dos.rows[rows]),
            Padded("VELM: C: - Lock Violation: waiting for network access (A/I/F)"));
}

TEST_F(CriticalErrorTest, PromptFillsExactlyTheTopRowInBlinkingWhiteOnRed) {
  CriticalErrorInfo longName = Printer(12);
  const char name[] = "PRINTER1";
  // This name fills all eight characters, so it has no blanks to drop and gives the longest device
  // prefix.
  std::copy(name, name + 8, longName.deviceName);
  rc->switches.SetOn(Sw::Retry, false);
  dos.QueueKeyAt(1000, 'R');
  dos.QueueKeyAt(2000, 'R');
  CriticalErrorHandler(*rc, longName);
  CriticalErrorHandler(*rc, Printer(10));
  ASSERT_EQ(dos.rows.size(), 4u);
  // This text has 86 characters and the row holds 80, so the closing "Fail? " is cut off and the
  // row ends after "or ".
  const std::string full =
      "VELM: PRINTER1: - General failure (disk formated?) ... Abort, Retry, Ignore, or Fail? ";
  EXPECT_EQ(RowText(dos.rows[0]), full.substr(0, 80));
  EXPECT_EQ(RowText(dos.rows[2]),
            Padded("VELM: PRN: - Write fault ... Abort, Retry, Ignore, or Fail? "));
  // Rows 0 and 2 are the two prompts, each followed by the row given back. In the attribute 0xCF,
  // 0x80 is blinking, 0x40 the red background and 0x0F bright white; blanks behind the text must
  // have it as well.
  for (int r : {0, 2})
    for (const ScreenCell& c : dos.rows[r]) EXPECT_EQ(c.attribute, 0xCF);
}

TEST_F(CriticalErrorTest, TopRowIsGivenBackInEitherVideoMode) {
  rc->switches.SetOn(Sw::Retry, false);
  // Mode 3 is colour text and mode 7 monochrome text. Characters and attributes are both compared,
  // since a row restored with the right text could still have lost its colours.
  for (int mode : {3, 7}) {
    dos.SetVideoMode(mode);
    dos.SetTopRow(mode == 7 ? "mono screen" : "colour screen", mode == 7 ? 0x70 : 0x1E);
    ScreenCell before[kScreenColumns];
    dos.TopRowCells(before);
    dos.QueueKeyAt(dos.NowMs() + 1000, 'I');
    CriticalErrorHandler(*rc, Drive(0, 2));
    ScreenCell after[kScreenColumns];
    dos.TopRowCells(after);
    for (int i = 0; i < kScreenColumns; ++i) {
      EXPECT_EQ(after[i].character, before[i].character) << mode << " " << i;
      EXPECT_EQ(after[i].attribute, before[i].attribute) << mode << " " << i;
    }
    EXPECT_EQ(RowText(dos.rows[dos.rows.size() - 2]).substr(0, 35),
              "VELM: A: - Device not ready or door");
  }
}

TEST(CriticalErrorRun, AbortEndsTheRunWithItsReportAndNoTrailer) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "hello\n");
  // Far more faults than the run can meet before its abort, so any later write to the printer
  // would fail as well and raise the count of errors checked at the end.
  dos.FailDeviceWrites("PRN", 100, 9);
  // The sixth failure prompts after about five seconds, and this key comes long after that, so it
  // is not flushed.
  dos.QueueKeyAt(60'000, 'A');
  auto r = test::RunOnSim(dos, "A.TXT");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("\nVELM: Critical error abort: PRN: - Printer error or out of paper.\a\n"
                           "\nUsage:     VELM /switches filespecs...\n"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(r.console.find("processed."), std::string::npos);
  EXPECT_EQ(r.output.find("%%Trailer"), std::string::npos);
  // Five silent retries before the operator was asked.
  EXPECT_EQ(dos.CriticalErrors().size(), 6u);
}

}  // namespace
}  // namespace velm
