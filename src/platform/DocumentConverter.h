// The child programs that turn one document format into the other: PDF
// input printed as PostScript, PostScript made a PDF output.
#pragma once

#include <string>

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"

namespace velm {

class DocumentConverter {
 public:
  virtual ~DocumentConverter() = default;

  // Converts an open PDF document into PostScript for printing: a new file
  // of it, opened for reading. The DOS machine has no such converter; its
  // PDF files are text like any other.
  struct PdfConversion {
    // kRefused: the document's permissions forbid printing it; kNoPages:
    // it has no page to print.
    enum class Status {
      kUnsupported,
      kDone,
      kFailed,
      kRefused,
      kNoPages
    } status = Status::kUnsupported;
    FileHandle handle = kNoHandle;  // kDone: the PostScript
    PlatformError failure;          // kFailed, kRefused: why
  };
  virtual PdfConversion ConvertPdfToPostScript(FileHandle /*pdf*/) { return {}; }
  // The other way, for a PDF output: PostScript input made a PDF document.
  virtual PdfConversion ConvertPostScriptToPdf(FileHandle /*ps*/) { return {}; }
};

}  // namespace velm
