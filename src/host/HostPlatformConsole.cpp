// The console of the host platform: text on standard error, keys and lines
// from the controlling terminal, a remembered copy of the top row.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

namespace velm {

namespace {

constexpr int kEscape = 27;
constexpr int kEscapeWaitMs = 50;  // a lone Escape key sends no more bytes

// The second code of the DOS extended key for an escape sequence, 0 when
// the sequence means nothing to DOS.
int ExtendedKeyFor(char introducer, std::string_view parameters, char final) {
  switch (final) {
    case 'A':
      return 72;  // up
    case 'B':
      return 80;  // down
    case 'C':
      return 77;  // right
    case 'D':
      return 75;  // left
    case 'H':
      return 71;  // home
    case 'F':
      return 79;  // end
    case 'P':
      return introducer == 'O' || parameters == "1" ? 59 : 0;  // F1..F4
    case 'Q':
      return introducer == 'O' || parameters == "1" ? 60 : 0;
    case 'R':
      return introducer == 'O' || parameters == "1" ? 61 : 0;
    case 'S':
      return introducer == 'O' || parameters == "1" ? 62 : 0;
    case '~':
      break;
    default:
      return 0;
  }
  int number = 0;
  for (char c : parameters) {
    if (c == ';') break;  // modifiers are not told apart
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  switch (number) {
    case 1:
    case 7:
      return 71;  // home
    case 2:
      return 82;  // insert
    case 3:
      return 83;  // delete
    case 4:
    case 8:
      return 79;  // end
    case 5:
      return 73;  // page up
    case 6:
      return 81;  // page down
    case 11:
      return 59;  // F1..F5
    case 12:
      return 60;
    case 13:
      return 61;
    case 14:
      return 62;
    case 15:
      return 63;
    case 17:
      return 64;  // F6..F10
    case 18:
      return 65;
    case 19:
      return 66;
    case 20:
      return 67;
    case 21:
      return 68;
    case 23:
      return 133;  // F11, F12
    case 24:
      return 134;
    default:
      return 0;
  }
}

std::string TopRowText(const ScreenCell (&cells)[kScreenColumns]) {
  std::string text;
  for (const ScreenCell& c : cells) text += static_cast<char>(c.character);
  std::size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

}  // namespace

HostPlatform::RawForKey::RawForKey(HostPlatform& platform) : platform_(platform) {
  if (platform_.terminalFd_ < 0 || platform_.raw_.raw()) return;
  entered_ = platform_.raw_.Enter(platform_.terminalFd_);
}

HostPlatform::RawForKey::~RawForKey() {
  if (entered_) platform_.RestoreTerminal();
}

void HostPlatform::BeginKeyWait() {
  if (keyWaitDepth_++ == 0 && TerminalAvailable()) raw_.Enter(terminalFd_);
}

void HostPlatform::EndKeyWait() {
  if (keyWaitDepth_ > 0 && --keyWaitDepth_ == 0) RestoreTerminal();
}

// The one way back to the user's terminal mode: at the end of a wait or a
// key, on every way out of the program, and from the handler of a signal
// that ends it (async-signal-safe).
void HostPlatform::RestoreTerminal() { raw_.Leave(); }

void HostPlatform::RestoreTerminalOnSignal(void* platform) {
  HostPlatform* host = static_cast<HostPlatform*>(platform);
  host->RestoreTerminal();
  const auto length = static_cast<std::size_t>(host->interruptNoteLength_);
  if (length > 0) {
    // The line below the prompt it interrupts.
    [[maybe_unused]] ssize_t n = host::Sys().write(host->consoleFd_, "\n", 1);
    n = host::Sys().write(host->consoleFd_, host->interruptNote_, length);
  }
}

void HostPlatform::SetInterruptNote(std::string_view text) {
  interruptNoteLength_ = 0;
  if (text.empty()) return;
  const std::size_t length = std::min(text.size(), sizeof interruptNote_ - 1);
  std::copy_n(text.data(), length, interruptNote_);
  interruptNote_[length] = '\n';
  interruptNoteLength_ = static_cast<sig_atomic_t>(length + 1);
}

void HostPlatform::SuspendTerminalOnSignal(void* platform) {
  static_cast<HostPlatform*>(platform)->raw_.Suspend();
}

void HostPlatform::ResumeTerminalOnSignal(void* platform) {
  static_cast<HostPlatform*>(platform)->raw_.Resume();
}

// The signal the terminal would have sent for the key, 0 for none.
int HostPlatform::SignalForKey(int key) {
  const termios& t = raw_.saved();
  if ((t.c_lflag & ISIG) == 0) return 0;
  auto is = [&](int index) { return t.c_cc[index] != _POSIX_VDISABLE && key == t.c_cc[index]; };
  if (is(VINTR)) return SIGINT;
  if (is(VQUIT)) return SIGQUIT;
  if (is(VSUSP)) return SIGTSTP;
  return 0;
}

void HostPlatform::UseTerminal(std::string path) {
  consoleWidthAtMs_ = -1000000;
  RestoreTerminal();
  if (terminalFd_ >= 0) host::Sys().close(terminalFd_);
  terminalFd_ = -1;
  terminalTried_ = false;
  terminalPath_ = std::move(path);
  pendingKey_ = -1;
}

void HostPlatform::UseConsole(int fd) {
  consoleWidthAtMs_ = -1000000;
  consoleFd_ = fd;
  consoleIsTerminal_ = host::Sys().isatty(fd) == 1;
  struct stat st{};
  consoleDiscarded_ = !consoleIsTerminal_ && host::Sys().fstat(fd, &st) == 0 &&
                      S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
}

bool HostPlatform::TerminalAvailable() {
  if (!terminalTried_) {
    terminalTried_ = true;
    if (!terminalPath_.empty())
      terminalFd_ = host::Sys().open(terminalPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
    if (terminalFd_ >= 0 && host::Sys().isatty(terminalFd_) != 1) {
      host::Sys().close(terminalFd_);
      terminalFd_ = -1;
    }
  }
  return terminalFd_ >= 0;
}

bool HostPlatform::TerminalByteReady(int timeoutMs) {
  pollfd p{terminalFd_, POLLIN, 0};
  int r;
  do {
    r = host::Sys().poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// One byte from the terminal, -1 when it is gone.
int HostPlatform::ReadTerminalByte() {
  unsigned char c;
  ssize_t n;
  do {
    n = host::Sys().read(terminalFd_, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? c : -1;
}

// After an Escape: a cursor or function key becomes an extended key (0 now,
// its code on the next read); a lone Escape stays 27.
int HostPlatform::DecodeEscape() {
  if (!TerminalByteReady(kEscapeWaitMs)) return kEscape;
  int introducer = ReadTerminalByte();
  if (introducer != '[' && introducer != 'O') {
    pendingKey_ = introducer;  // Escape followed by an ordinary key
    return kEscape;
  }
  std::string parameters;
  int final = -1;
  while (parameters.size() < 16 && TerminalByteReady(kEscapeWaitMs)) {
    int b = ReadTerminalByte();
    if (b < 0) break;
    // The Linux console sends F1..F5 as ESC [ [ A .. E.
    if (introducer == '[' && parameters.empty() && b == '[' && TerminalByteReady(kEscapeWaitMs)) {
      int f = ReadTerminalByte();
      if (f >= 'A' && f <= 'E') {
        pendingKey_ = 59 + (f - 'A');
        return 0;
      }
      return kEscape;
    }
    if (b >= 0x40 && b <= 0x7E) {
      final = b;
      break;
    }
    parameters += static_cast<char>(b);
  }
  int code = final < 0 ? 0
                       : ExtendedKeyFor(static_cast<char>(introducer), parameters,
                                        static_cast<char>(final));
  if (code == 0) return kEscape;
  pendingKey_ = code;
  return 0;
}

void HostPlatform::WriteConsoleBytes(std::string_view text) {
  if (consoleDiscarded_) return;
  while (!text.empty()) {
    ssize_t n = host::Sys().write(consoleFd_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a lost console is no reason to stop printing
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

constexpr int64_t kConsoleRefreshMs = 40;

}  // namespace

void HostPlatform::PutConsoleText(std::string_view text) {
  // The text overwrites the line from the cursor on, as it would on screen.
  ConsoleLine& line = console_;
  if (line.logged && line.cursor == 0 && !text.empty()) line.rewritten = true;
  const std::size_t end = line.cursor + text.size();
  if (end > line.text.size()) line.text.resize(end);
  line.text.replace(line.cursor, text.size(), text);
  line.cursor = end;
  line.changed = true;
}

// On a terminal: the line repainted in place, and the line end.
void HostPlatform::ShowConsoleLine(bool lineEnd) {
  ConsoleLine& line = console_;
  std::string out;
  if (line.changed) {
    out = "\r" + line.text + "\x1b[K";
    if (line.cursor < line.text.size())
      out += "\x1b[" + std::to_string(line.text.size() - line.cursor) + "D";
  }
  if (lineEnd) out += "\n";
  line.changed = false;
  consoleShownAtMs_ = MonotonicMs();
  WriteConsoleBytes(out);
  if (lineEnd) ForgetConsoleLine();
}

void HostPlatform::ShowConsoleLineSoon(int64_t nowMs) {
  if (consoleIsTerminal_ && nowMs - consoleShownAtMs_ >= kConsoleRefreshMs) ShowConsoleLine(false);
}

void HostPlatform::FlushConsole() {
  ConsoleLine& line = console_;
  if (consoleIsTerminal_) {
    if (line.changed) ShowConsoleLine(false);
    return;
  }
  // A log cannot be rewritten: what stands so far becomes a line of its
  // own, written once.
  if (line.text.empty() || (line.logged && !line.rewritten)) return;
  WriteConsoleBytes(line.text + "\n");
  line.logged = true;
  line.rewritten = false;
  line.changed = false;
}

void HostPlatform::ForgetConsoleLine() { console_ = ConsoleLine{}; }

void HostPlatform::ConsoleWrite(std::string_view text) {
  PutConsoleText(text);
  consoleWrittenAtMs_ = MonotonicMs();
  ShowConsoleLineSoon(consoleWrittenAtMs_);
}

// A terminal is refreshed every kConsoleRefreshMs at most; a log gets the
// line when it ends, as it stood then: updates closer together than that
// would not be seen (a log's line, if a prompt cuts in, is at most that old).
bool HostPlatform::ConsoleUpdateDue() {
  // Asked every few lines of a text: the coarse clock, which the kernel
  // keeps for the asking, is close enough to a refresh of 40 ms and costs
  // a fraction of the exact one.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const int64_t nowMs = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return nowMs - consoleWrittenAtMs_ >= kConsoleRefreshMs;
}

void HostPlatform::ConsoleNewLine() {
  if (consoleIsTerminal_) {
    ShowConsoleLine(true);
    return;
  }
  const ConsoleLine& line = console_;
  if (!line.logged || line.rewritten) WriteConsoleBytes(line.text + "\n");
  ForgetConsoleLine();
}

void HostPlatform::ConsoleCarriageReturn() { console_.cursor = 0; }

void HostPlatform::ConsoleClearToEndOfLine() {
  ConsoleLine& line = console_;
  if (line.cursor < line.text.size()) {
    line.text.resize(line.cursor);
    line.changed = true;
  }
}

void HostPlatform::ConsoleBackspace() {
  if (console_.cursor > 0) --console_.cursor;
}

void HostPlatform::ConsoleBell() {
  if (consoleIsTerminal_) {
    FlushConsole();
    WriteConsoleBytes("\a");
  } else {
    PutConsoleText("\a");
  }
}

bool HostPlatform::ConsoleIsTerminal() { return consoleIsTerminal_; }

std::string HostPlatform::ConsoleReadLine() {
  if (consoleIsTerminal_) FlushConsole();
  std::string line;
  const bool typed = TerminalAvailable();
  if (typed) {
    // Read in the terminal's own mode: the user sees and edits the line.
    for (;;) {
      int c = ReadTerminalByte();
      if (c < 0 || c == '\n') break;
      line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  if (consoleIsTerminal_ && typed) {
    // The terminal echoed the line and its Enter: the prompt's line ended.
    ForgetConsoleLine();
  } else {
    // A log keeps the answer after its prompt, on one line.
    PutConsoleText(line);
    ConsoleNewLine();
  }
  return line;
}

bool HostPlatform::KeyPressed() {
  FlushConsole();
  if (pendingKey_ >= 0) return true;
  if (!TerminalAvailable()) return true;  // unattended: never wait
  RawForKey raw(*this);
  return TerminalByteReady(0);
}

int HostPlatform::ReadKey() {
  FlushConsole();
  if (pendingKey_ >= 0) {
    int key = pendingKey_;
    pendingKey_ = -1;
    return key;
  }
  if (!TerminalAvailable()) return 'A';
  RawForKey raw(*this);
  int c = ReadTerminalByte();
  if (c < 0) {
    // The terminal went away: from now on behave as an unattended run.
    RestoreTerminal();
    host::Sys().close(terminalFd_);
    terminalFd_ = -1;
    return 'A';
  }
  if (int sig = SignalForKey(c)) {
    // Ctrl-C and its kin act as the terminal would, with its mode restored.
    RestoreTerminal();
    raise(sig);
    // Continued, or the signal was caught: the wait goes on without echo.
    if (keyWaitDepth_ > 0) raw_.Enter(terminalFd_);
    if (sig == SIGTSTP) return ReadKey();  // wait for a key again
    return c;
  }
  if (c == kEscape) return DecodeEscape();
  if (c == '\n') return 13;  // typed before raw mode, Enter arrives as a line feed
  if (c == 127) return 8;    // the Backspace key
  return c;
}

void HostPlatform::Delay(int milliseconds) {
  FlushConsole();
  if (milliseconds <= 0) return;
  timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

void HostPlatform::Sound(int) {}

void HostPlatform::NoSound() {}

int HostPlatform::ConsoleWidth() {
  // The width is asked for at every progress update: look it up again only
  // now and then.
  int64_t now = MonotonicMs();
  if (now - consoleWidthAtMs_ < 500) return consoleWidth_;
  consoleWidthAtMs_ = now;
  consoleWidth_ = QueryConsoleWidth();
  return consoleWidth_;
}

int HostPlatform::QueryConsoleWidth() {
  winsize size{};
  bool known = host::Sys().ioctl(consoleFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
  if (!known && TerminalAvailable())
    known = host::Sys().ioctl(terminalFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0;
  if (!known) return 80;
  // Lines are fitted to the width less a few characters: keep room for them.
  return size.ws_col < 20 ? 20 : size.ws_col;
}

void HostPlatform::ReadTopRow(ScreenCell (&cells)[kScreenColumns]) {
  for (int i = 0; i < kScreenColumns; ++i) cells[i] = topRow_[i];
}

// The host cannot address the top of the screen: a prompt stands as its own
// console line in place of the current one, and writing back the row read
// before the prompt shows that line again as it was.
void HostPlatform::WriteTopRow(const ScreenCell (&cells)[kScreenColumns]) {
  auto same = [](const ScreenCell& a, const ScreenCell& b) {
    return a.character == b.character && a.attribute == b.attribute;
  };
  if (promptShown_ && std::equal(cells, cells + kScreenColumns, rowBeforePrompt_, same)) {
    std::copy(cells, cells + kScreenColumns, topRow_);
    promptShown_ = false;
    console_ = displacedLine_;
    console_.changed = true;
    if (consoleIsTerminal_) ShowConsoleLine(false);
    return;
  }
  if (!promptShown_) {
    std::copy(topRow_, topRow_ + kScreenColumns, rowBeforePrompt_);
    displacedLine_ = console_;
    promptShown_ = true;
  }
  std::copy(cells, cells + kScreenColumns, topRow_);
  ForgetConsoleLine();
  PutConsoleText(TopRowText(cells));
  FlushConsole();
}

}  // namespace velm
