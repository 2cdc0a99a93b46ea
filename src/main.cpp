// The velm program on a POSIX host.
#include "job/JobDriver.h"
#include "host/HostPlatform.h"
#include "host/HostPrinterQueue.h"
#include "host/HostSignals.h"
#include "runtime/SwitchTable.h"

int main(int argc, char** argv) {
  velm::host::InstallTerminationHandlers();
  // --add-printer, --remove-printer, --release: the spooler's business, not a run.
  if (const auto code = velm::host::RunPrinterCommand(argc, argv, velm::DescribeSwitch))
    return *code;
  velm::HostPlatform platform(argc, argv, velm::BuiltInConfigBlock(), velm::DescribeSwitch,
                              velm::DescribeShortOption);
  return velm::RunVelm(platform);
}
