// The simulated machine's console: the transcript of what was written, the
// scripted keyboard and input lines, waits for keys and the top screen row.
#include <algorithm>
#include <utility>

#include "platform/SimulatedDos.h"
#include "platform/SimulatedDosState.h"

namespace velm {

namespace sim {

// Keeps the keys sorted by due time, so the front one is the next to arrive and KeyPressed and
// ReadKey need to look no further.
void State::AddKey(int64_t atMs, int code, bool extended) {
  Key key{atMs, code, extended};
  // Keys due at the same time keep the order in which they were queued.
  auto at = std::upper_bound(keys.begin(), keys.end(), key,
                             [](const Key& a, const Key& b) { return a.atMs < b.atMs; });
  keys.insert(at, key);
  // KeyPressed measures the time without keys from here. Counting the due time in means that a key
  // due at 5000 starts that span at 5000, not when it was queued.
  lastKeyMs = std::max({lastKeyMs, nowMs, atMs});
}

}  // namespace sim

using sim::State;

// --- Console ------------------------------------------------------------

void SimulatedDos::ConsoleWrite(std::string_view text) {
  s_->transcript.append(text);
  // Output counts as progress, so a loop that polls and also writes text does not add up to a
  // stall.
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
  // The depth falls again in EndKeyWait while the other count only grows, so a depth of 0 after a
  // run shows that the waits were paired.
  ++s_->keyWaitDepth;
  ++s_->keyWaitsBegun;
}
void SimulatedDos::EndKeyWait() { --s_->keyWaitDepth; }
int SimulatedDos::KeyWaitDepth() const { return s_->keyWaitDepth; }
int SimulatedDos::KeyWaitsBegun() const { return s_->keyWaitsBegun; }

const std::string& SimulatedDos::Transcript() const { return s_->transcript; }

// Replays the transcript with a cursor column. A carriage return only moves the cursor, so
// "abc\rX" shows as "Xbc".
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
      // Only the cursor moves; the character stays until something overwrites it. "ab\b" still
      // shows "ab", and the cursor stops at column 0.
      if (column > 0) --column;
    } else if (c == '\a') {
      // the bell leaves no mark
    } else if (c == '\x1b' && t.compare(i, 3, "\x1b[K") == 0) {
      if (line.size() > column) line.resize(column);
      // Skips "[K"; the loop's own step passes the escape character.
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
  // An unfinished last line counts only if it has text: "a\n" gives one line, not two.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void SimulatedDos::QueueKeys(std::string_view keys) {
  // Without the cast, a character above 127 would become a negative code where char is signed.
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

// Looks without taking the key. The outstanding second half of an extended key counts as pressed,
// whatever the clock says.
bool SimulatedDos::KeyPressed() {
  if (s_->pendingSecondCode >= 0) return true;
  if (!s_->keys.empty() && s_->keys.front().atMs <= s_->nowMs) return true;
  // A program polling in a loop must not run forever: not when nothing will
  // ever arrive, nor when it never lets the clock run on to a later key.
  if (s_->nowMs != s_->lastPollMs) {
    // The clock moved since the last poll, so the program is letting time pass and the count
    // starts afresh.
    s_->lastPollMs = s_->nowMs;
    s_->idlePolls = 0;
  }
  if (++s_->idlePolls > sim::kStallPolls) {
    throw SimulationStalled{"the program polls the keyboard without letting the clock run"};
  }
  // Applies only to an empty queue: a key due later may be polled for as long as the clock keeps
  // moving.
  if (s_->keys.empty() && s_->nowMs - s_->lastKeyMs > sim::kStallMs) {
    throw SimulationStalled{"the program polls the keyboard, but no key is queued"};
  }
  return false;
}

// An extended key takes two calls: after QueueExtendedKey(72) the first returns 0 and the second
// 72, before any other queued key.
int SimulatedDos::ReadKey() {
  if (s_->pendingSecondCode >= 0) {
    int code = s_->pendingSecondCode;
    // -1 means nothing is pending; left set, the same code would be delivered again and again.
    s_->pendingSecondCode = -1;
    return code;
  }
  if (s_->keys.empty()) {
    throw SimulationStalled{"the program waits for a key, but no key is queued"};
  }
  sim::Key key = s_->keys.front();
  s_->keys.pop_front();
  if (key.atMs > s_->nowMs) s_->nowMs = key.atMs;  // the program waited for it
  // Reading a key restarts the quiet span, even for a key that was overdue.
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
  // Logs the text read back from the row, without attributes, so a write that changes only colours
  // adds the same string again.
  s_->topRowWrites.push_back(TopRowText());
}

// Short text is filled up with spaces and long text cut at the row's end. Nothing goes into
// topRowWrites, which keeps a test's set-up apart from the program's writes.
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
