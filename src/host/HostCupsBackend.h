// velm's CUPS backend, the program the scheduler starts for each job of a
// velm printer (installed as /usr/lib/cups/backend/velm):
//   velm job-id user title copies options [file]
// with the queue's device URI in DEVICE_URI (HostPrinterQueue.h). The
// document (the file, else standard input) is laid out by the velm
// program with the queue's switches and submitted with lp to the target
// queue as the user who printed. A two-pass feed makes two jobs there: the
// first pass prints, the second is held (job-hold-until=indefinite) under
// a name that says how to release it.
//
// It runs as the scheduler's unprivileged user (mode 0755, not 0700 root):
// it only reads the document, starts velm and lp, and writes in the
// scheduler's temporary folder; lp's -U names the user who printed.
#pragma once

#include "platform/ProcessEnvironment.h"

namespace velm::host {

// The backend's exit status, as CUPS reads it (0 done, 1 the job failed).
int RunCupsBackend(int argc, char** argv, SwitchLookup lookup);

}  // namespace velm::host
