// PDF input on the host: poppler's pdftops turns the document into
// PostScript in an anonymous file, which is then re-imposed like any other.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "platform/HostChildProcess.h"
#include "platform/HostPlatform.h"
#include "platform/HostTemporaryFile.h"
#include "platform/QpdfLibrary.h"

namespace velm {

namespace {

constexpr const char* kConverter = "pdftops";
constexpr std::size_t kScanBlock = 1 << 20;
constexpr std::string_view kPageComment = "\n%%Page: ";
constexpr std::string_view kPagesComment = "\n%%Pages: ";

// What a converter's PostScript holds: the pages its header announces, the
// pages it has, and whether it ends as a whole document does.
struct ConvertedDocument {
  int announced = -1;  // %%Pages: in the header (or trailer); -1 none
  int pages = 0;       // %%Page: comments
  bool ended = false;  // %%EOF at the end (of PostScript and of PDF alike)
  // PostScript: every announced page and the end; a PDF: its end.
  bool Complete(bool postScript) const {
    return ended && (!postScript || (announced >= 0 && pages == announced));
  }
};

int NumberAfter(std::string_view text, std::size_t at) {
  int n = 0;
  bool any = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    n = n * 10 + (text[at++] - '0');
    any = true;
  }
  return any ? n : -1;
}

// Reads the file once: the page comments counted, the announced count
// taken from the last %%Pages: with a number (the header's, or the
// trailer's after "(atend)"), the end looked for in the last bytes.
ConvertedDocument ExamineConversion(int fd) {
  ConvertedDocument doc;
  std::unique_ptr<char[]> block(new char[kScanBlock + kPageComment.size()]);
  std::size_t kept = 1;  // a line end before the first line
  block[0] = '\n';
  off_t at = 0;
  std::string tail;
  for (;;) {
    ssize_t n = pread(fd, block.get() + kept, kScanBlock, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
    const std::string_view text(block.get(), kept + static_cast<std::size_t>(n));
    for (std::size_t p = text.find(kPageComment); p != std::string_view::npos;
         p = text.find(kPageComment, p + 1))
      ++doc.pages;
    for (std::size_t p = text.find(kPagesComment); p != std::string_view::npos;
         p = text.find(kPagesComment, p + 1)) {
      const int count = NumberAfter(text, p + kPagesComment.size());
      if (count >= 0) doc.announced = count;
    }
    tail.assign(text.substr(text.size() > 64 ? text.size() - 64 : 0));
    // The last bytes again at the front: a comment across two blocks.
    kept = std::min(text.size(), kPageComment.size() - 1);
    std::memmove(block.get(), text.data() + text.size() - kept, kept);
  }
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
    tail.pop_back();
  doc.ended = tail.size() >= 5 && tail.compare(tail.size() - 5, 5, "%%EOF") == 0;
  return doc;
}

// What qpdf sees of a PDF before it is converted: whether its permissions
// forbid printing it, as the CUPS filters judge them, and how many pages it
// has (-1: unknown). A document qpdf cannot read is left to the converter,
// which reports what is wrong with it.
struct PdfLook {
  bool forbidden = false;
  int pages = -1;
};

PdfLook LookAtPdf(int fd) {
  PdfLook look;
  std::string why;
  const QpdfLibrary* q = QpdfLibrary::Get(why);
  if (q == nullptr) return look;
  qpdf_data pdf = q->qpdf_init();
  q->qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  const std::string path = "/dev/fd/" + std::to_string(fd);
  if (!(q->qpdf_read(pdf, path.c_str(), "") & QPDF_ERRORS)) {
    look.forbidden = q->qpdf_is_encrypted(pdf) && !q->qpdf_allow_print_low_res(pdf) &&
                     !q->qpdf_allow_print_high_res(pdf);
    if (!look.forbidden) {
      const int pages = q->qpdf_get_num_pages(pdf);
      if (!q->qpdf_has_error(pdf)) look.pages = pages;
    }
  }
  q->qpdf_cleanup(&pdf);
  return look;
}

}  // namespace

Platform::PdfConversion HostPlatform::ConvertPdfToPostScript(FileHandle pdf) {
  if (OpenFile* in = Find(pdf); in != nullptr) {
    const PdfLook look = LookAtPdf(in->fd);
    PdfConversion result;
    if (look.forbidden) {
      result.status = PdfConversion::Status::kRefused;
      result.failure = PlatformError::Because(FailureKind::kAccessDenied,
                                              "The PDF's permissions do not allow printing it");
      return result;
    }
    // Nothing to convert (pdftops refuses such a document).
    if (look.pages == 0) {
      result.status = PdfConversion::Status::kNoPages;
      return result;
    }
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
    result.failure = PlatformError::Because(FailureKind::kBadHandle, "no open file");
    return result;
  }
  const std::string program = host::FindProgram(name);
  if (program.empty()) {
    result.failure = PlatformError::At(FailureSite::kProgramMissing, ENOENT);
    result.failure.program = name;
    result.failure.reason = missing;
    return result;
  }
  std::string folder;
  const int out = host::OpenAnonymousTemporaryFile(&folder);
  if (out < 0) {
    result.failure = PlatformError::At(FailureSite::kTemporaryFile, errno, folder);
    return result;
  }
  // The document is read from the open file itself, whatever its name or
  // origin (standard input was copied to a file at open).
  lseek(in->fd, 0, SEEK_SET);
  host::ChildProcess child;
  host::ChildProcess::Options options;
  options.stdinFd = in->fd;
  options.stdoutFd = out;
  // The converted file is held to the temporary folder's reserve, as a
  // copied input is.
  int64_t allowance = 0;
  const bool limited = host::TemporaryFolderAllowance(out, allowance);
  if (limited) options.outputLimit = allowance > 0 ? allowance : 0;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const int err = child.Start(argv, options);
  if (err != 0) {
    close(out);
    result.failure = PlatformError::At(FailureSite::kProgramStart, err);
    result.failure.program = name;
    return result;
  }
  const host::ChildExit exit = child.Finish();
  lseek(in->fd, 0, SEEK_SET);
  if (!exit.Succeeded()) {
    close(out);
    // The converter's own complaint, else how it ended.
    result.failure = PlatformError::At(FailureSite::kProgramSaid, 0);
    result.failure.reason = child.FirstDiagnosticLine("Error");
    if (result.failure.reason.empty()) result.failure.reason = child.FirstDiagnosticLine();
    if (result.failure.reason.empty()) {
      result.failure.program = name;
      result.failure.reason = exit.Description();
    }
    return result;
  }
  // A converter may end with success on a full disk: what it wrote
  // decides (PostScript made of a PDF: every announced page and the end).
  const bool postScript = what == "PDF";
  const ConvertedDocument doc = ExamineConversion(out);
  if (!doc.Complete(postScript)) {
    struct stat st {};
    const bool wouldFill = limited && fstat(out, &st) == 0 && st.st_size >= options.outputLimit;
    int64_t left = 0;
    const bool full = !wouldFill && host::TemporaryFolderAllowance(out, left) && left <= 0;
    close(out);
    result.failure = PlatformError::At(
        wouldFill ? FailureSite::kConversionWouldFill : FailureSite::kConversionShort,
        full ? ENOSPC : 0, folder);
    result.failure.program = name;
    if (postScript && doc.announced >= 0) {
      result.failure.pagesWritten = doc.pages;
      result.failure.pagesAnnounced = doc.announced;
      result.failure.documentEnded = doc.ended;
    }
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
