// PDF input on the host: poppler's pdftops turns the document into
// PostScript in an anonymous file, which is then re-imposed like any other.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/HostChildProcess.h"
#include "platform/HostPlatform.h"
#include "platform/HostTemporaryFile.h"
#include "platform/QpdfLibrary.h"

namespace velm {

namespace {

constexpr const char* kConverter = "pdftops";

// Whether the document's permissions forbid printing it, as the CUPS
// filters judge them. A document qpdf cannot read is left to the
// converter, which reports what is wrong with it.
bool PrintingForbidden(int fd) {
  std::string why;
  const QpdfLibrary* q = QpdfLibrary::Get(why);
  if (q == nullptr) return false;
  qpdf_data pdf = q->qpdf_init();
  q->qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  const std::string path = "/dev/fd/" + std::to_string(fd);
  const bool forbidden = !(q->qpdf_read(pdf, path.c_str(), "") & QPDF_ERRORS) &&
                         q->qpdf_is_encrypted(pdf) && !q->qpdf_allow_print_low_res(pdf) &&
                         !q->qpdf_allow_print_high_res(pdf);
  q->qpdf_cleanup(&pdf);
  return forbidden;
}

}  // namespace

Platform::PdfConversion HostPlatform::ConvertPdfToPostScript(FileHandle pdf) {
  if (OpenFile* in = Find(pdf); in != nullptr && PrintingForbidden(in->fd)) {
    PdfConversion result;
    result.status = PdfConversion::Status::kRefused;
    result.message = "The PDF's permissions do not allow printing it";
    return result;
  }
  // Each page at its own size and turn, which the placement keeps.
  return ConvertInput(pdf, kConverter, {"-origpagesizes", "fd://0", "-"}, "PDF",
                      "PDF input needs pdftops, from the package poppler-utils");
}

// Ghostscript reads the PostScript from its standard input named "-_",
// in blocks (named "-" it reads a byte at a time), and writes the PDF to
// its standard output; what the document prints goes to its diagnostics.
// An EPS figure becomes a page of its bounding box.
Platform::PdfConversion HostPlatform::ConvertPostScriptToPdf(FileHandle ps) {
  return ConvertInput(ps, "gs",
                      {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pdfwrite",
                       "-sstdout=%stderr", "-sOutputFile=-", "-_"},
                      "PostScript",
                      "PostScript input to a PDF needs Ghostscript (gs), from the package "
                      "ghostscript");
}

std::string HostPlatform::SystemPathOf(FileHandle handle) {
  OpenFile* f = Find(handle);
  return f == nullptr ? std::string() : "/dev/fd/" + std::to_string(f->fd);
}

Platform::PdfConversion HostPlatform::ConvertInput(FileHandle input, const std::string& name,
                                                   const std::vector<std::string>& args,
                                                   const std::string& what,
                                                   const std::string& missing) {
  PdfConversion result;
  result.status = PdfConversion::Status::kFailed;
  OpenFile* in = Find(input);
  if (in == nullptr) {
    result.message = "Could not convert " + what + ": no open file";
    return result;
  }
  const std::string program = host::FindProgram(name);
  if (program.empty()) {
    result.message = missing;
    return result;
  }
  const int out = host::OpenAnonymousTemporaryFile();
  if (out < 0) {
    result.message =
        "Could not convert " + what + ": no temporary file: " + std::strerror(errno);
    return result;
  }
  // The document is read from the open file itself, whatever its name or
  // origin (standard input was copied to a file at open).
  lseek(in->fd, 0, SEEK_SET);
  host::ChildProcess child;
  host::ChildProcess::Options options;
  options.stdinFd = in->fd;
  options.stdoutFd = out;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const int err = child.Start(argv, options);
  if (err != 0) {
    close(out);
    result.message = "Could not start " + name + ": " + std::strerror(err);
    return result;
  }
  const host::ChildExit exit = child.Finish();
  lseek(in->fd, 0, SEEK_SET);
  if (!exit.Succeeded()) {
    close(out);
    std::string why = child.FirstDiagnosticLine("Error");
    if (why.empty()) why = child.FirstDiagnosticLine();
    if (why.empty()) why = name + ": " + exit.Description();
    result.message = "Could not convert " + what + ": " + why;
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
