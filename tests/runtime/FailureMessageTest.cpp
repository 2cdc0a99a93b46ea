#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/Platform.h"
#include "runtime/FailureMessage.h"

namespace velm {
namespace {

PlatformError SystemSaid(int err, std::string path = {}) {
  PlatformError e = PlatformError::System(err);
  e.path = std::move(path);
  return e;
}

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
  struct Case {
    const char* name;
    FailedOperation operation;
    const char* subject;
    PlatformError error;
    bool explains;
    const char* expected;
  };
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
  for (const Case& c : cases)
    EXPECT_EQ(FailureMessage(c.operation, c.subject, c.error, c.explains), c.expected) << c.name;
}

// What the host states as its tools do names the file and nothing else.
TEST(FailureMessage, StatedFailuresAreWordedAsTheHostsToolsWordThem) {
  PlatformError closed = SystemSaid(EBADF, "standard output");
  closed.stated = true;
  EXPECT_EQ(StatedMessage(closed), "velm: standard output: Bad file descriptor");
  PlatformError folder = SystemSaid(EISDIR, "docs");
  folder.stated = true;
  EXPECT_EQ(StatedMessage(folder), "velm: docs: Is a directory");
  EXPECT_FALSE(PlatformError{}.Failed());
}

}  // namespace
}  // namespace velm
