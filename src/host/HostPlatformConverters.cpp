// PDF input on the host: poppler's pdftops turns the document into
// PostScript in an anonymous file, which is then re-imposed like any other.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>

#include "host/HostChildProcess.h"
#include "host/HostConverterLimit.h"
#include "host/HostPlatform.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"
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
    ssize_t n = host::Sys().pread(fd, block.get() + kept, kScanBlock, at);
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

int64_t SizeOf(int fd) {
  struct stat st {};
  return host::Sys().fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// pdftops copies a JPEG image into the PostScript as it is; a damaged one
// makes the printer's interpreter stop the whole job with /ioerror at its
// image (CUPS's chain writes images anew and prints the rest). pdftops'
// image procedure, in the procedures it writes before the first page,
// is made to skip an image that cannot be decoded instead: the error is
// caught, its record cleared, and the image's data passed over up to the
// end mark pdftops writes after it. Written over the same bytes, so that
// nothing moves; the output of a pdftops that writes these procedures
// otherwise is left as it is.
constexpr std::string_view kImageProcedures =
    "/pdfImStr {\n"
    "  2 copy exch length lt {\n"
    "    2 copy get exch 1 add exch\n"
    "  } {\n"
    "    ()\n"
    "  } ifelse\n"
    "} def\n"
    "/skipEOD {\n"
    "  { currentfile pdfImBuf readline\n"
    "    not { pop exit } if\n"
    "    (%-EOD-) eq { exit } if } loop\n"
    "} def\n"
    "/pdfIm { image skipEOD } def\n";
constexpr std::string_view kImageProceduresSkippingDamage =
    "/pdfImStr{2 copy exch length lt{2 copy get exch 1 add exch}{()}ifelse}def\n"
    "/skipEOD{{currentfile pdfImBuf readline not{pop exit}if(%-EOD-)eq{exit}if}loop}def\n"
    "/pdfIm{{image}stopped{pop $error/newerror false put}if skipEOD}def";
static_assert(kImageProceduresSkippingDamage.size() < kImageProcedures.size());
// The procedures come within the first tens of kilobytes.
constexpr std::size_t kProceduresWithin = 256 * 1024;

void SkipDamagedImages(int fd) {
  std::string head(kProceduresWithin, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n =
        host::Sys().pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  const std::size_t at = head.find(kImageProcedures);
  if (at == std::string::npos) return;
  std::string replacement(kImageProceduresSkippingDamage);
  replacement.append(kImageProcedures.size() - replacement.size() - 1, ' ');
  replacement += '\n';
  // Not written: the document stays as pdftops wrote it.
  const ssize_t written =
      host::Sys().pwrite(fd, replacement.data(), replacement.size(), static_cast<off_t>(at));
  (void)written;
}

// What qpdf made of a PDF before the converter reads it.
struct PreparedPdf {
  bool forbidden = false;  // its permissions do not allow printing it
  int rewritten = -1;      // the document as qpdf wrote it again; -1: the original serves
  int pages = -1;          // how many pages it has; -1: unknown
};

// The document as qpdf reads it, mended where it had to be, written
// again into an anonymous temporary file (its streams as they are). -1
// when there is no room for it or qpdf cannot write it: the original is
// then converted as it is.
int Rewrite(const QpdfLibrary& q, qpdf_data pdf, int64_t size) {
  const int out = host::OpenAnonymousTemporaryFile();
  if (out < 0) return -1;
  int64_t allowance = 0;
  if (host::TemporaryFolderAllowance(out, allowance) && allowance < size) {
    host::Sys().close(out);
    return -1;
  }
  const std::string path = "/dev/fd/" + std::to_string(out);
  if (q.qpdf_init_write(pdf, path.c_str()) & QPDF_ERRORS) {
    host::Sys().close(out);
    return -1;
  }
  // Streams copied as they are: a mended page tree or cross-reference
  // table costs a copy of the file, not a recompression of every image.
  q.qpdf_set_compress_streams(pdf, QPDF_FALSE);
  q.qpdf_set_decode_level(pdf, qpdf_dl_none);
  if (q.qpdf_write(pdf) & QPDF_ERRORS) {
    host::Sys().close(out);
    return -1;
  }
  return out;
}

// Reads the document with qpdf: whether its permissions forbid printing
// it (as the CUPS filters judge them), and, where qpdf had to mend it
// (a damaged cross-reference table, page-tree kids that are no objects of
// their own), the mended document, which the converter reads instead of
// one it might refuse. A document that reads cleanly is converted as it
// is (rewriting 90 MB of scans costs 0.2 s more, for nothing); one qpdf
// cannot read at all is left to the converter, which reports what is
// wrong with it. qpdf's own words never reach the user.
PreparedPdf PreparePdf(int fd) {
  PreparedPdf result;
  std::string why;
  const QpdfLibrary* q = QpdfLibrary::Get(why);
  if (q == nullptr) return result;
  qpdf_data pdf = q->qpdf_init();
  q->qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  q->qpdf_set_attempt_recovery(pdf, QPDF_TRUE);
  const std::string path = "/dev/fd/" + std::to_string(fd);
  if (!(q->qpdf_read(pdf, path.c_str(), "") & QPDF_ERRORS)) {
    result.forbidden = q->qpdf_is_encrypted(pdf) && !q->qpdf_allow_print_low_res(pdf) &&
                       !q->qpdf_allow_print_high_res(pdf);
    // Counting the pages walks the page tree, which qpdf mends as it goes.
    const int pages = result.forbidden ? -1 : q->qpdf_get_num_pages(pdf);
    const bool pagesRead = pages >= 0 && !q->qpdf_has_error(pdf);
    if (pagesRead) result.pages = pages;
    if (pagesRead && q->qpdf_more_warnings(pdf)) result.rewritten = Rewrite(*q, pdf, SizeOf(fd));
  }
  // Taken, so that the library does not print it at cleanup.
  (void)q->qpdf_get_error(pdf);
  q->qpdf_cleanup(&pdf);
  return result;
}

// A converter's failure in a folder of velm's own: its output reached the
// temporary folder's reserve, or the folder is full, or Ghostscript could
// not write out the document it made ("ioerror ... on closing pdfwrite
// device"): its scratch files, in the same folder, and the output filled
// it between them (the scratch files are gone by now, so the room cannot
// be measured afterwards). False otherwise.
bool FailedAtTheFolder(const host::ChildProcess& child, int out, int64_t outputLimit, bool limited,
                       FailureSite& site, int& err) {
  struct stat st {};
  if (limited && host::Sys().fstat(out, &st) == 0 && st.st_size >= outputLimit) {
    site = FailureSite::kConversionWouldFill;
    err = 0;
    return true;
  }
  int64_t left = 0;
  if (host::TemporaryFolderAllowance(out, left) && left <= 0) {
    site = FailureSite::kConversionShort;
    err = ENOSPC;
    return true;
  }
  if (!child.FirstDiagnosticLine("on closing pdfwrite device").empty()) {
    site = FailureSite::kConversionShort;
    err = ENOSPC;
    return true;
  }
  return false;
}

}  // namespace

Platform::PdfConversion HostPlatform::ConvertPdfToPostScript(FileHandle pdf) {
  OpenFile* in = Find(pdf);
  if (in == nullptr) {
    PdfConversion result;
    result.status = PdfConversion::Status::kFailed;
    result.failure = PlatformError::Because(FailureKind::kBadHandle, "no open file");
    return result;
  }
  const PreparedPdf prepared = PreparePdf(in->fd);
  if (prepared.forbidden) {
    PdfConversion result;
    result.status = PdfConversion::Status::kRefused;
    result.failure = PlatformError::Because(FailureKind::kAccessDenied,
                                            "The PDF's permissions do not allow printing it");
    return result;
  }
  // Nothing to convert (pdftops refuses such a document).
  if (prepared.pages == 0) {
    if (prepared.rewritten >= 0) host::Sys().close(prepared.rewritten);
    PdfConversion result;
    result.status = PdfConversion::Status::kNoPages;
    return result;
  }
  // pdftops gets the document by a path, which it reads as a file, a
  // part at a time; a document on its standard input ("fd://0") it would
  // hold whole in memory (90 MB of scans: 140 MB and 1.9 s, against 10 MB
  // and 0.6 s). The path is that of its standard input, the very file
  // velm opened (or qpdf's mended copy), whatever its name or origin.
  // Each page at its own size and turn, which the placement keeps.
  const int source = prepared.rewritten >= 0 ? prepared.rewritten : in->fd;
  PdfConversion result =
      ConvertInput(source, SizeOf(in->fd), kConverter, {"-origpagesizes", "/dev/stdin", "-"}, "PDF",
                   "PDF input needs pdftops, from the package poppler-utils");
  if (prepared.rewritten >= 0) host::Sys().close(prepared.rewritten);
  return result;
}

// Ghostscript reads the PostScript from its standard input named "-_",
// in blocks (named "-" it reads a byte at a time), and writes the PDF to
// its standard output; what the document prints goes to its diagnostics.
// An EPS figure becomes a page of its bounding box.
Platform::PdfConversion HostPlatform::ConvertPostScriptToPdf(FileHandle ps) {
  OpenFile* in = Find(ps);
  if (in == nullptr) {
    PdfConversion result;
    result.status = PdfConversion::Status::kFailed;
    result.failure = PlatformError::Because(FailureKind::kBadHandle, "no open file");
    return result;
  }
  return ConvertInput(in->fd, SizeOf(in->fd), "gs",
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

Platform::PdfConversion HostPlatform::ConvertInput(int inputFd, int64_t inputSize,
                                                   const std::string& name,
                                                   const std::vector<std::string>& args,
                                                   const std::string& what,
                                                   const std::string& missing) {
  PdfConversion result;
  result.status = PdfConversion::Status::kFailed;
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
  if (host::Sys().lseek(inputFd, 0, SEEK_SET) != 0) {
    // Read from elsewhere, the converter would make a document of part of it.
    result.failure = PlatformError::System(errno);
    host::Sys().close(out);
    return result;
  }
  host::ChildProcess child;
  host::ChildProcess::Options options;
  options.stdinFd = inputFd;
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
    host::Sys().close(out);
    result.failure = PlatformError::At(FailureSite::kProgramStart, err);
    result.failure.program = name;
    return result;
  }
  // A converter that loops on a document would hold the run for ever.
  const int seconds = host::ConverterTimeLimitSeconds(inputSize);
  bool timedOut = false;
  const host::ChildExit exit = child.FinishWithin(std::chrono::seconds(seconds), timedOut);
  host::Sys().lseek(inputFd, 0, SEEK_SET);
  if (timedOut) {
    host::Sys().close(out);
    result.failure = PlatformError::At(FailureSite::kProgramTimedOut, 0);
    result.failure.program = name;
    result.failure.timeLimit = seconds;
    return result;
  }
  const bool postScript = what == "PDF";
  FailureSite folderSite = FailureSite::kConversionShort;
  int folderError = 0;
  if (!exit.Succeeded()) {
    // Where the converter failed because of velm's temporary folder, the
    // folder is the reason, not the converter's words for it.
    if (FailedAtTheFolder(child, out, options.outputLimit, limited, folderSite, folderError)) {
      host::Sys().close(out);
      result.failure = PlatformError::At(folderSite, folderError, folder);
      result.failure.program = name;
      return result;
    }
    host::Sys().close(out);
    // The converter's own complaint, else how it ended.
    result.failure = PlatformError::At(FailureSite::kProgramSaid, 0);
    result.failure.program = name;
    result.failure.reason = child.FirstDiagnosticLine("Error");
    if (result.failure.reason.empty()) result.failure.reason = child.FirstDiagnosticLine();
    if (result.failure.reason.empty()) result.failure.reason = exit.Description();
    return result;
  }
  // A converter may end with success on a full disk: what it wrote
  // decides (PostScript made of a PDF: every announced page and the end).
  const ConvertedDocument doc = ExamineConversion(out);
  if (!doc.Complete(postScript)) {
    const bool atFolder =
        FailedAtTheFolder(child, out, options.outputLimit, limited, folderSite, folderError);
    host::Sys().close(out);
    result.failure = PlatformError::At(folderSite, folderError, folder);
    result.failure.program = name;
    // Not the folder: what the converter said of the document, if anything.
    if (!atFolder) {
      result.failure.reason = child.FirstDiagnosticLine("Error");
      if (result.failure.reason.empty()) result.failure.reason = child.FirstDiagnosticLine();
    }
    if (postScript && doc.announced >= 0) {
      result.failure.pagesWritten = doc.pages;
      result.failure.pagesAnnounced = doc.announced;
      result.failure.documentEnded = doc.ended;
    }
    return result;
  }
  if (postScript) SkipDamagedImages(out);
  if (host::Sys().lseek(out, 0, SEEK_SET) != 0) {
    result.failure = PlatformError::System(errno);
    host::Sys().close(out);
    return result;
  }
  OpenFile file;
  file.fd = out;
  result.handle = AddOpenFile(std::move(file));
  result.status = PdfConversion::Status::kDone;
  return result;
}

}  // namespace velm
