// A PDF of the document: the PostScript goes into Ghostscript's PDF writer
// (gs with -sDEVICE=pdfwrite and -dSAFER), started without a shell, which
// reads it from a pipe and writes the PDF to a named file. The host writes
// that file beside the destination and renames it over the destination
// only when the run succeeds, as for any disk file. Ghostscript has the
// time limit of a converter, for the bytes it has been given: a looping
// prologue ends the run instead of holding it for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/HostChildProcess.h"
#include "platform/PlatformError.h"

namespace velm::host {

// True for an output name that asks for a PDF: it ends in ".pdf", any case.
bool NamesPdf(std::string_view name);

class PdfWriter {
 public:
  // The words for a machine without Ghostscript.
  static std::string MissingProgram();

  // Starts Ghostscript writing the PDF to `path`, its pages `width` by
  // `height` points in the sheet's orientation. Each returns an empty
  // record, or what failed (Ghostscript's first error line).
  PlatformError Begin(const std::string& path, double width, double height);
  PlatformError Write(const uint8_t* data, std::size_t count);
  // The document is complete: Ghostscript finishes the PDF.
  PlatformError Finish();
  // The run failed: Ghostscript is stopped, whatever it wrote is left to
  // be dropped.
  void Stop();

 private:
  PlatformError Failure(const ChildExit& exit) const;
  // When Ghostscript is to be done with what it has been given so far.
  std::chrono::steady_clock::time_point Deadline() const;
  PlatformError TimedOut();

  ChildProcess gs_;
  std::chrono::steady_clock::time_point started_{};
  int64_t written_ = 0;
};

}  // namespace velm::host
