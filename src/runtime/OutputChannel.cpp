#include "runtime/OutputChannel.h"

#include "runtime/FailureMessage.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"

namespace velm {

void OutputChannel::Open(RunContext& rc, std::string_view destination,
                         const OutputRequest& request) {
  destination_.assign(destination);
  if (destination_.empty()) destination_ = "standard output";
  FileHandle h = kNoHandle;
  const PlatformError err = rc.platform.OpenOutput(destination, request, h);
  if (err) Fail(rc, err, true);
  handle_ = h;
  kind_ = rc.platform.OutputKindOf(h);
  immediate_ = kind_ == OutputKind::kDevice;
  framed_ = rc.platform.FramesDocumentsWithEndOfJob(h);
  open_ = true;
  fill_ = 0;
}

void OutputChannel::Close(RunContext& rc) {
  if (!open_) return;
  Flush(rc);
  open_ = false;
  FileHandle h = handle_;
  handle_ = kNoHandle;
  const PlatformError err = rc.platform.Close(h);
  if (err) Fail(rc, err, false);
}

void OutputChannel::EndPrintJob(RunContext& rc) {
  if (!open_) return;
  Flush(rc);
  const PlatformError err = rc.platform.EndPrintJob(handle_);
  if (err) Fail(rc, err, false);
}

void OutputChannel::BeginPrintJob(RunContext& rc, std::string_view title) {
  if (!open_) return;
  const PlatformError err = rc.platform.BeginPrintJob(handle_, title);
  if (err) Fail(rc, err, false);
}

void OutputChannel::Fail(RunContext& rc, const PlatformError& error, bool opening) {
  failed_ = true;
  if (error.kind == FailureKind::kBrokenPipe) {
    // Whoever read the output (`| head`) has all it wanted: no report, but
    // the run did not complete.
    rc.platform.ConsoleNewLine();
    throw RunEnded{1};
  }
  if (error.stated) UsageError(rc, StatedMessage(error), 1);
  const FailedOperation operation = opening                         ? FailedOperation::kOpenOutput
                                    : kind_ == OutputKind::kSpooler ? FailedOperation::kPrint
                                                                    : FailedOperation::kWriteOutput;
  const std::string message =
      FailureMessage(operation, destination_, error, rc.platform.ExplainsErrors());
  if (!message.empty()) FatalError(rc, message);
  const int code = RuntimeErrorOf(error);
  // A failure with neither words nor a number still fails the run.
  if (code == 0) FatalError(rc, "Could not write output " + destination_);
  RaiseRuntimeError(code);
}

void OutputChannel::WriteLineAcrossBlocks(RunContext& rc, std::string_view text) {
  Append(rc, text.data(), text.size());
  Append(rc, "\r\n", 2);
  EndOfWrite(rc);
}

void OutputChannel::Flush(RunContext& rc) {
  if (fill_ == 0) return;
  const std::size_t n = static_cast<std::size_t>(fill_);
  fill_ = 0;
  if (handle_ == kNoHandle) return;
  std::size_t written = 0;
  const PlatformError err =
      rc.platform.Write(handle_, reinterpret_cast<const uint8_t*>(buffer_), n, written);
  if (err) Fail(rc, err, false);
  // A write that did not complete is the disk-full case.
  if (written < n) Fail(rc, PlatformError::Because(FailureKind::kDiskFull, {}), false);
}

void OutputChannel::EndUnfinished(RunContext& rc) {
  if (!open_) return;
  // The run is already ending with its own report; a second failure of
  // the output adds nothing to it, and after a failure of the output itself
  // there is nothing it can take.
  if (!failed_) {
    try {
      Flush(rc);
    } catch (const RuntimeError&) {
    } catch (const RunEnded&) {
    } catch (const CriticalAbort&) {
    }
  }
  open_ = false;
  fill_ = 0;
  if (handle_ != kNoHandle) rc.platform.CloseUnfinished(handle_);
  handle_ = kNoHandle;
}

}  // namespace velm
