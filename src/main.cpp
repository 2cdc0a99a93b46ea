// The velm program on a POSIX host.
#include "job/JobDriver.h"
#include "platform/HostPlatform.h"
#include "platform/HostSignals.h"
#include "runtime/SwitchTable.h"

int main(int argc, char** argv) {
  velm::host::InstallTerminationHandlers();
  velm::HostPlatform platform(argc, argv, velm::BuiltInConfigBlock(), velm::DescribeSwitch,
                              velm::DescribeShortOption);
  return velm::RunVelm(platform);
}
