/*
 * Tests cloning: CloneSettings must find the switch table's block inside VELM.EXE by its marker,
 * overwrite it with the current switches and leave size, time stamp and attributes as they were.
 * MakeExe supplies a fake program with a default block at a chosen offset, and the result is read
 * back from the simulated disk as bytes or through LoadBlock. CloneSettings reports by throwing
 * RunEnded, so the direct tests catch it for the exit code. The later tests send command text
 * through the whole program, and Restart carries a cloned block into the next run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "runtime/SwitchTable.h"
#include "settings/ConfigCloning.h"
#include "support/SimRun.h"

namespace velm {
namespace {

// Only compared for equality after a clone: a rewrite that let the file take a new time would show
// up as a different value.
constexpr uint32_t kExeTime = 0x1B2C4D5Eu;
// 46 characters long with its line end; a search further down skips the message by that length.
constexpr const char* kCloned = "VELM successfully cloned; no files processed.\n";
// The failure tests expect this one text whatever the cause, so a missing file, a missing marker
// and a write-protected directory look alike on the console.
constexpr const char* kFailed =
    "\nVELM: Could not clone VELM.EXE; must be in current directory.\a\n";

// The block as a string, so that it can be spliced into a fake program and compared with substr.
// The tests count on it being 3871 bytes long.
std::string BlockText(const SwitchTable& table) {
  auto block = table.Block();
  return std::string(block.begin(), block.end());
}

// Program bytes that never form the marker, with the default block at `at`.
std::string MakeExe(std::size_t size, std::size_t at) {
  // Passing npos as `at` gives a program without a block. An `at` too near the end gives a
  // truncated block, because the size asked for always wins.
  std::string exe(size, '\0');
  // The i / 251 term shifts each 251-byte row by one: byte 0 is 0 and byte 251 is 1. The pattern
  // repeats only after 63001 bytes, more than the largest file here, so bytes moved to another
  // offset do not match by chance.
  for (std::size_t i = 0; i < size; ++i) exe[i] = static_cast<char>((i * 7 + i / 251) % 251);
  std::string block = BlockText(SwitchTable());
  if (at != std::string::npos) exe.replace(at, block.size(), block);
  // replace() lets the string grow when the block does not fit. With size 9000 and `at` 8900 it
  // reaches 12771 bytes, and cutting it back leaves only the block's first 100.
  exe.resize(size);
  return exe;
}

// Fixture for calling CloneSettings directly on a prepared context, without command text being
// read.
class ConfigCloning : public testing::Test {
 protected:
  void SetUp() override { rc = std::make_unique<RunContext>(dos); }

  // Runs CloneSettings; returns the exit code it ends the run with.
  int Clone() {
    try {
      CloneSettings(*rc);
    } catch (const RunEnded& e) {
      return e.exitCode;
    }
    // Success and failure both have to end the run by exception, so a plain return is an error in
    // itself; -1 matches neither of the exit codes 0 and 1 that the tests expect.
    ADD_FAILURE() << "CloneSettings returned";
    return -1;
  }
  // Settings a user might have given: /N:8 /BORder:NONE /CLone.
  void GiveSwitches() {
    // An entry's value and its on state are set by separate calls, and both are part of what gets
    // cloned.
    rc->switches.SetValue1(Sw::Npages, 8);
    rc->switches.SetOn(Sw::Npages, true);
    rc->switches.SetKeyword(Sw::Border, static_cast<uint8_t>(BorderKw::None));
    rc->switches.SetOn(Sw::Border, true);
    rc->switches.SetOn(Sw::Clone, true);
  }

  SimulatedDos dos;
  // Declared after dos, so it is destroyed before the machine it was built on.
  std::unique_ptr<RunContext> rc;
};

// The offsets put the 19-byte marker at the awkward places of a backward search in 4096-byte
// windows. For 20000 bytes the last window starts at 15904, and a marker at 15895 has 9 bytes
// before that point and 10 after it. For 4196 bytes only 100 bytes lie before the last window, and
// markers at 90 and 95 both cross that edge.
TEST_F(ConfigCloning, BlockIsWrittenWhereItsMarkerStands) {
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t at;
  } cases[] = {
      {"the block alone", 3871, 0},
      {"the block at the very end", 10000, 10000 - 3871},
      {"marker across the first window's start", 20000, 20000 - 4096 - 9},
      {"marker across the boundary of two 4077-byte steps", 20000, 20000 - 4096 - 4077 - 10},
      {"marker in the short last step at the start", 4196, 90},
      {"marker across the short last step", 4196, 95},
      {"far from the end", 50000, 123},
  };
  for (const Case& c : cases) {
    SimulatedDos machine;
    auto ctx = std::make_unique<RunContext>(machine);
    const std::string exe = MakeExe(c.size, c.at);
    machine.AddFile("C:\\VELM.EXE", exe, attr::kArchive, kExeTime);
    // The default is 4, so the block to be written differs from the one MakeExe put there; with
    // equal tables a clone that wrote nothing would pass.
    ctx->switches.SetValue1(Sw::Npages, 8);
    ctx->switches.SetOn(Sw::Clone, true);
    // Stays -1 if CloneSettings returns without ending the run, which then fails the exit code
    // check.
    int code = -1;
    try {
      CloneSettings(*ctx);
    } catch (const RunEnded& e) {
      code = e.exitCode;
    }
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_NE(machine.Transcript().find(kCloned), std::string::npos) << c.what;
    std::string now = machine.FileContent("C:\\VELM.EXE");
    ASSERT_EQ(now.size(), exe.size()) << c.what;
    EXPECT_EQ(now.substr(0, c.at), exe.substr(0, c.at)) << c.what;
    EXPECT_EQ(now.substr(c.at, 3871), BlockText(ctx->switches)) << c.what;
    // Where the block ends the file, c.at + 3871 equals the size; substr accepts that position and
    // gives an empty string on both sides.
    EXPECT_EQ(now.substr(c.at + 3871), exe.substr(c.at + 3871)) << c.what;
    EXPECT_EQ(machine.FileTime("C:\\VELM.EXE"), kExeTime) << c.what;
    EXPECT_EQ(machine.FileAttributes("C:\\VELM.EXE"), attr::kArchive) << c.what;
    EXPECT_EQ(machine.OpenHandleCount(), 0) << c.what;
  }
}

TEST_F(ConfigCloning, StoredTableBecomesTheDefaults) {
  dos.AddFile("C:\\VELM.EXE", MakeExe(9000, 3000));
  GiveSwitches();
  EXPECT_EQ(Clone(), 0);
  std::string exe = dos.FileContent("C:\\VELM.EXE");
  SwitchTable stored;
  stored.LoadBlock(reinterpret_cast<const uint8_t*>(exe.data() + 3000));
  EXPECT_EQ(stored.Value1(Sw::Npages), 8);
  EXPECT_EQ(stored.Border(), BorderKw::None);
  EXPECT_TRUE(stored.On(Sw::Clone));  // switched off again at the next start
  // The marker is written back with the block.
  auto builtIn = SwitchTable().Block();
  // compare() gives 0 for equal text. A later clone finds the block by these bytes, so losing them
  // would make this the last clone that works.
  EXPECT_EQ(
      exe.compare(3000, kMarkerSize, std::string(builtIn.begin(), builtIn.begin() + kMarkerSize)),
      0);
}

TEST_F(ConfigCloning, ReadOnlyExecutableStaysReadOnlyWithItsTimeStamp) {
  // Hidden and archive are set as well, so the check covers the whole attribute byte and not just
  // the return of the read-only bit.
  const uint8_t attributes = attr::kReadOnly | attr::kArchive | attr::kHidden;
  dos.AddFile("C:\\VELM.EXE", MakeExe(12000, 7000), attributes, kExeTime);
  GiveSwitches();
  EXPECT_EQ(Clone(), 0);
  EXPECT_EQ(dos.FileAttributes("C:\\VELM.EXE"), attributes);
  EXPECT_EQ(dos.FileTime("C:\\VELM.EXE"), kExeTime);
  EXPECT_EQ(dos.FileContent("C:\\VELM.EXE").substr(7000, 3871), BlockText(rc->switches));
}

TEST_F(ConfigCloning, CloningTwiceFindsTheRewrittenBlock) {
  dos.AddFile("C:\\VELM.EXE", MakeExe(30000, 20000), attr::kArchive, kExeTime);
  GiveSwitches();
  EXPECT_EQ(Clone(), 0);
  // A new context on the same machine stands for a second start. Its switches differ from the
  // first clone's (2 instead of 8, Help on), so the first block left in place would not pass the
  // comparison.
  auto second = std::make_unique<RunContext>(dos);
  second->switches.SetValue1(Sw::Npages, 2);
  second->switches.SetOn(Sw::Help, true);
  try {
    CloneSettings(*second);
  } catch (const RunEnded& e) {
    EXPECT_EQ(e.exitCode, 0);
  }
  std::string exe = dos.FileContent("C:\\VELM.EXE");
  // An unchanged size shows that the second block replaced the first and was not appended.
  EXPECT_EQ(exe.size(), 30000u);
  EXPECT_EQ(exe.substr(20000, 3871), BlockText(second->switches));
  EXPECT_EQ(dos.FileTime("C:\\VELM.EXE"), kExeTime);
}

// Whatever the cause, the run must end with exit code 1 and the one failure message, with content,
// attributes and time stamp untouched and no handle left open.
TEST_F(ConfigCloning, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* what;
    const char* path;  // where VELM.EXE is; empty: nowhere
    std::string content;
    uint8_t attributes;
    bool readOnlyDirectory;
  };
  // The marker's head where a window of a whole step from the start of the
  // file would end, and its tail at the start of the block read before:
  // the two never stand together in the file.
  std::string split = MakeExe(8000, std::string::npos);
  auto marker = SwitchTable().Block();
  // With 8000 bytes, 3904 lie before the last window, fewer than a whole step of 4077. The head
  // fills 4068 to 4076 and the tail starts at 3904. A search that read 4077 bytes from the start
  // and joined the tail to them would see a marker that is not in the file.
  split.replace(4068, 9, std::string(marker.begin(), marker.begin() + 9));
  split.replace(8000 - 4096, 10, std::string(marker.begin() + 9, marker.begin() + 19));
  // In the case that runs past the end, the marker is complete but only 100 of the block's 3871
  // bytes follow from its start, so finding the marker alone is not enough to write.
  const Case cases[] = {
      {"missing", "", "", 0, false},
      {"in another directory", "C:\\BIN\\VELM.EXE", MakeExe(9000, 100), attr::kArchive, false},
      {"no marker", "C:\\VELM.EXE", MakeExe(9000, std::string::npos), attr::kArchive, false},
      {"empty", "C:\\VELM.EXE", "", attr::kArchive, false},
      {"marker halves apart", "C:\\VELM.EXE", split, attr::kArchive, false},
      {"block would run past the end", "C:\\VELM.EXE", MakeExe(9000, 9000 - 100), attr::kArchive,
       false},
      {"directory without write access", "C:\\VELM.EXE", MakeExe(9000, 100), attr::kArchive, true},
      {"read-only file in a directory without write access", "C:\\VELM.EXE", MakeExe(9000, 100),
       attr::kReadOnly, true},
  };
  for (const Case& c : cases) {
    SimulatedDos machine;
    auto ctx = std::make_unique<RunContext>(machine);
    machine.MakeDirectory("C:\\BIN");
    std::string path = c.path;
    if (!path.empty()) machine.AddFile(path, c.content, c.attributes, kExeTime);
    if (c.readOnlyDirectory) machine.SetDirectoryReadOnly("C:\\", true);
    ctx->switches.SetValue1(Sw::Npages, 8);
    int code = -1;
    try {
      CloneSettings(*ctx);
    } catch (const RunEnded& e) {
      code = e.exitCode;
    }
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_NE(machine.Transcript().find(kFailed), std::string::npos)
        << c.what << ": " << machine.Transcript();
    EXPECT_EQ(machine.Transcript().find("successfully"), std::string::npos) << c.what;
    if (!path.empty()) {
      EXPECT_EQ(machine.FileContent(path), c.content) << c.what;
      EXPECT_EQ(machine.FileAttributes(path), c.attributes) << c.what;
      EXPECT_EQ(machine.FileTime(path), kExeTime) << c.what;
    }
    // For the case with no path, the failed clone must not have created a VELM.EXE of its own.
    EXPECT_FALSE(machine.FileExists("C:\\VELM.EXE") && path.empty()) << c.what;
    EXPECT_EQ(machine.OpenHandleCount(), 0) << c.what;
  }
}

// The whole program on the simulated machine, VELM.EXE in the current
// directory.
class ConfigCloningRun : public testing::Test {
 protected:
  // Offset of the block in the fake program; SetUp, Stored and Restart must agree on it. The block
  // ends at 8871, well inside the 16000 bytes.
  static constexpr std::size_t kAt = 5000;
  void SetUp() override {
    dos.AddFile("C:\\VELM.EXE", MakeExe(16000, kAt), attr::kArchive, kExeTime);
    dos.AddFile("C:\\A.TXT", "hello\n");
  }
  // The table stored in VELM.EXE.
  SwitchTable Stored() const {
    std::string exe = dos.FileContent("C:\\VELM.EXE");
    SwitchTable t;
    t.LoadBlock(reinterpret_cast<const uint8_t*>(exe.data() + kAt));
    return t;
  }
  // What the next start of the program reads from its executable.
  void Restart() {
    std::string exe = dos.FileContent("C:\\VELM.EXE");
    // A clone changes only the file, so tests call this between a clone and the run that is to
    // start from the cloned switches.
    dos.SetStoredConfigBlock(std::vector<uint8_t>(exe.begin() + kAt, exe.begin() + kAt + 3871));
  }
  SimulatedDos dos;
};

TEST_F(ConfigCloningRun, ClonesWithoutProcessingFilesAndTheNextRunDoesNotCloneAgain) {
  auto r = test::RunOnSim(dos, "/N:8 /BORder:NONE /CLone A.TXT");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.console.find(kCloned), std::string::npos) << r.console;
  // The clone message itself ends in "processed.\n", so the search starts 46 characters on, just
  // behind it; a hit there would be the summary of a run that went on to its files.
  EXPECT_EQ(r.console.find("processed.\n", r.console.find(kCloned) + 46), std::string::npos);
  EXPECT_EQ(r.output, "");  // the printer was never opened
  SwitchTable t = Stored();
  EXPECT_EQ(t.Value1(Sw::Npages), 8);
  EXPECT_EQ(t.Border(), BorderKw::None);
  EXPECT_TRUE(t.On(Sw::Clone));
  EXPECT_EQ(dos.FileContent("C:\\VELM.EXE").size(), 16000u);
  EXPECT_EQ(dos.FileTime("C:\\VELM.EXE"), kExeTime);

  Restart();
  // Taken after the clone, to show below that the next run leaves the executable alone although
  // Clone is stored as on.
  const std::string exe = dos.FileContent("C:\\VELM.EXE");
  r = test::RunOnSim(dos, "A.TXT");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(r.console.find(kCloned), std::string::npos);
  EXPECT_NE(r.console.find("1 file processed."), std::string::npos) << r.console;
  EXPECT_EQ(dos.FileContent("C:\\VELM.EXE"), exe);
  // This run's command text names no switches, so the missing gray fill and stroked line in the
  // PostScript come from the cloned /BORder:NONE.
  EXPECT_EQ(r.output.find("setgray fill grestore"), std::string::npos);
  EXPECT_EQ(r.output.find("1 setlinewidth stroke grestore"), std::string::npos);

  // /CLone alone needs no file spec.
  r = test::RunOnSim(dos, "/N:2 /CLone");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(Stored().Value1(Sw::Npages), 2);
}

TEST_F(ConfigCloningRun, StoresTheSwitchesAsGivenBeforeAnythingIsDerived) {
  struct Case {
    const char* tail;
    void (*check)(const SwitchTable&);
  } cases[] = {
      {"/N:2 /UCopies:3 // /BORder:BOX /CLone",
       [](const SwitchTable& t) {
         EXPECT_EQ(t.Value1(Sw::Npages), 4);  // cancelled by "//"
         EXPECT_FALSE(t.On(Sw::UCopies));
         EXPECT_EQ(t.Value1(Sw::UCopies), 1);
         EXPECT_EQ(t.Border(), BorderKw::Box);
       }},
      {"/Booklet:FULLPAGE /N:8 /PMargins:10:10 /PFill:2 /PREscan /CLone",
       [](const SwitchTable& t) {
         EXPECT_TRUE(t.On(Sw::Booklet));
         EXPECT_EQ(t.Booklet(), BookletKw::FullPage);
         EXPECT_EQ(t.Value1(Sw::Npages), 8);  // no preset, no clamping
         // The tail does not name /PHeader, so this checks the state the table held before the run
         // worked out anything from the other switches.
         EXPECT_TRUE(t.On(Sw::PHeader));
         EXPECT_EQ(t.Value1(Sw::PMargins), 10);
         EXPECT_EQ(t.Value2(Sw::PMargins), 10);
         EXPECT_TRUE(t.On(Sw::PFill));
         EXPECT_EQ(t.Value1(Sw::PFill), 2);
         EXPECT_TRUE(t.On(Sw::Prescan));
         EXPECT_EQ(t.Text(Sw::Output), "PRN");  // not the NUL of a prescan
       }},
      {"/N:64 /Output:C:\\OUT.PS /PHeader:\"Page @PPage@\" /CLone",
       [](const SwitchTable& t) {
         EXPECT_EQ(t.Value1(Sw::Npages), 64);
         EXPECT_EQ(t.Text(Sw::Output), "C:\\OUT.PS");
         // The quotes only protect the blank in the command text and are not stored.
         EXPECT_EQ(t.Text(Sw::PHeader), "Page @PPage@");
       }},
  };
  for (const Case& c : cases) {
    SimulatedDos machine;
    // No text file is added or named: a run with /CLone ends before it would need one.
    machine.AddFile("C:\\VELM.EXE", MakeExe(16000, kAt));
    auto r = test::RunOnSim(machine, c.tail);
    EXPECT_EQ(r.exitCode, 0) << c.tail << "\n" << r.console;
    std::string exe = machine.FileContent("C:\\VELM.EXE");
    SwitchTable t;
    t.LoadBlock(reinterpret_cast<const uint8_t*>(exe.data() + kAt));
    // Set before the check because the lambdas do not know which command text they belong to.
    SCOPED_TRACE(c.tail);
    c.check(t);
  }
}

TEST_F(ConfigCloningRun, HelpIsShownFirstAndStoredOn) {
  dos.QueueKeys("  ");  // the help screen pauses twice
  auto r = test::RunOnSim(dos, "/CLone /Help");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  std::size_t help = r.console.find("/CLone             ;write configuration data");
  std::size_t cloned = r.console.find(kCloned);
  ASSERT_NE(help, std::string::npos) << r.console;
  EXPECT_LT(help, cloned);
  EXPECT_TRUE(Stored().On(Sw::Help));

  // Every later run shows the help screen, until /Help- is cloned.
  Restart();
  dos.QueueKeys("  ");
  r = test::RunOnSim(dos, "A.TXT");
  EXPECT_NE(r.console.find("/CLone             ;write configuration data"), std::string::npos);
  // The machine still starts with Help on from the Restart above. /Help- has to take effect before
  // the screen would be shown, which is why no keys are queued for this run.
  r = test::RunOnSim(dos, "/Help- /CLone");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(r.console.find("/CLone             ;write configuration data"), std::string::npos);
  EXPECT_FALSE(Stored().On(Sw::Help));
}

TEST_F(ConfigCloningRun, MissingExecutableEndsWithTheCloneMessage) {
  // The fixture's own machine has VELM.EXE in the current directory, so this test needs a fresh
  // one with the program only in C:\BIN.
  SimulatedDos machine;
  machine.MakeDirectory("C:\\BIN");
  machine.AddFile("C:\\BIN\\VELM.EXE", MakeExe(9000, 100));
  machine.SetCurrentDirectory("C:\\");
  auto r = test::RunOnSim(machine, "/N:8 /CLone A.TXT");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find(kFailed), std::string::npos) << r.console;
  // MakeExe gives the same bytes for the same arguments, so a second call serves as the expected
  // content.
  EXPECT_EQ(machine.FileContent("C:\\BIN\\VELM.EXE"), MakeExe(9000, 100));
  EXPECT_EQ(r.output, "");
}

}  // namespace
}  // namespace velm
