// Runs the whole program in-process on a simulated DOS machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "job/JobDriver.h"
#include "platform/SimulatedDos.h"

namespace velm::test {

struct SimRunResult {
  int exitCode = 0;
  std::string console;  // the transcript of this run
  std::string output;   // what the run wrote to its output device or file
};

// Runs the program with the command tail (as DOS passes it, a leading blank
// is added when missing) and returns the exit code, the console transcript
// of the run and the bytes of the output. `outputName` names the device or
// file whose content is returned ("PRN" by default; a path for /O:FILE).
inline SimRunResult RunOnSim(SimulatedDos& dos, std::string_view tail,
                             std::string_view outputName = "PRN") {
  std::string t(tail);
  if (!t.empty() && t[0] != ' ') t.insert(0, 1, ' ');
  dos.SetCommandTail(t);
  std::size_t consoleBefore = dos.Transcript().size();
  std::string outputBefore;
  bool isDevice = outputName == "PRN" || outputName == "NUL" || outputName == "CON" ||
                  outputName == "LPT1" || outputName == "LPT2" || outputName == "LPT3";
  if (isDevice) outputBefore = dos.DeviceOutput(outputName);
  SimRunResult r;
  r.exitCode = RunVelm(dos);
  r.console = dos.Transcript().substr(consoleBefore);
  if (isDevice) {
    r.output = dos.DeviceOutput(outputName).substr(outputBefore.size());
  } else if (dos.FileExists(outputName)) {
    r.output = dos.FileContent(outputName);
  }
  return r;
}

// The message FatalError showed in the transcript since `from`, without
// "VELM: ", its period and the bell ("Too many pages"); empty when none.
std::string FatalMessageSince(const SimulatedDos& dos, std::size_t from);

// Splits PostScript output into its lines (CR LF removed).
std::vector<std::string> OutputLines(std::string_view output);

// The glyphs of the show lines, each as its font (B: the page's, O:
// velm's own) and its code, with the escapes undone.
std::string GlyphsShown(std::string_view output);

}  // namespace velm::test
