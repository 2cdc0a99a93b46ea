// The host console with the operator's keys on a pseudo-terminal and the
// console text on that terminal or in a log (a pipe, as `2>log` or `| cat`
// make it): prompts stand once, keys typed during a wait are not echoed,
// the progress line comes back after a critical-error prompt, and a log
// reads line by line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"
#include "support/PseudoTerminal.h"

namespace velm {
namespace {

enum class Console { kTerminal, kLog };

const char* Name(Console c) { return c == Console::kTerminal ? "terminal" : "log"; }

class HostConsole : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.ok());
    ASSERT_EQ(pipe(log_), 0);
    fcntl(log_[0], F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    platform_.reset();
    for (int fd : log_)
      if (fd >= 0) close(fd);
  }

  // A platform whose keys come from the terminal and whose console text
  // goes to the terminal or to the log.
  HostPlatformUnderTest& Platform(Console console) {
    static char program[] = "velm";
    static char* argv[] = {program, nullptr};
    platform_ =
        std::make_unique<HostPlatformUnderTest>(1, argv, BuiltInConfigBlock(), DescribeSwitch);
    platform_->SetTerminalPathForTest(terminal_.slaveName());
    platform_->SetConsoleForTest(console == Console::kTerminal ? terminal_.slave() : log_[1]);
    return *platform_;
  }
  // What the console received: the terminal's screen or the log.
  std::string Shown(Console console) {
    return test::ReadAvailable(console == Console::kTerminal ? terminal_.master() : log_[0]);
  }
  // Types on the terminal a moment later, while the platform waits.
  std::thread TypeSoon(std::string keys) {
    return std::thread([this, keys] {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      ASSERT_EQ(write(terminal_.master(), keys.data(), keys.size()),
                static_cast<ssize_t>(keys.size()));
    });
  }
  bool Cooked() {
    termios t;
    tcgetattr(terminal_.slave(), &t);
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
  }

  test::PseudoTerminal terminal_;
  int log_[2] = {-1, -1};
  std::unique_ptr<HostPlatformUnderTest> platform_;
};

TEST_F(HostConsole, ContinuationPromptStandsOnceAndTheAnswerEndsItsLine) {
  struct Case {
    Console console;
    std::string shown;
  } cases[] = {
      // The terminal echoes what is typed and the Enter that ends the line;
      // the next prompt starts a fresh line, and the fatal error's line end
      // leaves one empty line, as on DOS.
      {Console::kTerminal,
       "\rVELM> \x1b[K/N:2 ,\r\n\rVELM> \x1b[K/Q\r\n\r\n\rVELM: Invalid switch: /Q.\x1b[K\r\n"},
      // A log keeps each prompt with its answer, one line each.
      {Console::kLog, "VELM> /N:2 ,\nVELM> /Q\n\nVELM: Invalid switch: /Q.\n"},
  };
  for (const Case& c : cases) {
    HostPlatformUnderTest& p = Platform(c.console);
    std::string lines[2];
    const char* typed[2] = {"/N:2 ,\n", "/Q\n"};
    for (int i = 0; i < 2; ++i) {
      p.ConsoleWrite("VELM> ");
      std::thread typist = TypeSoon(typed[i]);
      lines[i] = p.ConsoleReadLine();
      typist.join();
    }
    EXPECT_EQ(lines[0], "/N:2 ,") << Name(c.console);
    EXPECT_EQ(lines[1], "/Q") << Name(c.console);
    p.ConsoleNewLine();  // the fatal error's line end
    p.ConsoleWrite("VELM: Invalid switch: /Q.");
    p.ConsoleNewLine();
    EXPECT_EQ(Shown(c.console), c.shown) << Name(c.console);
  }
}

TEST_F(HostConsole, KeysTypedDuringAWaitAreNotEchoedAndTheModeComesBack) {
  HostPlatformUnderTest& p = Platform(Console::kTerminal);
  Shown(Console::kTerminal);
  {
    KeyWait wait(p);
    EXPECT_FALSE(Cooked());
    // Between two polls, as the spinner waits: the terminal stays raw.
    EXPECT_FALSE(p.KeyPressed());
    EXPECT_FALSE(Cooked());
    std::thread typist = TypeSoon("zq");
    p.Delay(150);
    typist.join();
    EXPECT_FALSE(Cooked());
    EXPECT_TRUE(p.KeyPressed());
    EXPECT_EQ(p.ReadKey(), 'z');
    {
      KeyWait inner(p);  // waits nest
    }
    EXPECT_FALSE(Cooked());
    EXPECT_EQ(p.ReadKey(), 'q');
  }
  EXPECT_TRUE(Cooked());
  EXPECT_EQ(Shown(Console::kTerminal), "");  // nothing echoed

  // A wait left by an exception, as an operator's Abort leaves the prompt.
  try {
    KeyWait wait(p);
    EXPECT_FALSE(Cooked());
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(Cooked());

  // A platform that goes while a wait is open gives the mode back too.
  p.BeginKeyWait();
  EXPECT_FALSE(Cooked());
  platform_.reset();
  EXPECT_TRUE(Cooked());
}

TEST_F(HostConsole, ProgressLineIsShownAgainAfterACriticalErrorPrompt) {
  const std::string progress = "/tmp/a.txt (ASCII) ... VPage: 3; Line: 120 (45%)";
  const std::string next = "/tmp/a.txt (ASCII) ... VPage: 4; Line: 170 (60%)";
  const std::string prompt =
      "VELM: lp0: - Printer error or out of paper ... Abort, Retry, Ignore, or Fail?";
  struct Case {
    Console console;
    std::string shown;
  } cases[] = {
      {Console::kTerminal, "\r" + progress + "\x1b[K" + "\r" + prompt + "\x1b[K" + "\r" + progress +
                               "\x1b[K" + "\r" + next + "\x1b[K" + "\r\n"},
      // In a log the wait before the prompt ended the progress line; the
      // prompt is a line of its own, and the line it stood in for goes on.
      {Console::kLog, progress + "\n" + prompt + "\n" + next + "\n"},
  };
  for (const Case& c : cases) {
    HostPlatformUnderTest& p = Platform(c.console);
    p.ConsoleCarriageReturn();
    p.ConsoleWrite(progress);
    p.ConsoleClearToEndOfLine();
    p.Delay(1);  // a silent retry of the printer
    ScreenCell saved[kScreenColumns];
    p.ReadTopRow(saved);
    ScreenCell row[kScreenColumns];
    std::string padded = prompt + " ";
    padded.resize(kScreenColumns, ' ');
    for (int i = 0; i < kScreenColumns; ++i) row[i] = ScreenCell{uint8_t(padded[i]), 0xCF};
    p.WriteTopRow(row);
    p.WriteTopRow(saved);
    p.ConsoleCarriageReturn();
    p.ConsoleWrite(next);
    p.ConsoleClearToEndOfLine();
    p.ConsoleNewLine();
    EXPECT_EQ(Shown(c.console), c.shown) << Name(c.console);
  }
}

TEST_F(HostConsole, LogReadsLineByLineThroughAReloadWait) {
  HostPlatformUnderTest& p = Platform(Console::kLog);
  const std::string prompt = "/tmp/a.txt (ASCII) ... Reload 1 sheet and hit a key  ";
  p.ConsoleCarriageReturn();
  p.ConsoleWrite(prompt);
  p.ConsoleClearToEndOfLine();
  {
    KeyWait wait(p);
    p.ConsoleBell();
    std::thread typist = TypeSoon("x");
    const char spinner[] = "/-\\|";
    for (int turn = 0; !p.KeyPressed(); ++turn) {
      p.Delay(20);
      p.ConsoleBackspace();
      p.ConsoleWrite(std::string(1, spinner[turn % 4]));
    }
    typist.join();
    EXPECT_EQ(p.ReadKey(), 'x');
  }
  p.ConsoleCarriageReturn();
  p.ConsoleWrite("/tmp/a.txt (ASCII) ... VPage: 4");
  p.ConsoleClearToEndOfLine();
  p.ConsoleNewLine();
  p.ConsoleWrite("1 file processed.");  // ended when the platform goes
  platform_.reset();
  // The prompt and its bell once, the spinner not at all, the next state on
  // a line of its own.
  EXPECT_EQ(Shown(Console::kLog),
            prompt + "\a\n/tmp/a.txt (ASCII) ... VPage: 4\n1 file processed.\n");
}

}  // namespace
}  // namespace velm
