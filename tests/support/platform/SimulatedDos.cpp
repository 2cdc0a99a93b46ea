#include "platform/SimulatedDos.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/SimulatedDosState.h"

namespace velm {
namespace sim {
namespace {

// Days since 1 January 1970 of a calendar date, and back (proleptic
// Gregorian calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

DateTime State::Now() const {
  const DateTime& b = clockBase;
  int64_t seconds = DaysFromCivil(b.year, b.month, b.day) * 86400 + b.hour * 3600 + b.minute * 60 +
                    b.second + (nowMs - clockBaseMs) / 1000;
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t inDay = seconds - days * 86400;
  DateTime dt;
  CivilFromDays(days, dt.year, dt.month, dt.day);
  dt.hour = static_cast<int>(inDay / 3600);
  dt.minute = static_cast<int>(inDay / 60 % 60);
  dt.second = static_cast<int>(inDay % 60);
  return dt;
}

void State::AddKey(int64_t atMs, int code, bool extended) {
  Key key{atMs, code, extended};
  // Keys due at the same time keep the order in which they were queued.
  auto at = std::upper_bound(keys.begin(), keys.end(), key,
                             [](const Key& a, const Key& b) { return a.atMs < b.atMs; });
  keys.insert(at, key);
  lastKeyMs = std::max({lastKeyMs, nowMs, atMs});
}

}  // namespace sim

using sim::State;

SimulatedDos::SimulatedDos() : s_(std::make_unique<State>()) {
  s_->root.attributes = attr::kDirectory;
  s_->clockBase = DateTime{1994, 3, 1, 9, 5, 7};
  for (auto& cell : s_->colourRow) cell = ScreenCell{};
  for (auto& cell : s_->monoRow) cell = ScreenCell{};
}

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
  s_->configBlockSet = true;
}
void SimulatedDos::SetClock(const DateTime& now) {
  s_->clockBase = now;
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

void SimulatedDos::Delay(int milliseconds) {
  s_->delays.push_back(milliseconds);
  if (milliseconds > 0) s_->nowMs += milliseconds;
}
void SimulatedDos::Sound(int frequency) { s_->sounds.push_back({s_->nowMs, frequency}); }
void SimulatedDos::NoSound() { s_->sounds.push_back({s_->nowMs, 0}); }

// --- Console ------------------------------------------------------------

void SimulatedDos::ConsoleWrite(std::string_view text) {
  s_->transcript.append(text);
  s_->idlePolls = 0;
}
void SimulatedDos::ConsoleNewLine() { s_->transcript += '\n'; }
void SimulatedDos::ConsoleCarriageReturn() { s_->transcript += '\r'; }
void SimulatedDos::ConsoleClearToEndOfLine() { s_->transcript += "\x1b[K"; }
void SimulatedDos::ConsoleBackspace() { s_->transcript += '\b'; }
void SimulatedDos::ConsoleBell() { s_->transcript += '\a'; }
int SimulatedDos::ConsoleWidth() { return s_->consoleWidth; }
bool SimulatedDos::ConsoleIsTerminal() { return s_->consoleIsTerminal; }
void SimulatedDos::BeginKeyWait() {
  ++s_->keyWaitDepth;
  ++s_->keyWaitsBegun;
}
void SimulatedDos::EndKeyWait() { --s_->keyWaitDepth; }
int SimulatedDos::KeyWaitDepth() const { return s_->keyWaitDepth; }
int SimulatedDos::KeyWaitsBegun() const { return s_->keyWaitsBegun; }

const std::string& SimulatedDos::Transcript() const { return s_->transcript; }

std::vector<std::string> SimulatedDos::ScreenLines() const {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  const std::string& t = s_->transcript;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else if (c == '\b') {
      if (column > 0) --column;
    } else if (c == '\a') {
      // the bell leaves no mark
    } else if (c == '\x1b' && t.compare(i, 3, "\x1b[K") == 0) {
      if (line.size() > column) line.resize(column);
      i += 2;
    } else {
      if (line.size() < column) line.resize(column, ' ');
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void SimulatedDos::QueueKeys(std::string_view keys) {
  for (char c : keys) s_->AddKey(s_->nowMs, static_cast<uint8_t>(c), false);
}
void SimulatedDos::QueueKey(int code) { s_->AddKey(s_->nowMs, code, false); }
void SimulatedDos::QueueExtendedKey(int secondCode) { s_->AddKey(s_->nowMs, secondCode, true); }
void SimulatedDos::QueueKeyAt(int64_t virtualMs, int code) { s_->AddKey(virtualMs, code, false); }
void SimulatedDos::QueueInputLine(std::string_view line) { s_->inputLines.emplace_back(line); }

std::string SimulatedDos::ConsoleReadLine() {
  if (s_->inputLines.empty()) {
    throw SimulationStalled{"the program reads a console line, but no input line is queued"};
  }
  std::string line = std::move(s_->inputLines.front());
  s_->inputLines.pop_front();
  // The typed line echoes on the screen, and the Enter key ends the line.
  s_->transcript += line;
  s_->transcript += '\n';
  return line;
}

bool SimulatedDos::KeyPressed() {
  if (s_->pendingSecondCode >= 0) return true;
  if (!s_->keys.empty() && s_->keys.front().atMs <= s_->nowMs) return true;
  // A program polling in a loop must not run forever: not when nothing will
  // ever arrive, nor when it never lets the clock run on to a later key.
  if (s_->nowMs != s_->lastPollMs) {
    s_->lastPollMs = s_->nowMs;
    s_->idlePolls = 0;
  }
  if (++s_->idlePolls > sim::kStallPolls) {
    throw SimulationStalled{"the program polls the keyboard without letting the clock run"};
  }
  if (s_->keys.empty() && s_->nowMs - s_->lastKeyMs > sim::kStallMs) {
    throw SimulationStalled{"the program polls the keyboard, but no key is queued"};
  }
  return false;
}

int SimulatedDos::ReadKey() {
  if (s_->pendingSecondCode >= 0) {
    int code = s_->pendingSecondCode;
    s_->pendingSecondCode = -1;
    return code;
  }
  if (s_->keys.empty()) {
    throw SimulationStalled{"the program waits for a key, but no key is queued"};
  }
  sim::Key key = s_->keys.front();
  s_->keys.pop_front();
  if (key.atMs > s_->nowMs) s_->nowMs = key.atMs;  // the program waited for it
  s_->lastKeyMs = std::max(s_->lastKeyMs, s_->nowMs);
  if (key.extended) {
    s_->pendingSecondCode = key.code;
    return 0;
  }
  return key.code;
}

// --- Top row --------------------------------------------------------------

void SimulatedDos::ReadTopRow(ScreenCell (&cells)[kScreenColumns]) { TopRowCells(cells); }

void SimulatedDos::WriteTopRow(const ScreenCell (&cells)[kScreenColumns]) {
  ScreenCell* row = s_->CurrentRow();
  std::copy(cells, cells + kScreenColumns, row);
  s_->topRowWrites.push_back(TopRowText());
}

void SimulatedDos::SetTopRow(std::string_view text, uint8_t attribute) {
  ScreenCell* row = s_->CurrentRow();
  for (int i = 0; i < kScreenColumns; ++i) {
    row[i].character = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ';
    row[i].attribute = attribute;
  }
}

std::string SimulatedDos::TopRowText() const {
  const ScreenCell* row = s_->CurrentRow();
  std::string text(kScreenColumns, ' ');
  for (int i = 0; i < kScreenColumns; ++i) text[i] = static_cast<char>(row[i].character);
  return text;
}

void SimulatedDos::TopRowCells(ScreenCell (&cells)[kScreenColumns]) const {
  const ScreenCell* row = s_->CurrentRow();
  std::copy(row, row + kScreenColumns, cells);
}

std::vector<std::string> SimulatedDos::TopRowWrites() const { return s_->topRowWrites; }

}  // namespace velm
