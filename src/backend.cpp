// velm's CUPS backend on a POSIX host: /usr/lib/cups/backend/velm.
#include "host/HostCupsBackend.h"
#include "host/HostSignals.h"
#include "runtime/SwitchTable.h"

int main(int argc, char** argv) {
  // A job cancelled while velm or lp runs (the scheduler sends SIGTERM)
  // ends them first: nothing is submitted after the cancel.
  velm::host::InstallTerminationHandlers();
  return velm::host::RunCupsBackend(argc, argv, velm::DescribeSwitch);
}
