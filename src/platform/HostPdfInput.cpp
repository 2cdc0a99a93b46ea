// PDF input on the host: poppler's pdftops turns the document into
// PostScript in an anonymous file, which is then re-imposed like any other.
#include <qpdf/QPDF.hh>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/HostChildProcess.h"
#include "platform/HostPlatform.h"
#include "platform/HostTemporaryFile.h"

namespace velm {

namespace {

constexpr const char* kConverter = "pdftops";

// Whether the document's permissions forbid printing it, as the CUPS
// filters judge them. A document qpdf cannot read is left to the
// converter, which reports what is wrong with it.
bool PrintingForbidden(int fd) {
  const int copy = dup(fd);
  if (copy < 0) return false;
  std::FILE* file = fdopen(copy, "rb");
  if (file == nullptr) {
    close(copy);
    return false;
  }
  try {
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile("input", file, true);
    return pdf.isEncrypted() && !pdf.allowPrintLowRes() && !pdf.allowPrintHighRes();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Platform::PdfConversion HostPlatform::ConvertPdfToPostScript(FileHandle pdf) {
  PdfConversion result;
  result.status = PdfConversion::Status::kFailed;
  OpenFile* in = Find(pdf);
  if (in == nullptr) {
    result.message = "Could not convert PDF: no open file";
    return result;
  }
  lseek(in->fd, 0, SEEK_SET);
  const bool forbidden = PrintingForbidden(in->fd);
  lseek(in->fd, 0, SEEK_SET);
  if (forbidden) {
    result.status = PdfConversion::Status::kRefused;
    result.message = "The PDF's permissions do not allow printing it";
    return result;
  }
  const std::string program = host::FindProgram(kConverter);
  if (program.empty()) {
    result.message = "PDF input needs pdftops, from the package poppler-utils";
    return result;
  }
  const int out = host::OpenAnonymousTemporaryFile();
  if (out < 0) {
    result.message =
        std::string("Could not convert PDF: no temporary file: ") + std::strerror(errno);
    return result;
  }
  // The document is read from the open file itself, whatever its name or
  // origin (standard input was copied to a file at open).
  lseek(in->fd, 0, SEEK_SET);
  host::ChildProcess child;
  host::ChildProcess::Options options;
  options.stdinFd = in->fd;
  options.stdoutFd = out;
  // Each page at its own size and turn, which the placement keeps.
  const int err = child.Start({program, "-origpagesizes", "fd://0", "-"}, options);
  if (err != 0) {
    close(out);
    result.message = std::string("Could not start pdftops: ") + std::strerror(err);
    return result;
  }
  const host::ChildExit exit = child.Finish();
  lseek(in->fd, 0, SEEK_SET);
  if (!exit.Succeeded()) {
    close(out);
    std::string why = child.FirstDiagnosticLine("Error");
    if (why.empty()) why = child.FirstDiagnosticLine();
    if (why.empty()) why = "pdftops: " + exit.Description();
    result.message = "Could not convert PDF: " + why;
    return result;
  }
  lseek(out, 0, SEEK_SET);
  OpenFile file;
  file.fd = out;
  result.handle = AddOpenFile(std::move(file));
  result.status = PdfConversion::Status::kDone;
  return result;
}

}  // namespace velm
