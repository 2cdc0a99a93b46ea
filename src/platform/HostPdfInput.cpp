// PDF input on the host: poppler's pdftops turns the document into
// PostScript in an anonymous file, which is then re-imposed like any other.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/HostChildProcess.h"
#include "platform/HostPlatform.h"
#include "platform/HostTemporaryFile.h"

namespace velm {

namespace {

constexpr const char* kConverter = "pdftops";

}  // namespace

Platform::PdfConversion HostPlatform::ConvertPdfToPostScript(FileHandle pdf) {
  return ConvertInput(pdf, kConverter, {"fd://0", "-"}, "PDF",
                      "PDF input needs pdftops, from the package poppler-utils");
}

// Ghostscript reads the PostScript from its standard input named "-_",
// in blocks (named "-" it reads a byte at a time), and writes the PDF to
// its standard output; what the document prints goes to its diagnostics.
Platform::PdfConversion HostPlatform::ConvertPostScriptToPdf(FileHandle ps) {
  return ConvertInput(ps, "gs",
                      {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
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
