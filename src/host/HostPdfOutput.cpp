#include "host/HostPdfOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/HostConverterLimit.h"

namespace velm::host {
namespace {

// A length in points as Ghostscript takes it.
std::string Points(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

// Ghostscript reads "%d" and the like in an output file name as a page
// number: every '%' of a real name is doubled.
std::string OutputFileName(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    escaped += c;
    if (c == '%') escaped += '%';
  }
  return escaped;
}

}  // namespace

bool NamesPdf(std::string_view name) {
  if (name.size() < 5) return false;
  std::string_view ext = name.substr(name.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'p' && (ext[2] | 0x20) == 'd' &&
         (ext[3] | 0x20) == 'f';
}

std::string PdfWriter::MissingProgram() {
  return "a PDF is written by Ghostscript (gs), which is not installed; install the package "
         "ghostscript, or write PostScript with /O:name.ps";
}

PlatformError PdfWriter::Begin(const std::string& path, double width, double height) {
  // The sheets are drawn on the paper held upright; a landscape sheet is
  // turned for the reader by the page's rotation.
  const bool landscape = width > height;
  const double paperWidth = landscape ? height : width;
  const double paperHeight = landscape ? width : height;
  std::vector<std::string> argv{"gs",
                                "-q",
                                "-dSAFER",
                                "-dBATCH",
                                "-dNOPAUSE",
                                "-sDEVICE=pdfwrite",
                                "-dAutoRotatePages=/None",
                                "-dDEVICEWIDTHPOINTS=" + Points(paperWidth),
                                "-dDEVICEHEIGHTPOINTS=" + Points(paperHeight),
                                "-dFIXEDMEDIA",
                                "-sOutputFile=" + OutputFileName(path)};
  if (landscape) {
    argv.push_back("-c");
    argv.push_back("[/Rotate 90 /PAGES pdfmark");
    argv.push_back("-f");
  }
  argv.push_back("-_");  // the document, from the pipe, read in blocks ("-" reads bytes)
  const int err = gs_.Start(argv);
  started_ = std::chrono::steady_clock::now();
  written_ = 0;
  if (err == 0) return {};
  PlatformError failed = PlatformError::At(
      err == ENOENT ? FailureSite::kProgramMissing : FailureSite::kProgramStart, err);
  failed.program = "gs";
  if (err == ENOENT) failed.reason = MissingProgram();
  return failed;
}

std::chrono::steady_clock::time_point PdfWriter::Deadline() const {
  return started_ + std::chrono::seconds(ConverterTimeLimitSeconds(written_));
}

PlatformError PdfWriter::TimedOut() {
  PlatformError failed = PlatformError::At(FailureSite::kProgramTimedOut, 0);
  failed.program = "gs";
  failed.timeLimit = ConverterTimeLimitSeconds(written_);
  return failed;
}

PlatformError PdfWriter::Write(const uint8_t* data, std::size_t count) {
  written_ += static_cast<int64_t>(count);
  const int err = gs_.WriteInputBy(data, count, Deadline());
  if (err == 0) return {};
  if (err == ETIMEDOUT) {
    gs_.Stop();
    return TimedOut();
  }
  // Ghostscript stopped reading: it met an error in the document.
  return Failure(gs_.Finish());
}

PlatformError PdfWriter::Finish() {
  if (!gs_.running()) return {};
  bool timedOut = false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      Deadline() - std::chrono::steady_clock::now());
  ChildExit exit = gs_.FinishWithin(std::max(left, std::chrono::milliseconds(0)), timedOut);
  if (timedOut) return TimedOut();
  if (exit.Succeeded()) return {};
  return Failure(exit);
}

void PdfWriter::Stop() {
  if (gs_.running()) gs_.Stop();
}

// Ghostscript's first error line ("Error: /undefined in foo"), else its
// first line, else how it ended.
PlatformError PdfWriter::Failure(const ChildExit& exit) const {
  PlatformError failed = PlatformError::At(FailureSite::kProgramSaid, 0);
  failed.program = "Ghostscript";
  failed.reason = gs_.FirstDiagnosticLine("Error");
  if (failed.reason.empty()) failed.reason = gs_.FirstDiagnosticLine();
  if (failed.reason.empty()) failed.reason = "ended with " + exit.Description();
  return failed;
}

}  // namespace velm::host
