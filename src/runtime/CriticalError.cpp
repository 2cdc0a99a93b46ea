/*
 * Answers a critical error with retry, ignore or fail, or ends the run by a throw. The handler
 * first tries to decide alone, by a silent device retry or the network access switch; otherwise it
 * draws a prompt over the top screen row, waits for a key and puts the row back. Before it answers
 * it stores the error's text in rc.critical.text, which ExitReport prints after an abort. The
 * retry count and access mode live in rc.switches, so one error can change how later ones are
 * handled.
 */
#include "runtime/CriticalError.h"

#include <string>
#include <string_view>

#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "runtime/StringHelpers.h"

namespace velm {
namespace {

constexpr std::string_view kDescriptions[16] = {
    "Disk write protected",
    "Unknown unit",
    "Device not ready or door open",
    "Unknown command",
    "CRC data error",
    "Bad request structure length",
    "Seek error",
    "Unknown media (disk) type",
    "Sector not found",
    "Printer error or out of paper",
    "Write fault",
    "Read fault",
    "General failure (disk formated?)",
    "Critical error 0D",
    "Critical error 0E",
    "Invalid disk change",
};

constexpr std::size_t kTextLimit = 50;
constexpr uint8_t kPromptAttribute = 0xCF;  // blinking bright white on red
constexpr int kBeepHz = 660;
constexpr int kBeepMs = 300;
constexpr int kWaitBeepMs = 25;
constexpr int kWaitRetryMs = 2000;
constexpr int kAutoRetryMs = 1000;
// The BIOS keyboard buffer holds 15 keys; a console that always reports a
// key (no terminal) must not keep the flush going for ever.
constexpr int kFlushLimit = 32;

// The classes of extended error that make a network interlock.
constexpr int kClassTemporary = 2;
constexpr int kClassLocked = 10;

// The minor number has two digits: 3.30 passes with minor 30, 3.0 fails, and 4.0 passes by its
// major number alone.
bool AtLeastDos310(const DosVersion& v) { return v.major > 3 || (v.major == 3 && v.minor >= 10); }

// Drive 0 gives "A" and 2 gives "C". A device name is taken by the size of its field, so it needs
// no terminating zero.
std::string UnitName(const CriticalErrorInfo& info) {
  if (!info.characterDevice) return std::string(1, static_cast<char>('A' + info.drive));
  return TrimTrailing(std::string_view(info.deviceName, sizeof info.deviceName));
}

char ReadAnswerKey(Console& p) { return UpcaseChar(static_cast<char>(p.ReadKey())); }

}  // namespace

void FlushKeyboard(Console& console) {
  for (int n = 0; n < kFlushLimit && console.KeyPressed(); ++n) console.ReadKey();
}

CriticalAnswer CriticalErrorHandler(RunContext& rc, const CriticalErrorInfo& info) {
  Console& p = rc.platform;
  SwitchTable& sw = rc.switches;

  ScreenCell saved[kScreenColumns];
  p.ReadTopRow(saved);

  std::string text = UnitName(info);

  // A printer that is not ready gets a few silent retries per run.
  if (info.characterDevice && sw.retriesDevice() && sw.retriesLeft() > 0) {
    sw.retriesLeft(static_cast<int16_t>(sw.retriesLeft() - 1));
    rc.critical.text = text;
    p.Delay(kAutoRetryMs);
    return CriticalAnswer::kRetry;
  }

  std::string_view description;
  bool interlock = false;
  if (AtLeastDos310(rc.dosVersion)) {
    ExtendedError ext = rc.platform.GetExtendedError();
    if (ext.kind == FailureKind::kSharingViolation) description = "Sharing Violation";
    if (ext.kind == FailureKind::kLockViolation) description = "Lock Violation";
    // A sharing or lock violation of any other class keeps its description but is prompted for
    // like a hardware error.
    interlock = !description.empty() &&
                (ext.errorClass == kClassTemporary || ext.errorClass == kClassLocked);
  }
  if (description.empty()) {
    description = (info.code >= 0 && info.code < 16) ? kDescriptions[info.code]
                                                     : std::string_view("Unknown Critical Error");
  }
  text += ": - ";
  text += description;
  // Cut before it is stored, so the abort report is shortened too.
  if (text.size() > kTextLimit) text.resize(kTextLimit);
  rc.critical.text = text;

  if (interlock && sw.netAccess() == NetAccessKw::Fail) return CriticalAnswer::kFail;
  const bool waiting = interlock && sw.netAccess() == NetAccessKw::Wait;
  const bool dos2 = rc.dosVersion.major < 3;

  std::string prompt = std::string(rc.platform.MessageTag()) + text;
  if (waiting)
    prompt += ": waiting for network access (A/I/F)";
  else if (dos2)
    prompt += " ... Abort, Retry, or Ignore? ";
  else
    prompt += " ... Abort, Retry, Ignore, or Fail? ";
  // Exactly one row wide: the loop below indexes every column, and the padding covers what stood
  // there.
  prompt = PadRight(std::string_view(prompt).substr(0, kScreenColumns), kScreenColumns);

  ScreenCell row[kScreenColumns];
  for (int i = 0; i < kScreenColumns; ++i) {
    row[i].character = static_cast<uint8_t>(prompt[static_cast<std::size_t>(i)]);
    row[i].attribute = kPromptAttribute;
  }
  p.WriteTopRow(row);

  p.NoSound();
  char key = 0;
  {
    // Keys typed while the prompt waits are answers, not text for the screen.
    KeyWait wait(p);
    for (;;) {
      // Drops keys typed before this beep, so that a stale key cannot answer the prompt.
      FlushKeyboard(p);
      p.Sound(kBeepHz);
      if (!waiting) {
        p.Delay(kBeepMs);
        p.NoSound();
      } else {
        p.Delay(kWaitBeepMs);
        p.NoSound();
        p.Delay(kWaitRetryMs);
      }
      // When not waiting for the network, this blocks until a key comes. When waiting, no key
      // after 25 + 2000 ms counts as Retry, so the operation is tried again about every two
      // seconds.
      key = (!waiting || p.KeyPressed()) ? ReadAnswerKey(p) : 'R';
      // W also changes the switch, so later interlocks poll instead of blocking for a key.
      if (key == 'W') {
        sw.netAccess(NetAccessKw::Wait);
        key = 'R';
      }
      // DOS 2 has no Fail answer; the key is dropped and the prompt beeps again.
      if (key == 'F' && dos2) continue;
      if (key == 'A' || key == 'R' || key == 'I' || key == 'F') break;
    }
  }

  // Restored before the switch, because Abort leaves by a throw.
  p.WriteTopRow(saved);

  switch (key) {
    case 'A':
      rc.critical.abort = true;
      throw CriticalAbort{};
    case 'I':
      return CriticalAnswer::kIgnore;
    case 'F':
      return CriticalAnswer::kFail;
    default:
      return CriticalAnswer::kRetry;
  }
}

}  // namespace velm
