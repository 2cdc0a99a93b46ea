// The host's mapping of argv onto the command tail, on arbitrary argument
// vectors (the input split at its NUL bytes), and the tail it makes read
// by the command-line reader: no crash, no hang, and the same mapping
// every time.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "host/HostCommandLine.h"
#include "runtime/SwitchTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"velm"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  const velm::host::MappedCommandLine first =
      velm::host::MapArguments(argc, argv.data(), velm::DescribeSwitch);
  const velm::host::MappedCommandLine second =
      velm::host::MapArguments(argc, argv.data(), velm::DescribeSwitch);
  if (first.tail != second.tail || first.refusal != second.refusal ||
      first.request != second.request || first.quiet != second.quiet)
    std::abort();
  if (!first.refusal.empty()) return 0;

  velm::SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "text\r\n");
  dos.QueueInputLine("");
  velm::fuzz::RunProgramOn(dos, first.tail);
  return 0;
}
