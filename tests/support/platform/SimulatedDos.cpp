// The simulated machine made, its set-up, its process, its clock and its
// speaker.
#include "platform/SimulatedDos.h"

#include <memory>
#include <utility>

#include "platform/SimulatedDosState.h"

namespace velm {
namespace sim {
namespace {

// Days since 1 January 1970 of a calendar date, and back (proleptic
// Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years run from March here, so January and February count with the year before and the leap day
  // falls at the year's end.
  y -= m <= 2;
  // Rounds down for negative years too: y = -1 gives era -1, where plain division would give 0 and
  // make yoe negative.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: 1 March gives 0, and 1 February gives (153 * 11 + 2) / 5 = 337.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant puts day 0 at 1 January 1970: era 4 and doe 135080 give 584388 + 135080 - 719468
  // = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. For doe 1460, a 29 February, 1459 / 365 gives
  // year 3 and doy 365; without the correction it would be year 4 and doy -1.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

// Works the time out on demand from the base and the virtual milliseconds since it was set, so
// whatever moves nowMs moves the date as well. Parts of a second are dropped: 1999 ms count as 1.
DateTime State::Now() const {
  const DateTime& b = clockBase;
  int64_t seconds = DaysFromCivil(b.year, b.month, b.day) * 86400 + b.hour * 3600 + b.minute * 60 +
                    b.second + (nowMs - clockBaseMs) / 1000;
  // Rounds down before 1970 as well: -1 second is day -1 with 86399 seconds in the day, 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t inDay = seconds - days * 86400;
  DateTime dt;
  CivilFromDays(days, dt.year, dt.month, dt.day);
  dt.hour = static_cast<int>(inDay / 3600);
  dt.minute = static_cast<int>(inDay / 60 % 60);
  dt.second = static_cast<int>(inDay % 60);
  return dt;
}

}  // namespace sim

using sim::State;

SimulatedDos::SimulatedDos() : s_(std::make_unique<State>()) {
  s_->root.attributes = attr::kDirectory;
  s_->clockBase = DateTime{1994, 3, 1, 9, 5, 7};
  for (auto& cell : s_->colourRow) cell = ScreenCell{};
  for (auto& cell : s_->monoRow) cell = ScreenCell{};
}

// Defined here because the header only declares State, and unique_ptr needs the complete type to
// delete it.
SimulatedDos::~SimulatedDos() = default;

// --- Set-up -------------------------------------------------------------

void SimulatedDos::SetDosVersion(int major, int minor) { s_->version = DosVersion{major, minor}; }
void SimulatedDos::SetEnvironment(std::vector<std::string> strings) {
  s_->environment = std::move(strings);
}
void SimulatedDos::SetCommandTail(std::string_view tail) { s_->commandTail = std::string(tail); }
void SimulatedDos::SetStoredConfigBlock(std::vector<uint8_t> block) {
  block.resize(kConfigBlockSize, 0);
  s_->configBlock = std::move(block);
  // The flag marks the block as stored, whatever it holds: an empty vector, padded with zeros,
  // still counts.
  s_->configBlockSet = true;
}
void SimulatedDos::SetClock(const DateTime& now) {
  s_->clockBase = now;
  // Time elapsed restarts from here, so Now gives exactly the set time. nowMs itself stays, which
  // keeps queued keys and logged times in step.
  s_->clockBaseMs = s_->nowMs;
}
void SimulatedDos::SetStdin(std::string_view bytes) {
  s_->stdinBytes = std::string(bytes);
  s_->stdinPosition = 0;
}
void SimulatedDos::SetConsoleWidth(int columns) { s_->consoleWidth = columns; }
void SimulatedDos::SetConsoleIsTerminal(bool terminal) { s_->consoleIsTerminal = terminal; }
void SimulatedDos::SetVideoMode(int mode) { s_->videoMode = mode; }
void SimulatedDos::SetTextCapacity(std::size_t capacity) { s_->textCapacity = capacity; }
void SimulatedDos::SetCodePage(int codePage) { s_->codePage = codePage; }
void SimulatedDos::SetEverydayText(bool on) { s_->everydayText = on; }

// --- Process ------------------------------------------------------------

DosVersion SimulatedDos::GetDosVersion() { return s_->version; }
std::vector<std::string> SimulatedDos::EnvironmentStrings() { return s_->environment; }
std::string SimulatedDos::CommandTail() { return s_->commandTail; }
std::size_t SimulatedDos::TextCapacity() { return s_->textCapacity; }
std::vector<uint8_t> SimulatedDos::StoredConfigBlock() {
  // Without a stored block the program keeps the one built into it.
  if (s_->configBlockSet) return s_->configBlock;
  return {};
}
std::string SimulatedDos::OwnExecutableName() { return "VELM.EXE"; }

void SimulatedDos::SetCriticalErrorHandler(CriticalErrorHandlerFn handler) {
  s_->handler = std::move(handler);
}
ExtendedError SimulatedDos::GetExtendedError() { return s_->extendedError; }

const std::vector<SimulatedDos::CriticalErrorEvent>& SimulatedDos::CriticalErrors() const {
  return s_->criticalErrors;
}

// --- Clock and sound ----------------------------------------------------

int64_t SimulatedDos::NowMs() const { return s_->nowMs; }
const std::vector<SimulatedDos::SoundEvent>& SimulatedDos::Sounds() const { return s_->sounds; }
const std::vector<int>& SimulatedDos::Delays() const { return s_->delays; }

DateTime SimulatedDos::CurrentDateTime() { return s_->Now(); }
int SimulatedDos::TextCodePage() { return s_->codePage; }
bool SimulatedDos::ReadsEverydayText() { return s_->everydayText; }

// Returns without real waiting. Zero and negative delays are logged too, but leave the clock
// alone, so it never runs backwards here.
void SimulatedDos::Delay(int milliseconds) {
  s_->delays.push_back(milliseconds);
  if (milliseconds > 0) s_->nowMs += milliseconds;
}
// The length of a tone is the gap between two events: Sound(440), Delay(200), NoSound() from time
// 0 log {0, 440} and {200, 0}.
void SimulatedDos::Sound(int frequency) { s_->sounds.push_back({s_->nowMs, frequency}); }
void SimulatedDos::NoSound() { s_->sounds.push_back({s_->nowMs, 0}); }

}  // namespace velm
