// One run of the program owns every record: the switch table, the job
// state, the composition records several layers share, the page table, the
// input reader and the output channel. What one layer alone keeps for the
// run belongs to that layer's object, which the job driver makes for the
// run and installs here (the device, composition's state) or which lives
// as long as the call that needs it (the formatter's line, a scan's
// contents match). Nothing lives in globals, so a test can run the program
// twice in one process.
#pragma once

#include <string>

#include "platform/Platform.h"
#include "runtime/CodePages.h"
#include "runtime/Composition.h"
#include "runtime/InputReader.h"
#include "runtime/JobEvents.h"
#include "runtime/JobState.h"
#include "runtime/OutputChannel.h"
#include "runtime/PageTable.h"
#include "runtime/SwitchTable.h"
#include "runtime/SystemGlyphCache.h"

namespace velm {

struct CompositionState;
class Device;

// Left by the critical-error handler for the exit report.
struct CriticalErrorState {
  std::string text;  // unit, ": - " and the description; at most 50 characters
  bool abort = false;
};

// The platform's code page, or DOS's own when it reports one the program
// does not know.
inline const char16_t* TextCodePageOf(ProcessEnvironment& p) {
  const char16_t* table = CodePageHighHalf(p.TextCodePage());
  return table != nullptr ? table : CodePageHighHalf(kFallbackCodePage);
}

struct RunContext {
  explicit RunContext(Platform& p)
      : platform(p),
        textCodePageNumber(p.TextCodePage()),
        textCodePage(TextCodePageOf(p)),
        everydayText(p.ReadsEverydayText()) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& platform;
  // Bytes 128 to 255 of text that is not UTF-8, in the platform's code page.
  const int textCodePageNumber;
  const char16_t* const textCodePage;
  // Text is read as people write it today (see Platform::ReadsEverydayText).
  const bool everydayText;
  // Installed by the job driver before anything is composed.
  const JobEvents* events = nullptr;
  // The output format composition draws on (device/Device.h), and what
  // composition keeps from page to page (compose/CompositionState.h);
  // installed by the job driver with the events.
  Device* device = nullptr;
  CompositionState* composition = nullptr;
  DosVersion dosVersion;
  SwitchTable switches;
  DerivedSettings derived;
  std::string fileSpecList;  // bare words of the command line joined by "|"
  JobState job;
  SheetGeometry geometry;
  CellPlacement placement;
  NamedGlyphSlots namedGlyphs;
  SystemGlyphCache systemGlyphs;
  PageTable pages;
  InputReader input;
  OutputChannel output;
  CriticalErrorState critical;
  // The command line is being read: its errors carry the usage lines.
  bool readingCommandLine = false;
};

// Booklets and two-pass feeds print from a counted page table, on both
// sides of whole sheets.
inline bool CountedLayout(const RunContext& rc) {
  return rc.switches.printsBooklet() || rc.derived.twoPassFeed;
}

// The progress line, through the events the job driver installed.
inline void ReportProgress(RunContext& rc, ProgressEvent event, int percent,
                           Pass pass = Pass::Printing) {
  rc.events->ShowProgress(rc, event, percent, pass);
}

}  // namespace velm
