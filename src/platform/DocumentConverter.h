// The child programs that turn one document format into the other: PDF
// input printed as PostScript, PostScript made a PDF output.
#pragma once

#include <string>

#include "platform/FileSystem.h"
#include "platform/PlatformError.h"
#include "platform/UnicodeText.h"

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
  // Text in UTF-16 or UTF-32: a new file of it in UTF-8, its byte-order
  // mark left out, opened for reading. The DOS machine reads such a file
  // byte by byte, as it always has.
  virtual PdfConversion ConvertToUtf8(FileHandle /*text*/, UnicodeForm /*form*/) { return {}; }
};

}  // namespace velm
