// velm's CUPS backend on a POSIX host: /usr/lib/cups/backend/velm.
#include "platform/HostCupsBackend.h"
#include "runtime/SwitchTable.h"

int main(int argc, char** argv) {
  return velm::host::RunCupsBackend(argc, argv, velm::DescribeSwitch);
}
