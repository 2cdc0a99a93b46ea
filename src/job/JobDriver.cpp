#include "job/JobDriver.h"

#include <memory>
#include <string>

#include "compose/DocumentFrame.h"
#include "compose/SheetGeometry.h"
#include "job/ProgressLine.h"
#include "runtime/RunContext.h"
#include "job/SheetSequencer.h"
#include "compose/SheetSide.h"
#include "runtime/CriticalError.h"
#include "runtime/FatalError.h"
#include "runtime/RunEnd.h"
#include "runtime/StringHelpers.h"
#include "settings/CommandLineReader.h"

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

constexpr std::string_view kBanner =
    "VELM v2.10. Text and PostScript files printed n-up on PostScript printers.";

void StartUp(RunContext& rc) {
  Platform& p = rc.platform;
  rc.dosVersion = p.GetDosVersion();
  p.SetCriticalErrorHandler(
      [&rc](const CriticalErrorInfo& info) { return CriticalErrorHandler(rc, info); });
  std::vector<uint8_t> block = p.StoredConfigBlock();
  if (block.size() >= kConfigBlockSize) rc.switches.LoadBlock(block.data());
  rc.switches.WireKeywordLists();
}

void ShowBanner(RunContext& rc) {
  rc.platform.ConsoleWrite(kBanner);
  rc.platform.ConsoleNewLine();
  rc.platform.ConsoleNewLine();
  // A /CLone stored in the defaults never acts by itself.
  rc.switches.SetOn(Sw::Clone, false);
}

// Decides from the first four bytes other than Ctrl-D whether the open file
// is PostScript, then rewinds it.
bool LooksLikePostScript(RunContext& rc) {
  InputReader& in = rc.input;
  char first[4];
  for (char& c : first) {
    uint8_t b;
    do {
      b = in.ReadByte(rc);
    } while (b == 4 && !in.atEnd());
    c = static_cast<char>(b);
  }
  bool ps = !in.atEnd() && std::string_view(first, 4) == "%!PS";
  in.Seek(rc, 0);
  return ps;
}

void WriteFinalCount(RunContext& rc) {
  std::string line = IntToText(rc.job.filesProcessed) + " file";
  if (rc.job.filesProcessed != 1) line += "s";
  line += " processed.";
  rc.platform.ConsoleWrite(line);
  rc.platform.ConsoleNewLine();
}

void ProcessFile(RunContext& rc) {
  JobState& job = rc.job;
  job.percentDone = 0;
  job.lineTotal = 0;
  if (!rc.output.isOpen()) OpenOutputDocument(rc);
  if (job.fileSpec == "STDIN") job.fileSpec.clear();
  rc.input.Open(rc, job.fileSpec);

  job.inputKind = rc.switches.Mode();
  switch (job.inputKind) {
    case InputKind::Automatic:
      job.psInput = LooksLikePostScript(rc);
      break;
    case InputKind::Ascii:
      job.psInput = false;
      break;
    default:
      job.psInput = true;
      break;
  }

  rc.pages.count = 0;
  job.vpageOffset = 0;
  job.vpageCounter = 0;
  job.vpageTotal = 0;
  job.sequencedSheetNumber = 0;
  job.sheetCounter = 0;
  job.lineNumber = 1;
  job.pageSelected = true;
  job.pagesStarted = false;
  job.textEncoding = TextEncoding::Undecided;
  job.substitutedChars = 0;
  ++job.filesProcessed;

  if (job.psInput)
    PrintPostScriptFile(rc);
  else
    PrintTextFile(rc);
  rc.input.Close(rc);

  if (rc.switches.On(Sw::Prescan))
    ShowProgress(rc, ProgressEvent::PrescanComplete, 0);
  else if (job.pageSelected)
    ShowProgress(rc, ProgressEvent::PageStatus, 0);
  rc.platform.ConsoleNewLine();
  if (rc.switches.Feed() == FeedKw::BothFile) rc.placement.frontSide = true;
}

void ProcessFileSpecs(RunContext& rc) {
  JobState& job = rc.job;
  Platform& p = rc.platform;
  const int cells = rc.derived.cellsPerSheet > 0 ? rc.derived.cellsPerSheet : 1;
  if (rc.switches.On(Sw::PFill)) {
    int start = rc.switches.Value1(Sw::PFill) % cells;
    rc.placement.cellIndex = start < 0 ? 0 : start;
  }

  std::string item, rest;
  while (!rc.fileSpecList.empty()) {
    SplitAt('|', rc.fileSpecList, item, rest);
    rc.fileSpecList = rest;
    std::string upper = Upcased(item);

    std::vector<DirEntry> entries;
    std::string directory;
    bool standardInput = (upper == "CON" || upper == "STDIN");
    if (standardInput) {
      // Standard input has no directory entry: its date is the current one.
      entries.push_back(DirEntry{"", 0, PackDosDateTime(p.CurrentDateTime())});
    } else {
      std::string full;
      if (!p.ExpandPath(item, full)) continue;
      std::size_t sep = full.rfind(p.PathSeparator());
      directory = sep == std::string::npos ? std::string() : full.substr(0, sep + 1);
      entries = p.FindFiles(full, attr::kAll);
    }

    for (const DirEntry& e : entries) {
      if (e.attributes & (attr::kVolumeLabel | attr::kDirectory)) continue;
      if (standardInput) {
        job.fileSpec = "STDIN";
      } else {
        job.fileSpec = directory + e.name;
        if (job.fileSpec.size() > p.FileNameCapacity()) job.fileSpec.resize(p.FileNameCapacity());
      }
      job.fileTime = e.packedTime;
      int copies = rc.switches.Value1(Sw::Copies);
      std::string spec = job.fileSpec;
      for (int c = 0; c < copies; ++c) {
        job.fileSpec = spec;
        ProcessFile(rc);
      }
    }
  }

  if (rc.switches.On(Sw::PFill) && rc.placement.cellIndex != 0) {
    EndSheet(rc, true);
  }
  WriteTrailer(rc);
  WriteFinalCount(rc);
}

void MainSequence(RunContext& rc) {
  StartUp(rc);
  ShowBanner(rc);
  ReadSettings(rc);
  // Values that leave the page without room, and a code page the program
  // cannot read text in, are refused before any output is opened.
  ValidateLayoutValues(rc);
  const std::string codePageError = rc.platform.TextCodePageError();
  if (!codePageError.empty()) FatalError(rc, codePageError);
  ProcessFileSpecs(rc);
}

}  // namespace

void InstallJobEvents(RunContext& rc) { rc.events = &kDriverEvents; }

int RunVelm(Platform& platform) {
  auto rc = std::make_unique<RunContext>(platform);
  InstallJobEvents(*rc);
  int exitCode = 0;
  try {
    MainSequence(*rc);
  } catch (const RunEnded& e) {
    exitCode = e.exitCode;
  } catch (const CriticalAbort&) {
    rc->critical.abort = true;
    exitCode = ExitReport(*rc, true, 0);
  } catch (const RuntimeError& e) {
    exitCode = ExitReport(*rc, false, e.code);
  }
  if (exitCode != 0) rc->output.SaveWhatWasWritten(*rc);
  platform.SetCriticalErrorHandler(nullptr);
  return exitCode;
}

}  // namespace velm
