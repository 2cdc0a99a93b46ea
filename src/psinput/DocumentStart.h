// What precedes the PostScript of a file: the bytes 4 and line ends that
// end a previous job on a serial printer, and the printer job language
// header (the universal exit "ESC %-12345X" and "@PJL" lines) that
// printer drivers write when printing to a file.
#pragma once

#include <string_view>

#include "runtime/InputReader.h"

namespace velm {

struct RunContext;

struct DocumentStart {
  Pos start = 1;            // the first byte after the preamble
  bool postScript = false;  // "%!PS" follows (bytes 4 among its characters skipped)
  bool pdf = false;         // "%PDF-" follows
  bool crLineEnds = false;  // its first line ends with a carriage return alone
};

// Examines the beginning of the open file; leaves the reader at its first
// byte.
DocumentStart ExamineDocumentStart(RunContext& rc);
// The same for the first bytes of a file (`whole`: they are all of it);
// with the run, whose input is that file, its last bytes are also read
// where they decide whether a header found further in is a PDF's.
DocumentStart ExamineDocumentBytes(std::string_view head, bool whole, RunContext* rc = nullptr);

// Whether a line (its kept characters) is the universal exit of the
// printer job language that closes a job: what follows is not PostScript.
bool IsJobLanguageExit(std::string_view keptLine);

}  // namespace velm
