#include "runtime/OutputChannel.h"

#include "runtime/RunContext.h"
#include "runtime/FatalError.h"
#include "runtime/RunEnd.h"

namespace velm {

void OutputChannel::Open(RunContext& rc, std::string_view destination) {
  FileHandle h = kNoHandle;
  int err = rc.platform.Open(destination, OpenMode::kCreate, h);
  if (err != 0) RaiseRuntimeError(err);
  handle_ = h;
  isFile_ = !rc.platform.IsCharacterDevice(h);
  open_ = true;
  fill_ = 0;
}

void OutputChannel::Close(RunContext& rc) {
  if (!open_) return;
  Flush(rc);
  open_ = false;
  FileHandle h = handle_;
  handle_ = kNoHandle;
  int err = rc.platform.Close(h);
  if (err != 0) RaiseRuntimeError(err);
}

void OutputChannel::Flush(RunContext& rc) {
  if (fill_ == 0) return;
  const std::size_t n = static_cast<std::size_t>(fill_);
  fill_ = 0;
  if (handle_ == kNoHandle) return;
  std::size_t written = 0;
  int err = rc.platform.Write(handle_, reinterpret_cast<const uint8_t*>(buffer_), n, written);
  if (err != 0) RaiseRuntimeError(err);
  // A write that did not complete is the disk-full case.
  if (written < n) RaiseRuntimeError(dos_error::kDiskFull);
}

void OutputChannel::EndUnfinished(RunContext& rc) {
  if (!open_) return;
  // The run is already ending with its own report; a second failure of
  // the output adds nothing to it.
  try {
    Flush(rc);
  } catch (const RuntimeError&) {
  } catch (const RunEnded&) {
  } catch (const CriticalAbort&) {
  }
  open_ = false;
  fill_ = 0;
  if (handle_ != kNoHandle) rc.platform.CloseUnfinished(handle_);
  handle_ = kNoHandle;
}

}  // namespace velm
