// The velm program on a POSIX host.
#include "job/JobDriver.h"
#include "platform/HostPlatform.h"
#include "runtime/SwitchTable.h"

int main(int argc, char** argv) {
  velm::HostPlatform platform(argc, argv, velm::BuiltInConfigBlock());
  return velm::RunVelm(platform);
}
