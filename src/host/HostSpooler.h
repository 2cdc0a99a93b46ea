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
// held to the temporary folder's reserve, as copied inputs are. Once the
// spooler has the whole job, a signal that ends velm lets it finish (see
// HostSignals.h): the job is queued whole, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostChildProcess.h"
#include "platform/PlatformError.h"

namespace velm::host {

// True for an output name of the form PRN:queue (PRN in any case, a queue
// name of at least one character); `queue` is then the queue's name.
bool SpoolerQueueInName(std::string_view name, std::string& queue);

// The spooler command that submits jobs ("lp", else "lpr"), as found on
// PATH; empty when there is none.
std::string SpoolerProgram();

// What every job of a run asks of the spooler besides its queue: lp's
// `-o` options, in the order given (a later one of the same name wins).
struct SpoolerJobOptions {
  // The document's format (application/postscript, application/pdf), so
  // that the scheduler chooses the printer's filters by it and not by a
  // guess at the bytes.
  std::string documentFormat;
  // "sides=two-sided-long-edge" and the like, then VELM_LP_OPTIONS, then
  // the command line's --lp-option values.
  std::vector<std::string> options;
};

// The options of VELM_LP_OPTIONS: KEY=VALUE items separated by blanks.
// Items without '=' or with an empty key are left out.
std::vector<std::string> SplitSpoolerOptions(std::string_view text);

// Whether an --lp-option value can be passed on: KEY=VALUE, the key neither
// empty nor beginning with '-'.
bool IsSpoolerOption(std::string_view item);

class SpoolerOutput {
 public:
  // `queue` empty: the spooler's default destination.
  SpoolerOutput(std::string program, std::string queue, SpoolerJobOptions options = {});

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
  // The run ends before the job is complete: nothing of it is printed.
  void Withdraw();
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
  SpoolerJobOptions options_;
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
