// The current file's and the whole run's counters and flags through which
// the job driver, the sheet sequencer, the page composer, the text
// formatter, the scanner and the progress line cooperate.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/SwitchTable.h"

namespace velm {

enum class ProgressEvent : uint8_t {
  None = 0,
  PrescanComplete = 122,
  CopyingPrologueFile = 123,
  ReloadPrompt = 124,
  PageStatus = 125,
  CopyingTrailer = 126,
  CopyingPrologue = 127,
};

// How the current text file is read: undecided until its first byte above
// 127, then UTF-8 when the whole file is valid UTF-8, else the code page.
enum class TextEncoding : uint8_t { Undecided, Utf8, CodePage };

// What belongs to the file being printed: made afresh, as a whole, when
// each file (each copy of it) starts; nothing of the file before is left.
struct FileState {
  std::string fileSpec;  // full path of the current input; empty for standard input
  uint32_t fileTime = 0;
  DateTime fileDate;  // the same moment, exactly where the platform knows it
  InputKind inputKind = InputKind::Automatic;
  bool psInput = false;
  bool pdfInput = false;  // PostScript made of a PDF document

  bool pageSelected = true;
  bool pagesStarted = false;
  // The text is printed from its counted page table.
  bool sequencedText = false;
  // Page, sheet and line counters grow with the input: kept wide so that
  // they never wrap.
  int32_t vpageCounter = 0;
  int32_t vpageOffset = 0;
  int32_t vpageTotal = 0;
  int32_t sheetCounter = 0;  // sheet sides started for the current file (PPage)
  int32_t sheetTotal = 0;
  int32_t sequencedSheetNumber = 0;
  int64_t lineNumber = 1;
  int64_t lineTotal = 0;
  uint8_t percentDone = 0;
  TextEncoding textEncoding = TextEncoding::Undecided;
  // The text file's lines end with a carriage return alone: each one is a
  // line end (decided when the file is first typeset).
  bool crTextLines = false;
  // Characters of the current file printed as the substitute glyph.
  int64_t substitutedChars = 0;
  // The first of them that is a character of its own (not a stray byte).
  char32_t firstSubstituted = 0;
};

// The current file's state and the counts and flags of the whole run.
struct JobState : FileState {
  // A file starts: its name and date, everything else fresh.
  void StartFile(const FileState& file) { static_cast<FileState&>(*this) = file; }

  int32_t filesProcessed = 0;
  int32_t sheetsInRun = 0;           // sheet sides started in the whole run (%%Page label)
  int32_t sheetsBeforeDocument = 0;  // of those, in documents already ended (spooler jobs)
  int32_t SheetsInDocument() const { return sheetsInRun - sheetsBeforeDocument; }
  ProgressEvent currentEvent = ProgressEvent::None;
  // No banner, progress line or summary (errors and prompts stay).
  bool quiet = false;
  // File specs that named nothing (each reported): the run ends with 1.
  int32_t unmatchedSpecs = 0;
  // The files looked at, printable or not ("a.txt, standard input"): a run
  // that prints nothing names them.
  std::string filesLookedAt;
  // Highlighting: the language of file number highlightFile (its index
  // among the highlighter's languages; -1: none, printed plain).
  int32_t highlightFile = 0;
  int16_t highlightLanguage = -1;
  // The run has named a character that no installed font has.
  bool missingCharacterNamed = false;
};

// Values derived once per run by settings resolution; never stored.
struct DerivedSettings {
  int gridColumns = 0;
  int gridRows = 0;
  int cellsPerSheet = 0;
  bool twoPassFeed = false;
};

}  // namespace velm
