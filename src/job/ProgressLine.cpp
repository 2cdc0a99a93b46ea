#include "job/ProgressLine.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/Utf8.h"

namespace velm {
namespace {

constexpr char kSpinner[4] = {'/', '-', '\\', '|'};
// The bell rings again after this many turns of the spinner (16 seconds).
constexpr int kTurnsPerBell = 64;
constexpr int kSpinnerStepMs = 250;
constexpr int kEscapeKey = 27;

// The sheets the first pass printed, which the operator puts back.
int64_t ReloadedSheets(const RunContext& rc) {
  return int64_t{rc.job.sheetTotal / 2} * rc.switches.sheetCopies();
}

// The sides each pass of a two-pass feed prints: 2PASS the backs first,
// 2PFLAT the fronts.
std::string_view FirstPass(const RunContext& rc) {
  return rc.switches.feed() == FeedKw::TwoPassFlat ? "fronts" : "backs";
}
std::string_view SecondPass(const RunContext& rc) {
  return rc.switches.feed() == FeedKw::TwoPassFlat ? "backs" : "fronts";
}

// The line as it is built: on the stack while it fits there, as it always
// does but for a very long file name (the line is shown many times a
// second while pages are copied).
class ProgressText {
 public:
  ProgressText& operator+=(std::string_view s) {
    if (!onHeap_ && length_ + s.size() > sizeof local_) MoveToHeap();
    if (onHeap_) {
      heap_ += s;
    } else {
      std::memcpy(local_ + length_, s.data(), s.size());
      length_ += s.size();
    }
    return *this;
  }
  ProgressText& operator+=(char c) { return *this += std::string_view(&c, 1); }
  void append(const char* begin, const char* end) {
    *this += std::string_view(begin, static_cast<std::size_t>(end - begin));
  }
  std::string_view View() const {
    return onHeap_ ? std::string_view(heap_) : std::string_view(local_, length_);
  }
  std::size_t size() const { return View().size(); }

 private:
  void MoveToHeap() {
    heap_.assign(local_, length_);
    onHeap_ = true;
  }

  char local_[256];
  std::size_t length_ = 0;
  bool onHeap_ = false;
  std::string heap_;
};

void AppendNumber(ProgressText& line, int64_t value) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  line.append(digits, result.ptr);
}

// "s" unless exactly one.
void AppendCounted(ProgressText& line, int64_t n, std::string_view noun) {
  AppendNumber(line, n);
  line += noun;
  if (n != 1) line += 's';
}

// A text file by the encoding it is read in, once that is known.
std::string_view KindLabel(const RunContext& rc) {
  const JobState& job = rc.job;
  if (!job.psInput) {
    if (!rc.everydayText || job.textEncoding == TextEncoding::Undecided) return "ASCII";
    return job.textEncoding == TextEncoding::Utf8 ? "UTF-8" : CodePageName(rc.textCodePageNumber);
  }
  if (job.pdfInput) return "PDF";
  switch (job.inputKind) {
    case InputKind::WP5:
      return "WP5";
    case InputKind::VP2:
      return "VP2";
    case InputKind::PS1:
      return "PS1";
    case InputKind::MW:
      return "MW";
    case InputKind::Windows:
      return "Win";
    default:
      return "PS";
  }
}

void AppendStatus(const RunContext& rc, ProgressEvent event, Pass pass, ProgressText& line) {
  const JobState& job = rc.job;
  if (pass == Pass::Counting) {
    line += "Prescanning";
    return;
  }
  switch (event) {
    case ProgressEvent::PrescanComplete:
      line += "Prescan complete: ";
      AppendCounted(line, rc.pages.count, " VPage");
      if (job.lineTotal != 0) {
        line += "; ";
        AppendCounted(line, job.lineTotal, " Line");
      }
      break;
    case ProgressEvent::CopyingPrologueFile:
      line += "Copying Prologue File";
      break;
    case ProgressEvent::ReloadPrompt: {
      line += "Reload ";
      AppendCounted(line, ReloadedSheets(rc), " sheet");
      if (rc.platform.ExplainsErrors()) {
        // Short enough for the line of an 80-column terminal.
        line += ", a key prints the ";
        line += SecondPass(rc);
        line += ", Esc cancels  ";
      } else {
        line += " and hit a key  ";
      }
      break;
    }
    case ProgressEvent::PageStatus:
      line += "VPage: ";
      AppendNumber(line, int64_t{job.vpageOffset} + job.vpageCounter);
      if (job.vpageTotal != 0) {
        line += " of ";
        AppendNumber(line, job.vpageTotal);
      }
      if (!job.psInput) {
        line += "; Line: ";
        AppendNumber(line, job.lineNumber);
        if (job.lineTotal != 0) {
          line += " of ";
          AppendNumber(line, job.lineTotal);
        }
      }
      break;
    case ProgressEvent::CopyingTrailer:
      line += "Copying Trailer";
      break;
    case ProgressEvent::CopyingPrologue:
      line += "Copying Prologue";
      break;
    default:
      break;
  }
}

// Drops leading directories of the path one at a time, each replaced by
// "...", until the line fits; a line with no directory left is cut on the
// left.
void FitToWidth(std::string& line, std::size_t width, char separator) {
  while (line.size() > width) {
    std::size_t sep = line.find(separator);
    if (sep != std::string::npos) {
      line.replace(0, sep + 1, "...");
    } else {
      // Cut where a character begins (a UTF-8 name may be cut shorter).
      std::size_t from = line.size() - (width - 3);
      while (from < line.size() && IsContinuationByte(line[from])) ++from;
      line = "..." + line.substr(from);
    }
  }
}

// The first `n` bytes of the text, or fewer so that no character is cut.
std::size_t WholeCharacters(std::string_view text, std::size_t n) {
  if (n >= text.size()) return text.size();
  while (n > 0 && IsContinuationByte(text[n])) --n;
  return n;
}

// As FitToWidth, but the file's own name stays: once no directory is left
// to drop, the name alone; then the name loses its middle (to what the
// status leaves, but never below a third of the line); then the status
// loses what still does not fit.
void FitKeepingTheName(std::string& line, std::size_t pathLength, std::size_t width,
                       char separator) {
  std::string path = line.substr(0, pathLength);
  const std::string rest = line.substr(pathLength);
  for (std::size_t sep;
       path.size() + rest.size() > width && (sep = path.find(separator)) != std::string::npos;)
    path.replace(0, sep + 1, "...");
  if (path.size() + rest.size() > width && path.starts_with("...")) path.erase(0, 3);
  if (path.size() + rest.size() > width) {
    const std::size_t room = std::max(width > rest.size() ? width - rest.size() : 0,
                                      std::min(path.size(), std::max<std::size_t>(width / 3, 12)));
    if (path.size() > room && room > 3) {
      const std::size_t kept = room - 3;
      const std::size_t head = WholeCharacters(path, (kept + 1) / 2);
      std::size_t tailFrom = path.size() - (kept - (kept + 1) / 2);
      while (tailFrom < path.size() && IsContinuationByte(path[tailFrom])) ++tailFrom;
      path = path.substr(0, head) + "..." + path.substr(tailFrom);
    }
  }
  line = path + rest;
  if (line.size() > width) line.resize(WholeCharacters(line, width));
}

// Rewrites the console line with the text, fitted to the console. The text
// begins with a path of `pathLength` bytes.
// Paths are cut at the separator of the system's names.
void ShowLine(Console& console, char separator, std::string_view text, std::size_t pathLength) {
  // Never narrower than "..." and one character.
  int width = console.ConsoleWidth() - 1;
  if (width < 4) width = 4;
  std::string fitted;
  if (text.size() > static_cast<std::size_t>(width)) {
    fitted.assign(text);
    if (console.KeepsFileNamesVisible())
      FitKeepingTheName(fitted, pathLength, static_cast<std::size_t>(width), separator);
    else
      FitToWidth(fitted, static_cast<std::size_t>(width), separator);
    text = fitted;
  }
  console.ConsoleCarriageReturn();
  console.ConsoleWrite(text);
  console.ConsoleClearToEndOfLine();
}

// Waits for the operator's key. With /IDler the printer gets a line end
// every quarter second so that it does not time out, and a spinner shows
// that the program is alive.
int WaitForReload(RunContext& rc) {
  Console& p = rc.platform;
  KeyWait wait(p);  // keys typed while waiting are not echoed
  p.ConsoleBell();
  if (rc.switches.keepsPrinterBusy()) {
    int turns = 0;
    while (!p.KeyPressed()) {
      p.Delay(kSpinnerStepMs);
      if (rc.output.isOpen() && rc.output.keepsPrinterBusy()) rc.output.WriteLine(rc, "");
      p.ConsoleBackspace();
      p.ConsoleWrite(std::string_view(&kSpinner[turns % 4], 1));
      ++turns;
      if (turns % kTurnsPerBell == 0) p.ConsoleBell();
    }
  }
  const int key = p.ReadKey();
  if (key == 0) p.ReadKey();  // the second code of an extended key
  return key;
}

// Where the first pass went, in the host's words: "the backs of 3 sheets
// were sent to the printer office as job office-42".
std::string FirstPassSent(RunContext& rc) {
  std::string text = "the " + std::string(FirstPass(rc)) + " of " +
                     std::to_string(ReloadedSheets(rc)) +
                     (ReloadedSheets(rc) == 1 ? " sheet" : " sheets");
  const std::string delivered = rc.platform.OutputDelivered();
  return text + (delivered.empty() ? " were sent to the printer" : " were " + delivered);
}

// Before the host's prompt: what was printed and what to do with it.
void ExplainReload(RunContext& rc) {
  Console& p = rc.platform;
  const int64_t sheets = ReloadedSheets(rc);
  p.ConsoleCarriageReturn();
  p.ConsoleWrite("velm: " + FirstPassSent(rc) + ".");
  p.ConsoleClearToEndOfLine();
  p.ConsoleNewLine();
  p.ConsoleWrite(std::string("When ") + (sheets == 1 ? "it is" : "they are") + " out, put " +
                 (sheets == 1 ? "the sheet" : "the " + std::to_string(sheets) + " sheets") +
                 " back in the paper tray, turned so that the printer prints on the blank " +
                 (sheets == 1 ? "side." : "sides."));
  p.ConsoleNewLine();
}

// While a counting pass keeps the printer waiting, each report sends it a
// line end, so that it does not time out.
void KeepPrinterBusy(RunContext& rc, Pass pass) {
  if (pass == Pass::Counting && rc.switches.keepsPrinterBusy() && rc.output.isOpen() &&
      rc.output.keepsPrinterBusy())
    rc.output.WriteLine(rc, "");
}

}  // namespace

void ShowProgress(RunContext& rc, ProgressEvent event, int percent, Pass pass) {
  JobState& job = rc.job;
  Console& p = rc.platform;
  // An 8-bit value: 128 and above repeats the percentage shown last.
  int shown = static_cast<uint8_t>(percent);
  if (shown >= 128) shown = job.percentDone;
  // The updates in the middle of a page or a copy come many times a
  // second: composed only when the console would show them.
  const bool passing = event == ProgressEvent::PageStatus && shown != 0 && shown != 100;
  if (passing && !p.ConsoleUpdateDue()) {
    KeepPrinterBusy(rc, pass);
    job.currentEvent = event;
    job.percentDone = static_cast<uint8_t>(shown);
    return;
  }

  ProgressText line;
  line += job.fileSpec;
  line += " (";
  line += KindLabel(rc);
  line += ") ... ";
  AppendStatus(rc, event, pass, line);
  if (shown != 0) {
    line += " (";
    AppendNumber(line, shown);
    line += "%)";
  }
  // Characters of a text file that have no glyph in the fonts.
  if (!job.psInput && job.substitutedChars != 0) {
    line += "; ";
    AppendCounted(line, job.substitutedChars, " character");
    line += " substituted";
  }

  // A printer, whether a port or the spooler, waits for the operator; a
  // file does not.
  const bool prompts = rc.output.promptsOperator();
  const bool reload = event == ProgressEvent::ReloadPrompt;
  // A quiet run shows its prompts, and nothing else.
  const bool host = rc.platform.ExplainsErrors();
  if (reload && prompts && host) ExplainReload(rc);
  if (reload ? prompts : !job.quiet)
    ShowLine(p, rc.platform.PathSeparator(), line.View(), job.fileSpec.size());

  if (reload && prompts) {
    // On the host Esc cancels the second pass, and Ctrl-C, which ends the
    // run, says what was printed before it.
    const std::string sent = host ? FirstPassSent(rc) : std::string();
    if (host)
      p.SetInterruptNote("velm: interrupted: the " + std::string(SecondPass(rc)) +
                         " were not printed; " + sent + ".");
    const int key = WaitForReload(rc);
    p.SetInterruptNote({});
    if (host && key == kEscapeKey)
      FatalError(rc,
                 "Cancelled: the " + std::string(SecondPass(rc)) + " were not printed; " + sent);
    if (job.quiet) p.ConsoleNewLine();  // no progress line follows to end it
  } else {
    KeepPrinterBusy(rc, pass);
  }

  job.currentEvent = reload ? ProgressEvent::PageStatus : event;
  job.percentDone = static_cast<uint8_t>(shown);
}

void ShowSpooling(RunContext& rc, int64_t bytes) {
  if (rc.job.quiet) return;
  ProgressText line;
  const std::string_view name =
      rc.input.fileName().empty() ? std::string_view("STDIN") : rc.input.fileName();
  line += name;
  line += " ... Spooling: ";
  AppendNumber(line, bytes);
  line += " bytes";
  ShowLine(rc.platform, rc.platform.PathSeparator(), line.View(), name.size());
}

}  // namespace velm
