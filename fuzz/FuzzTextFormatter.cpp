// The text formatter on arbitrary bytes under arbitrary switches, with the
// DOS machine's byte rules or the host's (overstrike, escapes, stray UTF-8
// bytes, carriage-return lines), as the content's length chooses.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string switches, content;
  velm::fuzz::SplitInput(data, size, switches, content);
  velm::SimulatedDos dos;
  dos.SetEverydayText(content.size() % 2 == 1);
  dos.AddFile("C:\\IN.TXT", content);
  velm::fuzz::RunProgramOn(dos, " /Mode:ASCII /O:OUT.PS " + switches + " IN.TXT");
  return 0;
}
