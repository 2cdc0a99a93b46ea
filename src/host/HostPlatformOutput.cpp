// The program's output on the host: the print spooler behind PRN, how an
// output takes its writes, and the system's words for a failure.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"

namespace velm {
namespace {

// The port that PRN and LPT1 name; without it they mean the spooler.
constexpr const char* kFirstPrinterPort = "/dev/lp0";

bool IsPrinterName(std::string_view name) {
  const std::string dosName = host::DosDeviceForm(name);
  return dosName == "PRN" || dosName == "LPT1";
}

}  // namespace

std::string HostPlatform::OutputDelivered() { return delivered_; }

PlatformError HostPlatform::OpenOutput(std::string_view name, const OutputRequest& request,
                                       FileHandle& handle) {
  handle = kNoHandle;
  std::string queue;
  struct stat st;
  if (host::SpoolerQueueInName(name, queue) ||
      (IsPrinterName(name) && host::Sys().stat(kFirstPrinterPort, &st) != 0))
    return OpenSpooler(std::move(queue), request, handle);
  const bool pdf = host::NamesPdf(name);
  PlatformError err = pdf && !request.asIs ? OpenPdf(std::string(name), request, handle)
                                           : Open(name, OpenMode::kCreate, handle);
  if (err) return err;
  OpenFile* file = Find(handle);
  const std::string dosName = host::DosDeviceForm(name);
  // What goes to the null device (a prescan) went nowhere worth saying.
  if (dosName == "NUL" || host::RealPath(std::string(name)) == "/dev/null") return {};
  const bool standardOutput = name.empty() || name == "-" || dosName == "CON";
  const std::string where = standardOutput ? std::string("standard output") : std::string(name);
  // A document written as it is comes in the destination's format (PDF).
  file->delivery = std::string(pdf || request.asIs ? "PDF" : "PostScript") +
                   (file->characterDevice && !standardOutput ? " sent to " : " written to ") +
                   where;
  return {};
}

bool HostPlatform::WantsPdf(std::string_view name) {
  std::string queue;
  return host::NamesPdf(name) && !host::SpoolerQueueInName(name, queue) && !IsPrinterName(name);
}

bool HostPlatform::SpoolerTakesPdf(std::string_view name) {
  std::string queue;
  struct stat st;
  if (!host::SpoolerQueueInName(name, queue) &&
      !(IsPrinterName(name) && host::Sys().stat(kFirstPrinterPort, &st) != 0))
    return false;
  const std::string program = host::SpoolerProgram();
  const std::size_t slash = program.rfind('/');
  return program.substr(slash == std::string::npos ? 0 : slash + 1) == "lp";
}

PlatformError HostPlatform::OpenPdf(const std::string& path, const OutputRequest& request,
                                    FileHandle& handle) {
  if (host::FindProgram("gs").empty()) {
    return PlatformError::Because(FailureKind::kNotFound, host::PdfWriter::MissingProgram());
  }
  OpenFile file;
  std::string target = path;
  if (host::AtomicReplacement::Applies(path)) {
    const int err = file.replacement.Begin(path);
    if (err != 0) return ErrorForPath(err, path);
    // Ghostscript writes the file that replaces the destination at the end.
    target = file.replacement.temporaryPath();
  }
  file.pdf = std::make_unique<host::PdfWriter>();
  // On a failure the replacement's file goes with `file`.
  if (PlatformError failed = file.pdf->Begin(target, request.pageWidth, request.pageHeight))
    return failed;
  handle = AddOpenFile(std::move(file));
  return {};
}

PlatformError HostPlatform::OpenSpooler(std::string queue, const OutputRequest& request,
                                        FileHandle& handle) {
  std::string program = host::SpoolerProgram();
  if (program.empty()) {
    return PlatformError::Because(
        FailureKind::kNotFound,
        std::string("there is no printer port ") + kFirstPrinterPort +
            " and no print spooler (lp or lpr); write to a file with /O:name or to "
            "standard output with /O:CON");
  }
  host::SpoolerJobOptions options;
  options.documentFormat = request.asIs ? "application/pdf" : "application/postscript";
  if (request.duplex)
    options.options.push_back(request.tumble ? "sides=two-sided-short-edge"
                                             : "sides=two-sided-long-edge");
  if (const char* listed = std::getenv("VELM_LP_OPTIONS")) {
    for (std::string& option : host::SplitSpoolerOptions(listed))
      options.options.push_back(std::move(option));
  }
  for (const std::string& option : commandLine_.lpOptions) options.options.push_back(option);
  auto spooler = std::make_unique<host::SpoolerOutput>(std::move(program), std::move(queue),
                                                       std::move(options));
  if (PlatformError failed = spooler->BeginJob(request.jobTitle))
    return SpoolerError(std::move(failed));
  OpenFile file;
  file.spooler = std::move(spooler);
  std::memcpy(file.deviceName, "PRN     ", sizeof file.deviceName);
  handle = AddOpenFile(std::move(file));
  return {};
}

// A job the spooler did not take, whatever the system said of it (a full
// folder is no full disk of the output's).
PlatformError HostPlatform::SpoolerError(PlatformError failure) {
  failure.kind = FailureKind::kDeviceFault;
  return failure;
}

OutputKind HostPlatform::OutputKindOf(FileHandle handle) {
  OpenFile* f = Find(handle);
  if (f != nullptr && f->spooler) return OutputKind::kSpooler;
  return Platform::OutputKindOf(handle);
}

bool HostPlatform::FramesDocumentsWithEndOfJob(FileHandle handle) {
  return OutputKindOf(handle) == OutputKind::kDevice;
}

PlatformError HostPlatform::EndPrintJob(FileHandle handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return PlatformError::System(EBADF);
  if (!f->spooler) return {};
  if (PlatformError refused = f->spooler->EndJob()) return SpoolerError(std::move(refused));
  // Said at the reload prompt: the job the operator waits for.
  delivered_ = f->spooler->Delivery();
  return {};
}

PlatformError HostPlatform::BeginPrintJob(FileHandle handle, std::string_view title) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return PlatformError::System(EBADF);
  if (!f->spooler) return {};
  if (PlatformError failed = f->spooler->BeginJob(title)) return SpoolerError(std::move(failed));
  return {};
}

}  // namespace velm
