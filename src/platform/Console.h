// The operator's console: text written to it, keys read from it, the
// speaker, the top screen row, and waits for keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// One cell of the text screen: character and attribute.
struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};
constexpr int kScreenColumns = 80;

class Console {
 public:
  virtual ~Console() = default;

  virtual void ConsoleWrite(std::string_view text) = 0;
  virtual void ConsoleNewLine() = 0;         // carriage return and line feed
  virtual void ConsoleCarriageReturn() = 0;  // back to the start of the line
  virtual void ConsoleClearToEndOfLine() = 0;
  virtual void ConsoleBackspace() = 0;
  virtual void ConsoleBell() = 0;
  // Reads one line of input (without its line end).
  virtual std::string ConsoleReadLine() = 0;
  virtual bool KeyPressed() = 0;
  // An extended key delivers 0 first and its second code on the next call.
  virtual int ReadKey() = 0;
  virtual void Delay(int milliseconds) = 0;
  virtual void Sound(int frequency) = 0;
  virtual void NoSound() = 0;
  virtual int ConsoleWidth() = 0;
  // The 80 cells of the top screen row, from colour or monochrome memory by
  // the current video mode. Platforms without screen memory keep a copy.
  virtual void ReadTopRow(ScreenCell (&cells)[kScreenColumns]) = 0;
  virtual void WriteTopRow(const ScreenCell (&cells)[kScreenColumns]) = 0;
  // A progress line too long for the console keeps the file's own name
  // (the host); DOS cuts it on the left once no directory is left to drop.
  virtual bool KeepsFileNamesVisible() { return false; }
  // The console is a screen someone looks at. False on the host when the
  // console is a file or a pipe: then nothing pauses for a key that only
  // paces the reading (the help screen), and every prompt ends its line.
  virtual bool ConsoleIsTerminal() { return true; }
  // Whether a line written to the console now would be seen soon. The host
  // shows a changing line a few dozen times a second at most, so progress
  // that changes all the time need not even be composed in between.
  virtual bool ConsoleUpdateDue() { return true; }
  // Bracket a wait for the operator's keys (the reload prompt, the
  // critical-error prompt), so that the host keeps its terminal in raw mode
  // for the whole wait: keys typed between two polls are not echoed. Waits
  // may nest; use KeyWait, which ends the wait on every way out.
  virtual void BeginKeyWait() {}
  virtual void EndKeyWait() {}
  // A line the console shows when a signal (Ctrl-C) ends the run while it
  // is set, so that a user who stops a wait learns what was done already;
  // empty for none. DOS has no such signal.
  virtual void SetInterruptNote(std::string_view text) { (void)text; }
};

// A wait for keys for the length of a scope.
class KeyWait {
 public:
  explicit KeyWait(Console& console) : console_(console) { console_.BeginKeyWait(); }
  ~KeyWait() { console_.EndKeyWait(); }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;

 private:
  Console& console_;
};

}  // namespace velm
