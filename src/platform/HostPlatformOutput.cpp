// The program's output on the host: the print spooler behind PRN, how an
// output takes its writes, and the system's words for a failure.
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/HostPlatform.h"

namespace velm {
namespace {

// The port that PRN and LPT1 name; without it they mean the spooler.
constexpr const char* kFirstPrinterPort = "/dev/lp0";

// Only the first port counts here: a name such as LPT2 gives false and takes the ordinary open.
bool IsPrinterName(std::string_view name) {
  const std::string dosName = host::DosDeviceForm(name);
  return dosName == "PRN" || dosName == "LPT1";
}

}  // namespace

std::string HostPlatform::OutputDelivered() { return delivered_; }

int HostPlatform::OpenOutput(std::string_view name, const OutputRequest& request,
                             FileHandle& handle) {
  handle = kNoHandle;
  lastError_ = {};
  std::string queue;
  struct stat st;
  // A named queue is tested first and goes to the spooler even where the port exists. The port is
  // looked up only for PRN or LPT1; when it is there, the name falls through to the opens below.
  if (host::SpoolerQueueInName(name, queue) ||
      (IsPrinterName(name) && stat(kFirstPrinterPort, &st) != 0))
    return OpenSpooler(std::move(queue), request.jobTitle, handle);
  const bool pdf = host::NamesPdf(name);
  // A PDF name gets the PDF writer only when the output still has to be converted. With asIs set
  // the bytes are already in the destination's format, so a plain created file takes them.
  int err = pdf && !request.asIs ? OpenPdf(std::string(name), request, handle)
                                 : Open(name, OpenMode::kCreate, handle);
  if (err != 0) return err;
  // Looked up only after the open, since adding an entry to the files_ vector can move the earlier
  // ones.
  OpenFile* file = Find(handle);
  const std::string dosName = host::DosDeviceForm(name);
  // What goes to the null device (a prescan) went nowhere worth saying.
  if (dosName == "NUL" || host::RealPath(std::string(name)) == "/dev/null") return 0;
  const bool standardOutput = name.empty() || name == "-" || dosName == "CON";
  // For example, out.ps gives "PostScript written to out.ps", and a character device /dev/lp0
  // gives "PostScript sent to /dev/lp0". Standard output keeps "written to" even on a terminal.
  const std::string where = standardOutput ? std::string("standard output") : std::string(name);
  // A document written as it is comes in the destination's format (PDF).
  file->delivery = std::string(pdf || request.asIs ? "PDF" : "PostScript") +
                   (file->characterDevice && !standardOutput ? " sent to " : " written to ") +
                   where;
  return 0;
}

bool HostPlatform::WantsPdf(std::string_view name) {
  std::string queue;
  return host::NamesPdf(name) && !host::SpoolerQueueInName(name, queue) && !IsPrinterName(name);
}

int HostPlatform::OpenPdf(const std::string& path, const OutputRequest& request,
                          FileHandle& handle) {
  // Tested before the replacement begins, so that a missing program leaves the destination
  // untouched.
  if (host::FindProgram("gs").empty()) {
    lastError_.reason = host::PdfWriter::MissingProgram();
    return dos_error::kFileNotFound;
  }
  OpenFile file;
  std::string target = path;
  // Where replacement does not apply, target stays the path itself and the writer is given the
  // destination directly.
  if (host::AtomicReplacement::Applies(path)) {
    int err = file.replacement.Begin(path);
    if (err != 0) {
      lastError_.systemError = err;
      return ErrorForPath(err, path);
    }
    // Ghostscript writes the file that replaces the destination at the end.
    target = file.replacement.temporaryPath();
  }
  file.pdf = std::make_unique<host::PdfWriter>();
  std::string reason;
  if (file.pdf->Begin(target, request.pageWidth, request.pageHeight, reason) != 0) {
    lastError_.reason = std::move(reason);
    return dos_error::kGeneralFailure;  // the replacement's file goes with `file`
  }
  handle = AddOpenFile(std::move(file));
  return 0;
}

int HostPlatform::OpenSpooler(std::string queue, std::string_view title, FileHandle& handle) {
  std::string program = host::SpoolerProgram();
  if (program.empty()) {
    lastError_.reason = std::string("there is no printer port ") + kFirstPrinterPort +
                       " and no print spooler (lp or lpr); write to a file with /O:name or to "
                       "standard output with /O:CON";
    return dos_error::kFileNotFound;
  }
  auto spooler = std::make_unique<host::SpoolerOutput>(std::move(program), std::move(queue));
  std::string reason;
  // The first job starts before the handle exists, so a refusal leaves the caller's handle at
  // kNoHandle.
  int err = spooler->BeginJob(title, reason);
  if (err != 0) {
    lastError_.reason = std::move(reason);
    return dos_error::kGeneralFailure;
  }
  OpenFile file;
  file.spooler = std::move(spooler);
  // The name is padded to exactly eight characters and copied without a terminator, so it must not
  // be read as a C string.
  std::memcpy(file.deviceName, "PRN     ", sizeof file.deviceName);
  handle = AddOpenFile(std::move(file));
  return 0;
}

int HostPlatform::SpoolerError(std::string reason) {
  lastError_.reason = std::move(reason);
  return dos_error::kWriteFault;  // a job the spooler did not take
}

OutputKind HostPlatform::OutputKindOf(FileHandle handle) {
  OpenFile* f = Find(handle);
  if (f != nullptr && f->spooler) return OutputKind::kSpooler;
  return Platform::OutputKindOf(handle);
}

// Ends the job but keeps the handle, on which BeginPrintJob can start another. An output without a
// spooler reports success and leaves lastError_ as it was, so callers need not tell the kinds
// apart.
int HostPlatform::EndPrintJob(FileHandle handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (!f->spooler) return 0;
  lastError_ = {};
  std::string reason;
  int err = f->spooler->EndJob(reason);
  return err != 0 ? SpoolerError(std::move(reason)) : 0;
}

// OpenSpooler has already begun the first job, so this serves a job that follows EndPrintJob.
int HostPlatform::BeginPrintJob(FileHandle handle, std::string_view title) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return dos_error::kInvalidHandle;
  if (!f->spooler) return 0;
  lastError_ = {};
  std::string reason;
  int err = f->spooler->BeginJob(title, reason);
  return err != 0 ? SpoolerError(std::move(reason)) : 0;
}

}  // namespace velm
