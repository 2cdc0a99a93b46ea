#include "job/JobDriver.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "compose/CompositionState.h"
#include "compose/DocumentFrame.h"
#include "compose/SetupGlyphs.h"
#include "compose/SheetGeometry.h"
#include "compose/SheetSide.h"
#include "device/Device.h"
#include "device/PdfWriter.h"
#include "highlight/SourceHighlighter.h"
#include "job/OutputGuard.h"
#include "job/ProgressLine.h"
#include "job/SheetSequencer.h"
#include "psinput/DocumentStart.h"
#include "psinput/PageScanner.h"
#include "runtime/CriticalError.h"
#include "runtime/FailureMessage.h"
#include "runtime/FatalError.h"
#include "runtime/PaperNames.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "runtime/StringHelpers.h"
#include "settings/CommandLineReader.h"
#include "settings/HelpScreen.h"
#include "settings/UserDefaults.h"
#include "text/TextFileKind.h"

namespace velm {
namespace {

// What the composing layers report reaches the progress line.
class DriverEvents final : public JobEvents {
 public:
  void ShowProgress(RunContext& rc, ProgressEvent event, int percent, Pass pass) const override {
    velm::ShowProgress(rc, event, percent, pass);
  }
};
constexpr DriverEvents kDriverEvents;

constexpr std::string_view kBanner = "VELM v" VELM_VERSION ". ";

// The host's --version: what velm does there, PDF included.
std::string VersionText() {
  return "velm " VELM_VERSION
         ": text, PostScript and PDF files printed n-up (booklets, duplex by hand)\n"
         "on any printer of the system, or written as PostScript or PDF.\n";
}

// Returns a warning about the user's stored defaults for the console, or
// nothing.
std::string StartUp(RunContext& rc) {
  Platform& p = rc.platform;
  rc.dosVersion = p.GetDosVersion();
  p.SetCriticalErrorHandler(
      [&rc](const CriticalErrorInfo& info) { return CriticalErrorHandler(rc, info); });
  p.SetSpoolProgress([&rc](int64_t bytes) { ShowSpooling(rc, bytes); });
  std::vector<uint8_t> block = p.StoredConfigBlock();
  if (block.size() >= kConfigBlockSize) rc.switches.LoadBlock(block.data());
  std::string warning = LoadUserDefaults(rc);
  rc.switches.WireKeywordLists();
  return warning;
}

void ShowBanner(RunContext& rc, const std::string& warning) {
  if (!rc.job.quiet) {
    rc.platform.ConsoleWrite(kBanner);
    rc.platform.ConsoleWrite(rc.platform.BannerNotice());
    rc.platform.ConsoleNewLine();
    rc.platform.ConsoleNewLine();
  }
  ListItems lines(warning, '\n');
  for (std::string_view line; lines.Next(line);) {
    rc.platform.ConsoleWrite(line);
    rc.platform.ConsoleNewLine();
  }
  // A /CLone stored in the defaults never acts by itself.
  rc.switches.SetOn(Sw::Clone, false);
}

// How a PDF input is read on a device that takes PostScript.
enum class PdfReading { kAsText, kAsPostScript, kNoPages };

// A PDF document is printed as its pages, through PostScript made of it
// where the system has a converter; where it has none, it is text.
PdfReading ReadPdfAsPostScript(RunContext& rc) {
  const Platform::PdfConversion c = rc.platform.ConvertPdfToPostScript(rc.input.handle());
  switch (c.status) {
    case Platform::PdfConversion::Status::kUnsupported:
      return PdfReading::kAsText;
    case Platform::PdfConversion::Status::kNoPages:
      return PdfReading::kNoPages;
    case Platform::PdfConversion::Status::kFailed:
      FatalError(rc,
                 FailureMessage(FailedOperation::kConvertPdf, rc.job.fileSpec, c.failure, true));
    case Platform::PdfConversion::Status::kRefused:
      FatalError(rc,
                 FailureCause(c.failure) + ": " +
                     (rc.job.fileSpec.empty() ? std::string("standard input") : rc.job.fileSpec));
    case Platform::PdfConversion::Status::kDone:
      break;
  }
  rc.input.ReadInstead(rc, c.handle);
  return PdfReading::kAsPostScript;
}

void ReadPostScriptAsPdf(RunContext& rc) {
  const Platform::PdfConversion c = rc.platform.ConvertPostScriptToPdf(rc.input.handle());
  if (c.status == Platform::PdfConversion::Status::kUnsupported)
    FatalError(rc, "PostScript input cannot be made a PDF here");
  if (c.status != Platform::PdfConversion::Status::kDone)
    FatalError(
        rc, FailureMessage(FailedOperation::kConvertPostScript, rc.job.fileSpec, c.failure, true));
  rc.input.ReadInstead(rc, c.handle);
}

void ReadUnicodeAsUtf8(RunContext& rc) {
  const UnicodeForm form = MarkedUnicodeForm(rc);
  if (form == UnicodeForm::kNone) return;
  const Platform::PdfConversion c = rc.platform.ConvertToUtf8(rc.input.handle(), form);
  if (c.status == Platform::PdfConversion::Status::kUnsupported) return;
  if (c.status != Platform::PdfConversion::Status::kDone)
    FatalError(rc, FailureMessage(FailedOperation::kReadInput, rc.job.fileSpec, c.failure, true));
  rc.input.ReadInstead(rc, c.handle);
  rc.job.textEncoding = TextEncoding::Utf8;
}

// Once a run, on the host, the first character of a file's substitutes:
// the one to look for a font for.
void NameMissingCharacter(RunContext& rc) {
  JobState& job = rc.job;
  if (job.quiet || !rc.everydayText || job.missingCharacterNamed || job.firstSubstituted == 0)
    return;
  job.missingCharacterNamed = true;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X",
                static_cast<unsigned>(job.firstSubstituted & 0x1FFFFF));
  rc.platform.ConsoleWrite(std::string("No installed font has ") + code +
                           ", the first character substituted");
  rc.platform.ConsoleNewLine();
}

void WriteFinalCount(RunContext& rc) {
  if (rc.job.quiet) return;
  std::string line = IntToText(rc.job.filesProcessed) + " file";
  if (rc.job.filesProcessed != 1) line += "s";
  line += " processed.";
  rc.platform.ConsoleWrite(line);
  rc.platform.ConsoleNewLine();
  // Where the document went, where the platform says so.
  const std::string delivered = rc.platform.OutputDelivered();
  if (delivered.empty() || rc.job.filesProcessed == 0) return;
  const int32_t sides = rc.job.sheetsInRun;
  // The paper too: the one thing about the sheets a user may have to fetch.
  rc.platform.ConsoleWrite(delivered + " (" + IntToText(sides) + " sheet side" +
                           (sides == 1 ? ", " : "s, ") +
                           std::string(PaperDisplayName(rc.switches.Paper())) + ")");
  rc.platform.ConsoleNewLine();
}

// The file is done: a counted layout shows its totals, whichever page its
// order placed last (a booklet ends in its middle, a two-pass feed on the
// blank pages that fill its last sheet).
void ShowFinalStatus(RunContext& rc) {
  JobState& job = rc.job;
  if (job.vpageTotal != 0) {
    job.vpageOffset = 0;
    job.vpageCounter = job.vpageTotal;
  }
  if (job.lineTotal != 0) job.lineNumber = job.lineTotal;
  ShowProgress(rc, ProgressEvent::PageStatus, 0);
}

// One file, or one copy of it: its name and date in `file`.
void ProcessFile(RunContext& rc, const FileState& file) {
  JobState& job = rc.job;
  job.StartFile(file);
  if (!rc.output.isOpen()) OpenOutputDocument(rc);
  if (job.fileSpec == "STDIN") job.fileSpec.clear();
  rc.input.Open(rc, job.fileSpec);
  {
    // Named once, however many copies are made of it.
    const std::string name = job.fileSpec.empty() ? std::string("standard input") : job.fileSpec;
    std::string_view list = job.filesLookedAt;
    if (!(list == name || list.ends_with(", " + name)))
      job.filesLookedAt += (list.empty() ? "" : ", ") + name;
  }

  job.inputKind = rc.switches.Mode();
  bool pdfPages = false;
  switch (job.inputKind) {
    case InputKind::Automatic: {
      // The first four bytes other than Ctrl-D, after what printer drivers
      // put before a job.
      const DocumentStart start = ExamineDocumentStart(rc);
      job.psInput = start.postScript;
      if (start.pdf && !rc.device->TakesPostScript())
        job.psInput = job.pdfInput = pdfPages = true;
      else if (start.pdf) {
        const PdfReading reading = ReadPdfAsPostScript(rc);
        if (reading == PdfReading::kNoPages) {
          // Looked at, and nothing in it to print.
          rc.input.Close(rc);
          return;
        }
        job.psInput = job.pdfInput = reading == PdfReading::kAsPostScript;
      }
      break;
    }
    case InputKind::Ascii:
      job.psInput = false;
      break;
    default:
      job.psInput = true;
      break;
  }

  // Text saved as UTF-16 or UTF-32 is read as the UTF-8 made of it.
  if (!job.psInput && rc.everydayText) ReadUnicodeAsUtf8(rc);

  // A file that is no text prints no sheets of garbage; /Mode ASCII still
  // prints it.
  if (!job.psInput && job.inputKind == InputKind::Automatic && rc.everydayText && LooksBinary(rc)) {
    rc.input.Close(rc);
    rc.platform.ConsoleWrite("binary file skipped: " +
                             (job.fileSpec.empty() ? std::string("standard input") : job.fileSpec));
    rc.platform.ConsoleNewLine();
    return;
  }

  rc.pages.count = 0;
  ++job.filesProcessed;

  // PostScript for a device that takes none: made a PDF first. A booklet's
  // contents page is found by its label before.
  ContentsPage contents;
  if (job.psInput && !pdfPages && !rc.device->TakesPostScript()) {
    if (rc.switches.On(Sw::Booklet) && rc.switches.On(Sw::TocTo)) contents = FindContentsPage(rc);
    ReadPostScriptAsPdf(rc);
    pdfPages = true;
  }
  if (pdfPages)
    PrintPdfFile(rc, contents);
  else if (job.psInput)
    PrintPostScriptFile(rc);
  else
    PrintTextFile(rc);
  rc.input.Close(rc);

  if (rc.switches.On(Sw::Prescan))
    ShowProgress(rc, ProgressEvent::PrescanComplete, 0);
  else if (job.pageSelected)
    ShowFinalStatus(rc);
  if (!job.quiet) rc.platform.ConsoleNewLine();
  NameMissingCharacter(rc);
  if (rc.switches.Feed() == FeedKw::BothFile) rc.placement.frontSide = true;
}

void ProcessFileSpecs(RunContext& rc) {
  JobState& job = rc.job;
  Platform& p = rc.platform;
  const int cells = rc.derived.cellsPerSheet > 0 ? rc.derived.cellsPerSheet : 1;
  if (rc.switches.On(Sw::PFill)) {
    int start = rc.switches.cellsBeforeFirstFile() % cells;
    rc.placement.cellIndex = start < 0 ? 0 : start;
  }

  // Taken item by item from its front; the list is used up.
  const std::string list = std::move(rc.fileSpecList);
  rc.fileSpecList.clear();
  ListItems items(list, '|');
  for (std::string_view listed; items.Next(listed);) {
    const std::string name = FileSpecOfItem(listed);
    const std::string_view item = name;
    std::string upper = Upcased(item);

    std::vector<DirEntry> entries;
    std::string directory;
    bool standardInput = NamesStandardInput(upper);
    if (standardInput) {
      // Standard input has no directory entry: its date is the current one.
      const DateTime now = p.CurrentDateTime();
      DirEntry entry("", 0, PackDosDateTime(now));
      entry.exactTime = true;
      entry.modified = now;
      entries.push_back(std::move(entry));
    } else {
      std::string full;
      if (!p.ExpandPath(item, full)) continue;
      std::size_t sep = full.rfind(p.PathSeparator());
      directory = sep == std::string::npos ? std::string() : full.substr(0, sep + 1);
      entries = p.FindFiles(full, attr::kAll);
      const bool anyFile = std::any_of(entries.begin(), entries.end(), [](const DirEntry& e) {
        return (e.attributes & (attr::kVolumeLabel | attr::kDirectory)) == 0;
      });
      if (!anyFile) {
        // Named where the platform says why; the other files still print.
        const PlatformError unmatched = p.UnmatchedFileSpec(item, full);
        if (unmatched.Failed()) {
          p.ConsoleWrite(StatedMessage(unmatched));
          p.ConsoleNewLine();
          ++job.unmatchedSpecs;
        }
        continue;
      }
    }

    for (const DirEntry& e : entries) {
      if (e.attributes & (attr::kVolumeLabel | attr::kDirectory)) continue;
      if (!standardInput && IsTheOutput(rc, directory + e.name)) continue;
      FileState file;
      if (standardInput) {
        file.fileSpec = "STDIN";
      } else {
        file.fileSpec = directory + e.name;
        if (file.fileSpec.size() > p.FileNameCapacity()) file.fileSpec.resize(p.FileNameCapacity());
      }
      file.fileTime = e.packedTime;
      file.fileDate = EntryDateTime(e);
      const int copies = rc.switches.fileCopies();
      for (int c = 0; c < copies; ++c) ProcessFile(rc, file);
    }
  }

  if (rc.switches.On(Sw::PFill) && rc.placement.cellIndex != 0) {
    EndSheet(rc, true);
  }
  // Inputs that give no sheet at all (binary files skipped, empty texts, a
  // PDF without pages) print nothing: no empty job, no document that
  // replaces the old output.
  if (rc.output.isOpen() && job.sheetsInRun == 0 && !rc.switches.On(Sw::Prescan) && rc.everydayText)
    FatalError(rc, "nothing to print: " + job.filesLookedAt);
  WriteTrailer(rc);
  WriteFinalCount(rc);
}

// The host's --help and --version: the text on standard output, where a
// pager or grep expects it, and exit code 0. A standard output that cannot
// take it (a closed pipe) ends the run quietly with exit code 1.
int AnswerCommandRequest(Platform& p, CommandRequest request) {
  // Only the host makes these requests; its lines end in a line feed.
  const std::string text =
      request == CommandRequest::kHelp ? LongHelpText("\n", p.SystemPaperName()) : VersionText();
  FileHandle out = kNoHandle;
  if (const PlatformError error = p.Open("", OpenMode::kCreate, out)) {
    // A closed standard output is said so, in the host's words.
    if (error.stated) {
      p.ConsoleWrite(StatedMessage(error));
      p.ConsoleNewLine();
    }
    return 1;
  }
  std::size_t written = 0;
  const PlatformError err =
      p.Write(out, reinterpret_cast<const uint8_t*>(text.data()), text.size(), written);
  const PlatformError closed = p.Close(out);
  return !err && written == text.size() && !closed ? 0 : 1;
}

// Whether one of the files named (not searched for) is PostScript, by its
// first bytes. Standard input is looked at when it is a file, and when it
// is a pipe that is the only input (`cat doc.ps | velm`): the platform
// keeps what it read of the pipe for the run. A pipe among other inputs is
// not waited for before the inputs ahead of it are printed.
bool NamesPostScriptFile(RunContext& rc) {
  // Enough for a preamble and the first line; a long list is judged by its
  // first files.
  constexpr std::size_t kHead = 1024;
  constexpr int kFilesLookedAt = 64;
  auto isPostScript = [&rc](const std::string& full) {
    const std::string head = rc.platform.PeekRegularFile(full, kHead);
    return ExamineDocumentBytes(head, head.size() < kHead).postScript;
  };
  // No file named: standard input is the input.
  auto standardInputIsPostScript = [&rc] {
    const std::string head = rc.platform.PeekStandardInput(kHead);
    return ExamineDocumentBytes(head, head.size() < kHead).postScript;
  };
  if (rc.fileSpecList.empty()) return standardInputIsPostScript();
  {
    ListItems only(rc.fileSpecList, '|');
    std::string_view first, second;
    if (only.Next(first) && !only.Next(second) &&
        NamesStandardInput(Upcased(FileSpecOfItem(first))))
      return standardInputIsPostScript();
  }
  int looked = 0;
  ListItems items(rc.fileSpecList, '|');
  for (std::string_view listed; items.Next(listed) && looked < kFilesLookedAt;) {
    const std::string name = FileSpecOfItem(listed);
    if (name.find_first_of("*?") != std::string::npos) continue;
    std::string full;
    if (!NamesStandardInput(Upcased(name)) && !rc.platform.ExpandPath(name, full)) continue;
    ++looked;
    if (isPostScript(full)) return true;
  }
  return false;
}

// The characters of the named text files that the system's fonts will
// draw, read ahead when the run writes PostScript: the document defines
// their glyphs once, in its setup, where every page finds them however the
// pages are picked or ordered, rather than on each sheet side that shows
// them. Files not read ahead (standard input, wildcards, files past the
// first few dozen, text not in UTF-8, a large file that begins in ASCII)
// still print: their sides define what they show.
void ReadAheadSystemGlyphs(RunContext& rc) {
  if (!rc.everydayText || !rc.device->TakesPostScript()) return;
  constexpr int kUtf8CodePage = 65001;
  if (const int forced = rc.platform.ForcedTextEncoding(); forced != 0 && forced != kUtf8CodePage)
    return;
  constexpr std::size_t kHead = 1024;
  constexpr int kFilesReadAhead = 64;
  SetupGlyphScan scan;
  std::unique_ptr<uint8_t[]> block;
  constexpr std::size_t kBlock = 1 << 16;
  int looked = 0;
  bool any = false;
  ListItems items(rc.fileSpecList, '|');
  for (std::string_view listed; items.Next(listed) && looked < kFilesReadAhead;) {
    const std::string name = FileSpecOfItem(listed);
    if (name.find_first_of("*?") != std::string::npos || NamesStandardInput(Upcased(name)))
      continue;
    std::string full;
    if (!rc.platform.ExpandPath(name, full)) continue;
    ++looked;
    // Text: not PostScript or PDF, and no zero byte (binary data, UTF-16
    // or UTF-32, read otherwise).
    const std::string head = rc.platform.PeekRegularFile(full, kHead);
    if (head.empty() || head.find('\0') != std::string::npos) continue;
    const DocumentStart start = ExamineDocumentBytes(head, head.size() < kHead);
    if (start.postScript || start.pdf) continue;
    // ASCII throughout, the usual case: nothing to read further. A large
    // file that begins in ASCII is not read twice for the few others it may
    // have further on (its sides define them).
    const bool ascii = std::all_of(head.begin(), head.end(),
                                   [](char c) { return static_cast<uint8_t>(c) < 0x80; });
    if (ascii && head.size() < kHead) continue;
    FileHandle h = kNoHandle;
    if (rc.platform.Open(full, OpenMode::kRead, h)) continue;
    constexpr int64_t kLargeAscii = 4 << 20;
    if (int64_t size = 0; ascii && (rc.platform.FileSize(h, size) || size > kLargeAscii)) {
      rc.platform.Close(h);
      continue;
    }
    if (!block) block = std::make_unique<uint8_t[]>(kBlock);
    // A large text whose first block needs no glyph of the system's fonts
    // (Latin, Greek, Cyrillic) is not read through for the few it may have
    // further on: its sides define them, and the text is not read twice.
    int64_t size = 0;
    const bool large = !rc.platform.FileSize(h, size) && size > kLargeAscii;
    for (bool first = true;; first = false) {
      std::size_t got = 0;
      if (rc.platform.Read(h, block.get(), kBlock, got) || got == 0) break;
      scan.Feed(block.get(), got);
      any = true;
      if (first && large && !scan.WantsAny()) break;
    }
    rc.platform.Close(h);
  }
  if (any) rc.systemGlyphs.DefineInSetup(scan.Finish(rc));
}

// A print job of text or PDF goes to a spooler that takes PDF as a PDF,
// which the printer's own filters then convert, transparency and all (the
// passes of a two-pass feed each a PDF job of its own); a job of
// PostScript inputs stays PostScript. So does a job that speaks to the
// printer in PostScript: a /PRologue file and the manual feed.
bool PrintJobAsPdf(RunContext& rc) {
  if (!rc.platform.SpoolerTakesPdf(rc.switches.Text(Sw::Output))) return false;
  if (rc.switches.On(Sw::Prologue)) return false;
  const FeedKw feed = rc.switches.Feed();
  if (feed == FeedKw::Manual || feed == FeedKw::Both || feed == FeedKw::BothFile) return false;
  const InputKind mode = rc.switches.Mode();
  if (mode == InputKind::Ascii) return true;
  return mode == InputKind::Automatic && !NamesPostScriptFile(rc);
}

// A PDF destination gets a PDF that velm writes itself; a /PRologue file
// is PostScript, and such a run still goes through Ghostscript's PDF writer.
void ChooseDevice(RunContext& rc, Device& pdf) {
  if ((rc.platform.WantsPdf(rc.switches.Text(Sw::Output)) && !rc.switches.On(Sw::Prologue)) ||
      PrintJobAsPdf(rc))
    rc.device = &pdf;
}

void MainSequence(RunContext& rc, Device& pdf) {
  // A command line that would print the wrong thing prints nothing.
  if (const std::string refusal = rc.platform.CommandLineRefusal(); !refusal.empty())
    UsageError(rc, refusal, 2);
  if (CommandRequest request = rc.platform.CommandLineRequest(); request != CommandRequest::kNone)
    throw RunEnded{AnswerCommandRequest(rc.platform, request)};
  rc.job.quiet = rc.platform.QuietRequested();
  const std::string warning = StartUp(rc);
  ShowBanner(rc, warning);
  ReadSettings(rc);
  // Values that leave the page without room, and a code page the program
  // cannot read text in, are refused before any output is opened.
  {
    CommandLineErrors commandLine(rc);
    ValidateLayoutValues(rc);
  }
  const std::string codePageError = rc.platform.TextCodePageError();
  if (!codePageError.empty()) FatalError(rc, codePageError);
  CheckHighlightChoice(rc);
  RefuseInputsThatAreTheOutput(rc);
  ChooseDevice(rc, pdf);
  ReadAheadSystemGlyphs(rc);
  ProcessFileSpecs(rc);
  if (rc.job.unmatchedSpecs > 0) throw RunEnded{1};
}

}  // namespace

RunLayers::RunLayers(RunContext& rc)
    : postScript_(MakePostScriptWriter()), composition_(std::make_unique<CompositionState>()) {
  rc.events = &kDriverEvents;
  rc.device = postScript_.get();
  rc.composition = composition_.get();
}

RunLayers::~RunLayers() = default;

int RunVelm(Platform& platform) {
  auto rc = std::make_unique<RunContext>(platform);
  std::unique_ptr<RunLayers> layers;
  std::unique_ptr<PdfWriter> pdf;
  int exitCode = 0;
  try {
    layers = std::make_unique<RunLayers>(*rc);
    pdf = std::make_unique<PdfWriter>();
    MainSequence(*rc, *pdf);
  } catch (const RunEnded& e) {
    exitCode = e.exitCode;
  } catch (const CriticalAbort&) {
    rc->critical.abort = true;
    exitCode = ExitReport(*rc, true, 0);
  } catch (const RuntimeError& e) {
    exitCode = ExitReport(*rc, false, e.code);
  } catch (const std::bad_alloc&) {
    // Wherever memory ran out, the run ends as a failed allocation does.
    exitCode = ExitReport(*rc, false, runtime_error::kHeapOverflow);
  }
  if (exitCode != 0) rc->output.EndUnfinished(*rc);
  platform.SetCriticalErrorHandler(nullptr);
  platform.SetSpoolProgress(nullptr);
  return exitCode;
}

}  // namespace velm
