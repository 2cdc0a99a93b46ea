// Where the program's output goes: a file, a device, the print spooler or
// a converter, and the print jobs a spooler takes.
#pragma once

#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace velm {

// How the program's output takes what is written to it. DOS tells only a
// character device from a file; a host adds the print spooler.
enum class OutputKind {
  // Buffered; the passes of a duplex job run straight through without a
  // prompt (a disk file; on a host also pipes, sockets and the null device).
  kFile,
  // Every write handed over at once; reload prompts, and blank lines that
  // keep the printer busy while the operator reloads (printer ports).
  kDevice,
  // Buffered into print jobs, which print only once they are closed:
  // reload prompts, no keep-busy lines, and every reload prompt ends one
  // job and begins the next.
  kSpooler,
};

// What opening the output needs to know besides its name.
struct OutputRequest {
  std::string jobTitle;   // the first print job's title (the first file's name)
  double pageWidth = 0;   // the sheet in points, in its orientation, for a
  double pageHeight = 0;  // destination that converts the document
  // The document is already in the destination's format (a PDF that velm
  // writes itself): stored as it is, without a conversion.
  bool asIs = false;
  // The printer prints both sides of each sheet; `tumble`: the backs are
  // turned over the sheet's short edge (sheets drawn turned on the paper,
  // booklets), else over its long edge.
  bool duplex = false;
  bool tumble = false;
};

// The output is written and closed through the files' interface once it
// is open.
class OutputDestination {
 public:
  virtual ~OutputDestination() = default;

  // Opens the output as Open(name, kCreate) does; a host may also reach the
  // print spooler or a converter through the name.
  virtual PlatformError OpenOutput(std::string_view name, const OutputRequest& request,
                                   FileHandle& handle) = 0;
  // Whether the output of that name is to be a PDF document. DOS knows no
  // PDF: its ".PDF" is a file name like any other.
  virtual bool WantsPdf(std::string_view name) {
    (void)name;
    return false;
  }
  // Whether the output of that name is a print spooler that takes PDF jobs
  // and chooses the printer's own filters for them.
  virtual bool SpoolerTakesPdf(std::string_view name) {
    (void)name;
    return false;
  }
  virtual OutputKind OutputKindOf(FileHandle handle) = 0;
  // On a spooler output: ends the print job written so far, which the
  // spooler then takes, and begins the next one.
  virtual PlatformError EndPrintJob(FileHandle handle) {
    (void)handle;
    return {};
  }
  virtual PlatformError BeginPrintJob(FileHandle handle, std::string_view title) {
    (void)handle;
    (void)title;
    return {};
  }
  // Whether a document to this output is framed by byte 4 (Ctrl-D), the
  // end-of-job mark of a printer port: a PostScript printer on a port ends
  // the previous job there. DOS frames every document so; a host only what
  // goes to a printer port, since a spooler, a file reader and `file` look
  // for "%!PS-Adobe-" at the first byte.
  virtual bool FramesDocumentsWithEndOfJob(FileHandle handle) {
    (void)handle;
    return true;
  }
  // Where the last output closed went, in words ("PostScript written to
  // out.ps", "sent to the printer office as job office-42"); empty where the
  // platform does not say (DOS).
  virtual std::string OutputDelivered() { return {}; }
};

}  // namespace velm
