// The system's printer reached through its print spooler: every print job
// is the standard input of one run of `lp` (or `lpr` where there is no
// `lp`), started without a shell. The spooler chooses the destination its
// own way (LPDEST, PRINTER, CUPS_SERVER and its own defaults); an output
// name PRN:queue names a queue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HostChildProcess.h"

namespace velm::host {

// True for an output name of the form PRN:queue (PRN in any case, a queue
// name of at least one character); `queue` is then the queue's name.
bool SpoolerQueueInName(std::string_view name, std::string& queue);

// The spooler command that submits jobs ("lp", else "lpr"), as found on
// PATH; empty when there is none.
std::string SpoolerProgram();

class SpoolerOutput {
 public:
  // `queue` empty: the spooler's default destination.
  SpoolerOutput(std::string program, std::string queue);

  // Each returns 0 or an errno-like code; on failure `reason` says what
  // happened in the words of the system or the spooler.
  int BeginJob(std::string_view title, std::string& reason);
  int Write(const uint8_t* data, std::size_t count, std::string& reason);
  // Hands the job to the spooler (its input ends) and checks that the
  // spooler took it.
  int EndJob(std::string& reason);
  // Where the jobs handed over went, in words: "sent to the printer office
  // as job office-42" (the spooler's own request ids).
  std::string Delivery() const;

 private:
  // "lp -d queue": the command, for messages.
  std::string CommandText() const;
  std::string Refusal(const ChildExit& exit) const;

  std::string program_;
  bool lpr_ = false;  // lpr's options, not lp's
  std::string queue_;
  ChildProcess child_;
  std::vector<std::string> jobs_;  // request ids the spooler reported
};

}  // namespace velm::host
