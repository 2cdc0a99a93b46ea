// The host platform with its devices where a test puts them: a copy of
// the executable, a pseudo-terminal, a log instead of standard error, a
// file taken for a printer port.
#pragma once

#include <string>
#include <utility>

#include "platform/FailureRecords.h"
#include "host/HostPlatform.h"

namespace velm {

class HostPlatformUnderTest : public HostPlatform {
 public:
  using HostPlatform::HostPlatform;

  void SetOwnExecutablePathForTest(std::string path) { UseOwnExecutable(std::move(path)); }
  void SetTerminalPathForTest(std::string path) { UseTerminal(std::move(path)); }
  void SetConsoleForTest(int fd) { UseConsole(fd); }
  void AddPrinterPathForTest(std::string path) { AddPrinterPath(std::move(path)); }
};

}  // namespace velm
