// The system's printer reached through its print spooler: every print job
// is the standard input of one run of `lp` (or `lpr` where there is no
// `lp`), started without a shell. The spooler chooses the destination its
// own way (LPDEST, PRINTER, CUPS_SERVER and its own defaults); an output
// name PRN:queue names a queue.
//
// A job is kept in an anonymous temporary file until it is complete, and
// only then handed to the spooler: a spooler reading a job as it is made
// takes the end of its input for the end of the job, so a run ended by a
// signal or a crash would print half a document, and a spooler ended
// before that leaves an empty job behind in the scheduler. The file is
// held to the temporary folder's reserve, as copied inputs are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HostChildProcess.h"
#include "platform/PlatformError.h"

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

  SpoolerOutput(const SpoolerOutput&) = delete;
  SpoolerOutput& operator=(const SpoolerOutput&) = delete;
  ~SpoolerOutput();

  // Each returns an empty record, or what failed: the system's error or
  // the spooler's refusal.
  PlatformError BeginJob(std::string_view title);
  PlatformError Write(const uint8_t* data, std::size_t count);
  // Hands the complete job to the spooler and checks that the spooler took
  // it. A job one of whose writes failed is withdrawn instead.
  PlatformError EndJob();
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
  std::string title_;
  int job_ = -1;  // the job so far; -1 between jobs
  std::string folder_;
  bool damaged_ = false;  // a write of the job failed
  bool limited_ = false;
  int64_t allowance_ = 0;
  ChildProcess child_;
  std::vector<std::string> jobs_;  // request ids the spooler reported
};

}  // namespace velm::host
