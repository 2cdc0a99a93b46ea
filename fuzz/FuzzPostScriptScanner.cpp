// The page-boundary scanner and the span copier on arbitrary PostScript-like
// input, under every generator kind.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kModes[] = {"PS", "WP5", "VP2", "PS1", "MW", "WINDOWS", "AUTOMATIC"};
  std::string mode = kModes[data[0] % 7];
  const char* layout[] = {
      "", "/N:2", "/Booklet", "/Feed:2PASS", "/N:8 /Pages:2:5", "/Booklet /TOCFrom:2 /TOCTo:1"};
  std::string extra = layout[(data[0] / 7) % 6];
  std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  velm::SimulatedDos dos;
  dos.AddFile("C:\\IN.PS", content);
  velm::fuzz::RunProgramOn(dos, " /Mode:" + mode + " /O:OUT.PS " + extra + " IN.PS");
  return 0;
}
