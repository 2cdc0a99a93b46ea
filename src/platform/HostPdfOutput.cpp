#include "platform/HostPdfOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

int PdfWriter::Begin(const std::string& path, double width, double height, std::string& reason) {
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
  int err = gs_.Start(argv);
  if (err == ENOENT)
    reason = MissingProgram();
  else if (err != 0)
    reason = std::string("gs: ") + std::strerror(err);
  return err;
}

int PdfWriter::Write(const uint8_t* data, std::size_t count, std::string& reason) {
  int err = gs_.WriteInput(data, count);
  if (err == 0) return 0;
  // Ghostscript stopped reading: it met an error in the document.
  reason = Failure(gs_.Finish());
  return err;
}

int PdfWriter::Finish(std::string& reason) {
  if (!gs_.running()) return 0;
  ChildExit exit = gs_.Finish();
  if (exit.Succeeded()) return 0;
  reason = Failure(exit);
  return EIO;
}

void PdfWriter::Stop() {
  if (gs_.running()) gs_.Stop();
}

// Ghostscript's first error line ("Error: /undefined in foo"), else its
// first line, else how it ended.
std::string PdfWriter::Failure(const ChildExit& exit) const {
  std::string line = gs_.FirstDiagnosticLine("Error");
  if (line.empty()) line = gs_.FirstDiagnosticLine();
  if (line.empty()) line = "ended with " + exit.Description();
  return "Ghostscript: " + line;
}

}  // namespace velm::host
