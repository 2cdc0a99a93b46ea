// The velm printer: a CUPS queue whose jobs velm lays out with the switches
// given when the queue was added, and sends on to another queue (the
// target) as the user who printed. The queue's device URI holds all of it,
//   velm:/TARGET?WORD&WORD...
// each part percent-encoded, the words as the user typed them ("/Booklet",
// "--npages=4"); an empty TARGET is the spooler's default destination at
// the time of printing. Keeping everything in the URI keeps the queue whole
// in the scheduler's own records: nothing else to install, to keep readable
// for the backend or to forget when the queue is removed.
//
// The commands (velm --add-printer, --remove-printer, --release) are host
// administration, not a run: they start lpadmin, lpstat and lp without a
// shell. The backend (HostCupsBackend.h) is the other half.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostChildProcess.h"
#include "platform/ProcessEnvironment.h"

namespace velm::host {

constexpr std::string_view kDeviceScheme = "velm:";

// The device URI of a queue sending to `target` with these switch words.
std::string EncodeDeviceUri(std::string_view target, const std::vector<std::string>& words);
// The target and the words of a velm device URI; false when it is not one.
bool DecodeDeviceUri(std::string_view uri, std::string& target, std::vector<std::string>& words);

// A name CUPS takes for a queue: 1 to 127 printable characters, none of
// them a blank, '/', '#', '\\', '?', '%' or a quote.
bool IsQueueName(std::string_view name);

// What a two-pass feed among the words asks of the velm printer: the first
// pass is printed, the second held in the target queue until released.
struct HeldDuplex {
  bool active = false;
  std::string firstFeed;   // "/FEED:RBACKS" (for 2PASS) or "/FEED:FRONTS" (2PFLAT)
  std::string secondFeed;  // "/FEED:FRONTS" or "/FEED:BACKS"
  std::string secondName;  // "fronts" or "backs"
  // The feed is /FEED:DUPLEX: the target prints both sides itself.
  bool targetDuplex = false;
};
HeldDuplex HeldDuplexOf(const std::vector<std::string>& words, SwitchLookup lookup);

// The full switch names the words set (upper case, "OUTPUT", "FEED"), in
// order, with the value given to each (empty when none).
struct NamedSwitch {
  std::string name;
  std::string value;
};
std::vector<NamedSwitch> SwitchesOf(const std::vector<std::string>& words, SwitchLookup lookup);

// A program of the spooler started without a shell, its standard input
// /dev/null; what it said is kept.
struct ProgramRun {
  int startError = 0;  // errno of a failed start (ENOENT: not installed)
  ChildExit exit;
  std::string said;  // standard output and standard error
  bool Succeeded() const { return startError == 0 && exit.Succeeded(); }
  // Its first line, or how it ended.
  std::string Failure(std::string_view command) const;
};
ProgramRun RunProgram(const std::vector<std::string>& argv, int stdinFd = ChildProcess::kNull);

// The spooler program `name` (lp, lpstat, lpadmin): on PATH, else in the
// system's folders (a user's PATH often lacks /usr/sbin).
std::string SpoolerTool(std::string_view name);

// The request id in what lp said ("request id is office-42 (1 file(s))").
std::string RequestIdIn(std::string_view said);

// Runs the printer command of argv when there is one (--add-printer,
// --remove-printer, --release): the exit code; nothing when argv asks for
// an ordinary run.
std::optional<int> RunPrinterCommand(int argc, char** argv, SwitchLookup lookup);

}  // namespace velm::host
