// The command-line reader and settings resolution on arbitrary command
// tails and environment values.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string tail, environment;
  velm::fuzz::SplitInput(data, size, tail, environment);
  velm::SimulatedDos dos;
  if (!environment.empty()) dos.SetEnvironment({"VELM=" + environment});
  dos.AddFile("C:\\A.TXT", "text\r\n");
  dos.AddFile("C:\\B.PS", "%!PS\n%%Page: 1 1\nshowpage\n%%Trailer\n");
  dos.QueueInputLine("");
  dos.QueueInputLine("A.TXT");
  velm::fuzz::RunProgramOn(dos, " " + tail);
  return 0;
}
