#include "host/HostSpooler.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "host/HostPlatform.h"
#include "host/HostSignals.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

namespace velm::host {

bool SpoolerQueueInName(std::string_view name, std::string& queue) {
  if (name.size() < 5 || name[3] != ':') return false;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = static_cast<char>(name[i] & ~0x20);  // upper case
    if (c != "PRN"[i]) return false;
  }
  queue.assign(name.substr(4));
  return true;
}

std::string SpoolerProgram() {
  std::string program = FindProgram("lp");
  if (program.empty()) program = FindProgram("lpr");
  return program;
}

std::vector<std::string> SplitSpoolerOptions(std::string_view text) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(start, end - start);
    if (IsSpoolerOption(item)) items.emplace_back(item);
    at = end;
  }
  return items;
}

bool IsSpoolerOption(std::string_view item) {
  const std::size_t equals = item.find('=');
  return equals != std::string_view::npos && equals > 0 && item[0] != '-';
}

SpoolerOutput::SpoolerOutput(std::string program, std::string queue, SpoolerJobOptions options)
    : program_(std::move(program)), queue_(std::move(queue)), options_(std::move(options)) {
  std::size_t slash = program_.rfind('/');
  lpr_ = program_.substr(slash == std::string::npos ? 0 : slash + 1) == "lpr";
}

std::string SpoolerOutput::CommandText() const {
  std::string text = lpr_ ? "lpr" : "lp";
  if (!queue_.empty()) text += (lpr_ ? " -P " : " -d ") + queue_;
  return text;
}

SpoolerOutput::~SpoolerOutput() {
  if (job_ >= 0) host::Sys().close(job_);
}

PlatformError SpoolerOutput::BeginJob(std::string_view title) {
  if (job_ >= 0) host::Sys().close(job_);
  damaged_ = false;
  title_.assign(title);
  job_ = OpenAnonymousTemporaryFile(&folder_);
  if (job_ < 0) return PlatformError::At(FailureSite::kPrintJobKept, errno, folder_);
  limited_ = TemporaryFolderAllowance(job_, allowance_);
  return {};
}

PlatformError SpoolerOutput::Write(const uint8_t* data, std::size_t count) {
  if (job_ < 0) return PlatformError::System(EBADF);
  const int64_t size = static_cast<int64_t>(count);
  // Asked again before giving up: others may have freed space meanwhile.
  if (limited_ && size > allowance_) limited_ = TemporaryFolderAllowance(job_, allowance_);
  if (limited_ && size > allowance_) {
    damaged_ = true;
    return PlatformError::At(FailureSite::kPrintJobWouldFill, ENOSPC, folder_);
  }
  if (!WriteAll(job_, data, count)) {
    damaged_ = true;
    return PlatformError::At(FailureSite::kPrintJobKept, errno, folder_);
  }
  allowance_ -= size;
  return {};
}

PlatformError SpoolerOutput::EndJob() {
  if (job_ < 0) return {};
  const int job = job_;
  job_ = -1;
  if (damaged_) {
    // A job with bytes missing is never printed.
    damaged_ = false;
    host::Sys().close(job);
    return PlatformError::At(FailureSite::kPrintJobWithdrawn, EIO);
  }
  // The name as the spooler calls itself in its messages ("lp: Error - ...").
  std::vector<std::string> argv{lpr_ ? "lpr" : "lp", lpr_ ? "-T" : "-t", title_};
  if (!queue_.empty()) {
    // One word: a queue name beginning with '-' cannot pass for an option.
    argv.push_back((lpr_ ? "-P" : "-d") + queue_);
  }
  // The format goes to lp only: an lpr may be another system's, without
  // CUPS's document-format. Options the user asked for go to either.
  if (!lpr_ && !options_.documentFormat.empty())
    argv.push_back("-odocument-format=" + options_.documentFormat);
  for (const std::string& option : options_.options) argv.push_back("-o" + option);
  // The program found when the output was opened, not looked up again.
  ChildProcess::Options options;
  options.program = program_;
  options.stdinFd = job;
  // The job is complete and lp reads it from its own descriptor: killed
  // with velm, lp would leave an empty or cut-off job in the queue.
  options.outlivesParent = true;
  int err = 0;
  {
    // From its start the spooler is one that a signal lets finish: it is
    // given the complete job.
    TerminationSignalsHeld held;
    err = host::Sys().lseek(job, 0, SEEK_SET) == 0 ? child_.Start(argv, options) : errno;
    if (err == 0) LetChildFinish(child_.pid(), child_.diagnosticsFd());
  }
  host::Sys().close(job);
  if (err != 0) {
    PlatformError failed = PlatformError::At(FailureSite::kProgramStart, err);
    failed.program = CommandText();
    return failed;
  }
  ChildExit exit = child_.Finish();
  if (!exit.Succeeded()) {
    PlatformError refused = PlatformError::At(FailureSite::kProgramSaid, 0);
    refused.reason = Refusal(exit);
    return refused;
  }
  // lp says "request id is office-42 (1 file(s))"; lpr says nothing.
  const std::string said = child_.Diagnostics();
  constexpr std::string_view kRequest = "request id is ";
  std::size_t at = said.find(kRequest);
  if (at != std::string::npos) {
    at += kRequest.size();
    std::size_t end = said.find_first_of(" \n", at);
    jobs_.push_back(said.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return {};
}

void SpoolerOutput::Withdraw() {
  if (job_ >= 0) host::Sys().close(job_);
  job_ = -1;
  damaged_ = false;
}

std::string SpoolerOutput::Delivery() const {
  std::string printer = queue_;
  if (printer.empty() && !jobs_.empty()) {
    // A CUPS request id is the destination, '-' and a number.
    std::size_t dash = jobs_.front().rfind('-');
    if (dash != std::string::npos && dash > 0) printer = jobs_.front().substr(0, dash);
  }
  std::string text =
      printer.empty() ? "sent to the default printer" : "sent to the printer " + printer;
  if (jobs_.empty()) return text;
  text += jobs_.size() == 1 ? " as job " : " as jobs ";
  for (std::size_t i = 0; i < jobs_.size(); ++i) text += (i == 0 ? "" : ", ") + jobs_[i];
  return text;
}

// The spooler's first line, which names the program itself ("lp: Error -
// The printer or class does not exist."), else how it ended.
std::string SpoolerOutput::Refusal(const ChildExit& exit) const {
  std::string line = child_.FirstDiagnosticLine();
  if (!line.empty()) return line;
  return CommandText() + " ended with " + exit.Description();
}

}  // namespace velm::host
