// One run of the program owns every record: the switch table, the job
// state, the page composer, the page table, the input reader and the output
// channel. Nothing lives in globals, so a test can run the program twice in
// one process.
#pragma once

#include <string>

#include "compose/OutputChannel.h"
#include "compose/PageComposer.h"
#include "job/JobState.h"
#include "platform/Platform.h"
#include "psinput/PageTable.h"
#include "runtime/InputReader.h"
#include "settings/SwitchTable.h"

namespace velm {

// Left by the critical-error handler for the exit report.
struct CriticalErrorState {
  std::string text;  // unit, ": - " and the description; at most 50 characters
  bool abort = false;
};

struct RunContext {
  explicit RunContext(Platform& p) : platform(p) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Platform& platform;
  DosVersion dosVersion;
  SwitchTable switches;
  DerivedSettings derived;
  std::string fileSpecList;  // bare words of the command line joined by "|"
  JobState job;
  PageComposer composer;
  FormatterState formatter;
  PageTable pages;
  ContentsMatch contents;
  InputReader input;
  OutputChannel output;
  CriticalErrorState critical;
};

}  // namespace velm
