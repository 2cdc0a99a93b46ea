// The text formatter on arbitrary bytes under arbitrary switches.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string switches, content;
  velm::fuzz::SplitInput(data, size, switches, content);
  velm::SimulatedDos dos;
  dos.AddFile("C:\\IN.TXT", content);
  velm::fuzz::RunProgramOn(dos, " /Mode:ASCII /O:OUT.PS " + switches + " IN.TXT");
  return 0;
}
