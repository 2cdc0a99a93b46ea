// A failed operation's record: the host keeps the system's errno and gives
// no DOS code; the simulated DOS machine keeps its code; both classify the
// failure the same way, and the run-time error numbers follow the kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SimulatedDos.h"
#include "runtime/FailureMessage.h"
#include "runtime/FatalError.h"
#include "runtime/SwitchTable.h"
#include "support/HostPlatformUnderTest.h"
#include "support/HostRun.h"

namespace velm {
namespace {

TEST(FailureRecord, SystemErrorsAreClassifiedByWhatTheProgramTellsApart) {
  const struct {
    int err;
    FailureKind kind;
  } cases[] = {
      {ENOENT, FailureKind::kNotFound},
      {ENOTDIR, FailureKind::kPathNotFound},
      {ENAMETOOLONG, FailureKind::kPathNotFound},
      {EMFILE, FailureKind::kTooManyOpenFiles},
      {EACCES, FailureKind::kAccessDenied},
      {EPERM, FailureKind::kAccessDenied},
      {EROFS, FailureKind::kAccessDenied},
      {EISDIR, FailureKind::kAccessDenied},
      {EBADF, FailureKind::kBadHandle},
      {ENOSPC, FailureKind::kDiskFull},
      {EDQUOT, FailureKind::kDiskFull},
      {EFBIG, FailureKind::kDiskFull},
      {EPIPE, FailureKind::kBrokenPipe},
      {EIO, FailureKind::kDeviceFault},
      {EINVAL, FailureKind::kOther},
  };
  for (const auto& c : cases) {
    const PlatformError e = PlatformError::System(c.err);
    EXPECT_EQ(e.kind, c.kind) << c.err;
    EXPECT_EQ(e.systemError, c.err);
    EXPECT_EQ(e.dosCode, 0) << c.err;
    EXPECT_TRUE(e.Failed());
  }
  // A call that reports 0 succeeded; a failed call whose errno was lost is
  // still a failure, never a success.
  EXPECT_FALSE(PlatformError::Result(0).Failed());
  EXPECT_EQ(PlatformError::Result(ENOSPC).kind, FailureKind::kDiskFull);
  EXPECT_TRUE(PlatformError::System(0, true).Failed());
  EXPECT_TRUE(PlatformError::System(0).Failed());
}

// Failing operations of the real host say why in the system's words and
// carry no DOS number.
TEST(FailureRecord, TheHostsFailuresCarryErrnoAndNoDosCode) {
  test::TempDir dir;
  dir.Write("plain", "x");
  char name[5] = "velm";
  char* argv[2] = {name, nullptr};
  HostPlatformUnderTest host(1, argv, BuiltInConfigBlock(), DescribeSwitch);
  FileHandle h = kNoHandle;
  uint8_t byte = 0;
  std::size_t n = 0;
  int64_t size = 0;
  const struct {
    const char* what;
    PlatformError failure;
    FailureKind kind;
    int err;
  } cases[] = {
      {"open a missing file", host.Open(dir.File("missing"), OpenMode::kRead, h),
       FailureKind::kNotFound, ENOENT},
      {"create in a missing folder", host.Open(dir.File("no/out.ps"), OpenMode::kCreate, h),
       FailureKind::kPathNotFound, ENOENT},
      {"create under a file", host.Open(dir.File("plain/out.ps"), OpenMode::kCreate, h),
       FailureKind::kPathNotFound, ENOTDIR},
      {"read a handle never opened", host.Read(4321, &byte, 1, n), FailureKind::kBadHandle, EBADF},
      {"size a handle never opened", host.FileSize(4321, size), FailureKind::kBadHandle, EBADF},
      {"close a handle never opened", host.Close(4321), FailureKind::kBadHandle, EBADF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.kind, c.kind) << c.what;
    EXPECT_EQ(c.failure.systemError, c.err) << c.what;
    EXPECT_EQ(c.failure.dosCode, 0) << c.what;
    EXPECT_FALSE(FailureCause(c.failure).empty()) << c.what;
  }
  // A full disk, as the system reports it.
  ASSERT_FALSE(host.Open("/dev/full", OpenMode::kCreate, h).Failed());
  const PlatformError full = host.Write(h, &byte, 1, n);
  EXPECT_EQ(full.kind, FailureKind::kDiskFull);
  EXPECT_EQ(full.systemError, ENOSPC);
  EXPECT_EQ(FailureCause(full), "No space left on device");
  EXPECT_FALSE(host.Close(h).Failed());
}

// The DOS machine's failures keep their DOS code for the messages that
// number it, beside the same kinds.
TEST(FailureRecord, TheDosMachinesFailuresKeepTheirCode) {
  SimulatedDos dos;
  dos.AddFile("A.TXT", "a");
  dos.SetDirectoryReadOnly("C:\\", true);
  FileHandle h = kNoHandle;
  const struct {
    const char* what;
    PlatformError failure;
    FailureKind kind;
    int code;
  } cases[] = {
      {"missing file", dos.Open("MISSING.TXT", OpenMode::kRead, h), FailureKind::kNotFound,
       dos_error::kFileNotFound},
      {"missing folder", dos.Open("NODIR\\A.TXT", OpenMode::kRead, h), FailureKind::kPathNotFound,
       dos_error::kPathNotFound},
      {"read-only folder", dos.Open("NEW.TXT", OpenMode::kCreate, h), FailureKind::kAccessDenied,
       dos_error::kAccessDenied},
      {"bad handle", dos.Close(77), FailureKind::kBadHandle, dos_error::kInvalidHandle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.failure.kind, c.kind) << c.what;
    EXPECT_EQ(c.failure.dosCode, c.code) << c.what;
    EXPECT_EQ(c.failure.systemError, 0) << c.what;
    EXPECT_EQ(FailureCause(c.failure), "") << c.what;  // DOS gives codes, no words
  }
}

// A failure without words of its own ends the run with the run-time error
// its kind numbers, else the DOS machine's code; the host's, without either,
// has none (its caller words it instead).
TEST(FailureRecord, RunTimeErrorNumbersFollowTheKind) {
  PlatformError dosCode3;
  dosCode3.kind = FailureKind::kPathNotFound;
  dosCode3.dosCode = 3;
  PlatformError dosFail;
  dosFail.kind = FailureKind::kCriticalFail;
  dosFail.dosCode = 83;
  const struct {
    const char* what;
    PlatformError failure;
    int number;
  } cases[] = {
      {"access denied", PlatformError::System(EACCES), runtime_error::kAccessDenied},
      {"disk full", PlatformError::Because(FailureKind::kDiskFull, {}), runtime_error::kDiskFull},
      {"Fail at the host's printer prompt", PlatformError::Because(FailureKind::kCriticalFail, {}),
       runtime_error::kCriticalErrorFailed},
      {"Fail at the DOS prompt", dosFail, 83},
      {"DOS path not found", dosCode3, 3},
      {"host device fault", PlatformError::System(EIO), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(RuntimeErrorOf(c.failure), c.number) << c.what;
}

}  // namespace
}  // namespace velm
