/*
 * Checks, word for word, the messages made from a failed operation, its subject and a
 * PlatformError. Small builders fill in the errors, tables pair them with the expected text, and a
 * loop compares row by row. The first table varies the source of the cause: an errno, a program's
 * reason or a bare kind. The second uses errors that carry a FailureSite, whose phrase is
 * completed by errno, page counts or a time limit. An empty expected text means that
 * FailureMessage returns no wording for that row. Errno texts are compared literally, so the rows
 * depend on the system's wording.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/Platform.h"
#include "runtime/FailureMessage.h"

namespace velm {
namespace {

// With a path, the cause names it before the errno text, as in "(/dev/lp1: Permission denied)" for
// LPT2; with the default empty path the errno text stands alone.
PlatformError SystemSaid(int err, std::string path = {}) {
  PlatformError e = PlatformError::System(err);
  e.path = std::move(path);
  return e;
}

// The rows built from this expect the reason by itself, as in "(it is closed)"; the text of EIO
// must not show up beside it.
PlatformError ProgramSaid(std::string reason) {
  PlatformError e = PlatformError::System(EIO);  // a program's reason is more precise than errno
  e.reason = std::move(reason);
  return e;
}

// What the DOS machine reports: a kind and its code, no words.
PlatformError DosSaid(FailureKind kind) { return PlatformError::Because(kind, {}); }

// Every caller's message comes from here: the wording must not drift
// between the input, the output and the spooler, nor between DOS and the
// host.
TEST(FailureMessage, WordsEachOperationWithTheSystemsCause) {
  // The same operation and subject can give different texts, so a row also fixes the error and the
  // explains argument that FailureMessage receives.
  struct Case {
    const char* name;
    FailedOperation operation;
    const char* subject;
    PlatformError error;
    bool explains;
    const char* expected;
  };
  // The errno can change the opening words: on output, ENOSPC gives "Disk full" and EACCES "Access
  // denied", while ENOENT falls back to "Could not open output". On input, EACCES keeps "Could not
  // open". An empty subject is worded as "standard input".
  const Case cases[] = {
      {"input, codes only", FailedOperation::kOpenInput, "A.TXT", DosSaid(FailureKind::kNotFound),
       false, "Could not open: A.TXT"},
      {"standard input", FailedOperation::kReadInput, "", ProgramSaid("it is closed"), true,
       "Could not read: standard input (it is closed)"},
      {"input, errno", FailedOperation::kOpenInput, "a.txt", SystemSaid(ENOENT), true,
       "Could not open: a.txt (No such file or directory)"},
      {"device a DOS name stands for", FailedOperation::kOpenInput, "LPT2",
       SystemSaid(EACCES, "/dev/lp1"), true, "Could not open: LPT2 (/dev/lp1: Permission denied)"},
      {"disk full on the host", FailedOperation::kWriteOutput, "out.ps", SystemSaid(ENOSPC), true,
       "Disk full: out.ps (No space left on device)"},
      {"access denied on the host", FailedOperation::kOpenOutput, "out.ps", SystemSaid(EACCES),
       true, "Access denied: out.ps (Permission denied)"},
      {"disk full on DOS is the run-time error", FailedOperation::kWriteOutput, "OUT.PS",
       DosSaid(FailureKind::kDiskFull), false, ""},
      {"spooler's refusal", FailedOperation::kPrint, "PRN",
       ProgramSaid("lp: Error - No default destination."), true,
       "Could not print on PRN: lp: Error - No default destination."},
      {"output open, errno", FailedOperation::kOpenOutput, "dir/out.ps", SystemSaid(ENOENT), true,
       "Could not open output dir/out.ps: No such file or directory"},
      {"output with no cause is the run-time error", FailedOperation::kWriteOutput, "out.ps",
       DosSaid(FailureKind::kDeviceFault), true, ""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every row that differs, by
  // its name.
  for (const Case& c : cases)
    EXPECT_EQ(FailureMessage(c.operation, c.subject, c.error, c.explains), c.expected) << c.name;
}

// An err of 0 marks a failure without a system error behind it, such as a program's exit status or
// a time limit.
PlatformError At(FailureSite site, int err, std::string path = {}, std::string program = {}) {
  PlatformError e = PlatformError::At(site, err, std::move(path));
  e.program = std::move(program);
  return e;
}

// Folder and program are fixed to "/tmp" and "pdftops". With 3 written, 4 announced and ended
// false the text reads "3 of 4 pages and no document end"; with 0 written and -1 announced there
// are no numbers to give, and it reads "no complete document".
PlatformError ShortConversion(FailureSite site, int err, int written, int announced, bool ended) {
  PlatformError e = At(site, err, "/tmp", "pdftops");
  e.pagesWritten = written;
  e.pagesAnnounced = announced;
  e.documentEnded = ended;
  return e;
}

// The spooler's, the converters' and the input copy's failures are records
// of what was being done; their words are made here, not where they failed.
TEST(FailureMessage, WordsWhatAPrintJobAConverterOrACopyWasDoing) {
  // Here the reason is the whole message: neither the subject report.pdf nor a "pdftops:" prefix
  // is added to it.
  PlatformError missing = At(FailureSite::kProgramMissing, ENOENT, {}, "pdftops");
  missing.reason = "PDF input needs pdftops, from the package poppler-utils";
  // For kProgramSaid the reason goes in brackets after the program's name, giving "(pdftops: exit
  // status 1)".
  PlatformError ended = At(FailureSite::kProgramSaid, 0, {}, "pdftops");
  ended.reason = "exit status 1";
  PlatformError said = At(FailureSite::kProgramSaid, 0, {}, "gs");
  said.reason = "Error: /undefined in velmundefined";
  // With errno 0 the folder is not to blame, so the program's own words replace the folder clause,
  // even though the path still holds "/tmp".
  PlatformError shortSaid = ShortConversion(FailureSite::kConversionShort, 0, 1, 2, true);
  shortSaid.reason = "Syntax Error: Unknown operator";
  // The page counts keep their defaults here, which must word as "no complete document"; the errno
  // is not a full folder, so its text follows the folder.
  PlatformError closing = At(FailureSite::kConversionShort, EIO, "/tmp", "gs");
  // The two limits cover both forms of the unit: 32 gives "32 seconds" and 1 gives "1 second".
  PlatformError late = At(FailureSite::kProgramTimedOut, 0, {}, "gs");
  late.timeLimit = 32;
  PlatformError lateOne = At(FailureSite::kProgramTimedOut, 0, {}, "pdftops");
  lateOne.timeLimit = 1;
  // There is no explains column, since the loop below passes true for every row.
  struct Case {
    const char* name;
    FailedOperation operation;
    const char* subject;
    PlatformError error;
    const char* expected;
  };
  // One site can have several wordings. kPrintJobKept with ENOSPC says the job "filled" the
  // folder, but with EACCES that it cannot be kept there, plus the errno text. kProgramStart reads
  // "Could not print on" when printing and "Could not start gs" when converting. EDQUOT counts as
  // a full folder, like ENOSPC, and a withdrawn job leaves out its EIO.
  const Case cases[] = {
      {"job would fill the folder", FailedOperation::kPrint, "PRN",
       At(FailureSite::kPrintJobWouldFill, ENOSPC, "/tmp"),
       "Could not print on PRN: the print job would fill temporary folder /tmp"},
      {"job filled the folder", FailedOperation::kPrint, "PRN",
       At(FailureSite::kPrintJobKept, ENOSPC, "/tmp"),
       "Could not print on PRN: the print job filled temporary folder /tmp"},
      {"job not kept", FailedOperation::kPrint, "PRN",
       At(FailureSite::kPrintJobKept, EACCES, "/tmp"),
       "Could not print on PRN: cannot keep the print job in temporary folder /tmp: Permission "
       "denied"},
      {"job withdrawn", FailedOperation::kPrint, "PRN", At(FailureSite::kPrintJobWithdrawn, EIO),
       "Could not print on PRN: the print job was not complete and was withdrawn"},
      {"spooler not started", FailedOperation::kPrint, "PRN:office",
       At(FailureSite::kProgramStart, ENOENT, {}, "lp -d office"),
       "Could not print on PRN:office: lp -d office: No such file or directory"},
      {"converter not started", FailedOperation::kConvertPostScript, "figure.ps",
       At(FailureSite::kProgramStart, EAGAIN, {}, "gs"),
       "Could not start gs: Resource temporarily unavailable"},
      {"converter missing", FailedOperation::kConvertPdf, "report.pdf", missing,
       "PDF input needs pdftops, from the package poppler-utils"},
      {"converter ended badly", FailedOperation::kConvertPdf, "report.pdf", ended,
       "Could not convert PDF: report.pdf (pdftops: exit status 1)"},
      {"converter ended badly on standard input", FailedOperation::kConvertPdf, "", ended,
       "Could not convert PDF: standard input (pdftops: exit status 1)"},
      {"converter's own complaint", FailedOperation::kConvertPostScript, "figure.ps", said,
       "Could not convert PostScript: figure.ps (gs: Error: /undefined in velmundefined)"},
      {"short conversion, folder full", FailedOperation::kConvertPdf, "report.pdf",
       ShortConversion(FailureSite::kConversionShort, ENOSPC, 3, 4, false),
       "Could not convert PDF: report.pdf (pdftops wrote 3 of 4 pages and no document end into "
       "temporary folder /tmp: it is full)"},
      {"short conversion stopped before the folder filled", FailedOperation::kConvertPdf,
       "report.pdf", ShortConversion(FailureSite::kConversionWouldFill, 0, 0, -1, true),
       "Could not convert PDF: report.pdf (pdftops wrote no complete document into temporary "
       "folder /tmp: it would fill)"},
      {"short conversion, the folder not the cause", FailedOperation::kConvertPdf, "report.pdf",
       shortSaid,
       "Could not convert PDF: report.pdf (pdftops wrote 1 of 2 pages: Syntax Error: "
       "Unknown operator)"},
      {"short conversion, the folder could not be written", FailedOperation::kConvertPostScript,
       "figure.ps", closing,
       "Could not convert PostScript: figure.ps (gs wrote no complete document into temporary "
       "folder /tmp: Input/output error)"},
      {"converter past its time limit", FailedOperation::kConvertPostScript, "loop.ps", late,
       "Could not convert PostScript: loop.ps (gs took longer than its time limit of 32 seconds "
       "and was stopped)"},
      {"converter past a time limit of one second", FailedOperation::kConvertPdf, "report.pdf",
       lateOne,
       "Could not convert PDF: report.pdf (pdftops took longer than its time limit of 1 second and "
       "was stopped)"},
      {"no temporary file", FailedOperation::kConvertPostScript, "figure.ps",
       At(FailureSite::kTemporaryFile, EROFS, "/tmp"),
       "Could not convert PostScript: figure.ps (no temporary file: Read-only file system)"},
      {"input copy would fill", FailedOperation::kOpenInput, "",
       At(FailureSite::kInputCopyWouldFill, ENOSPC, "/tmp"),
       "Could not open: standard input (temporary folder /tmp would fill)"},
      {"input copy not made", FailedOperation::kOpenInput, "fifo",
       At(FailureSite::kInputCopyFolder, EACCES, "/tmp"),
       "Could not open: fifo (cannot create a file in temporary folder /tmp)"},
      {"input copy filled the folder", FailedOperation::kOpenInput, "fifo",
       At(FailureSite::kInputCopyWrite, EDQUOT, "/tmp"),
       "Could not open: fifo (temporary folder /tmp is full)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FailureMessage(c.operation, c.subject, c.error, true), c.expected) << c.name;
}

// What the host states as its tools do names the file and nothing else.
TEST(FailureMessage, StatedFailuresAreWordedAsTheHostsToolsWordThem) {
  // The name comes from the error's path, here the literal "standard output"; no operation or
  // subject is passed. The text is "velm: ", the path, a colon and the errno text.
  PlatformError closed = SystemSaid(EBADF, "standard output");
  closed.stated = true;
  EXPECT_EQ(StatedMessage(closed), "velm: standard output: Bad file descriptor");
  PlatformError folder = SystemSaid(EISDIR, "docs");
  folder.stated = true;
  EXPECT_EQ(StatedMessage(folder), "velm: docs: Is a directory");
  // A default-built error must mean that nothing failed, or a result that was never filled in
  // would count as a failure.
  EXPECT_FALSE(PlatformError{}.Failed());
}

}  // namespace
}  // namespace velm
