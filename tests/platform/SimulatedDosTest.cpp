/*
 * Pins down how SimulatedDos answers calls about names, files, devices, the console, keys, the
 * clock, faults and the top screen row. A test sets the machine up with calls such as AddFile,
 * QueueKeys or FailDeviceWrites, drives it as a program would, and reads the outcome back through
 * FileContent, DeviceWrites, Transcript and the like. Tests share no machine, but inside a test
 * the steps build on one another: stored files, pending faults and the clock carry over, so moving
 * a step changes what later expectations see. Time is virtual and moves with Delay or a ReadKey
 * that waits, which makes stamps and write times exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "runtime/SwitchTable.h"

namespace velm {
namespace {

// Keeps the order of the search, so comparing the result with a list checks the order of the
// entries as well as which ones were found.
std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Opens, checks the result, and hands back the handle.
FileHandle MustOpen(SimulatedDos& dos, std::string_view name, OpenMode mode) {
  FileHandle h = kNoHandle;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
  // returns a value. After a failed open the test therefore goes on with whatever handle Open
  // left.
  EXPECT_EQ(dos.Open(name, mode, h), 0) << name;
  return h;
}

// The DOS code and the count have to be checked separately: a write on a full disk returns code 0
// and shows the shortage in "written" alone.
int WriteText(SimulatedDos& dos, FileHandle h, std::string_view text, std::size_t& written) {
  return dos.Write(h, reinterpret_cast<const uint8_t*>(text.data()), text.size(), written).dosCode;
}

std::string ReadText(SimulatedDos& dos, FileHandle h, std::size_t count) {
  std::string buffer(count, '\0');
  // 99 is a marker. If Read left the count unset, the text would be resized to 99 characters and
  // would not match the short strings the callers expect.
  std::size_t delivered = 99;
  EXPECT_EQ(dos.Read(h, reinterpret_cast<uint8_t*>(buffer.data()), count, delivered), 0);
  buffer.resize(delivered);
  return buffer;
}

TEST(SimulatedDosNames, WildcardsMatchPerField) {
  SimulatedDos dos;
  for (const char* name :
       {"A.TXT", "AB.TXT", "ABC.TXT", "README", "A.T", "LONGNAME.DOC", "B.TXTX"}) {
    dos.AddFile(name, "x");
  }
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"*.TXT", {"A.TXT", "AB.TXT", "ABC.TXT", "B.TXT"}},
      {"A?.TXT", {"A.TXT", "AB.TXT"}},  // "?" also matches nothing at the field's end
      {"*.*", {"A.TXT", "AB.TXT", "ABC.TXT", "README", "A.T", "LONGNAME.DOC", "B.TXT"}},
      {"*", {"README"}},  // no extension
      {"a*.t??", {"A.TXT", "AB.TXT", "ABC.TXT", "A.T"}},
      {"*X.TXT", {"A.TXT", "AB.TXT", "ABC.TXT", "B.TXT"}},  // text after "*" is ignored
      {"????.*", {"A.TXT", "AB.TXT", "ABC.TXT", "A.T", "B.TXT"}},
      {"LONGNAMEXYZ.DOCUMENT", {"LONGNAME.DOC"}},  // cut to 8.3 like the names
      {"README.", {"README"}},
      {"C:\\*.DOC", {"LONGNAME.DOC"}},
      {"NONE.*", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(dos.FindFiles(c.pattern, attr::kAll)), c.expected) << c.pattern;
  }
  // The 8.3 cut applies to stored names as well.
  EXPECT_TRUE(dos.FileExists("c:\\b.txt"));
}

TEST(SimulatedDosNames, AttributeMaskAdmitsSpecialEntries) {
  SimulatedDos dos;
  // A label fills the same eight plus three characters as a file name: "DATA DIS" takes the first
  // eight and "K" the extension, so searches report it as "DATA DIS.K".
  dos.AddVolumeLabel("DATA DISK");
  dos.AddFile("PLAIN.TXT", "", attr::kArchive | attr::kReadOnly);
  dos.AddFile("HIDDEN.TXT", "", attr::kHidden);
  dos.AddFile("SYSTEM.TXT", "", attr::kSystem);
  dos.MakeDirectory("SUB.TXT");
  dos.AddFile("SUB.TXT\\INNER.TXT", "");

  EXPECT_EQ(
      Names(dos.FindFiles("*.*", attr::kAll)),
      (std::vector<std::string>{"DATA DIS.K", "PLAIN.TXT", "HIDDEN.TXT", "SYSTEM.TXT", "SUB.TXT"}));
  // A mask of 0 still admits PLAIN.TXT although it is read-only and archived: those two bits need
  // no permission from the mask, while hidden, system and directory entries do.
  EXPECT_EQ(Names(dos.FindFiles("*.TXT", 0)), (std::vector<std::string>{"PLAIN.TXT"}));
  EXPECT_EQ(Names(dos.FindFiles("*.TXT", attr::kHidden)),
            (std::vector<std::string>{"PLAIN.TXT", "HIDDEN.TXT"}));
  // The label bit alone works differently from the hidden bit: it narrows the search to the label,
  // where kHidden adds hidden files to the plain ones.
  EXPECT_EQ(Names(dos.FindFiles("*.*", attr::kVolumeLabel)),
            (std::vector<std::string>{"DATA DIS.K"}));
  // A subdirectory lists "." and ".." first, which the search of the root above does not. They
  // count as directories, so the search with mask 0 below drops them.
  auto sub = dos.FindFiles("SUB.TXT\\*.*", attr::kAll);
  ASSERT_EQ(Names(sub), (std::vector<std::string>{".", "..", "INNER.TXT"}));
  EXPECT_EQ(sub[0].attributes, attr::kDirectory);
  EXPECT_EQ(Names(dos.FindFiles("SUB.TXT\\*.*", 0)), (std::vector<std::string>{"INNER.TXT"}));
  EXPECT_TRUE(dos.FindFiles("NOSUCH\\*.*", attr::kAll).empty());
}

TEST(SimulatedDosNames, ExpandPathResolvesDotsAndCase) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\DOCS\\OLD");
  dos.SetCurrentDirectory("c:\\docs");
  struct Case {
    const char* spec;
    const char* full;
  };
  // Expansion works on the text alone: \x\y.ps expands although no such folder was made. ".." at
  // the root stays there, so from C:\DOCS the spec OLD\..\..\..\B goes through C:\DOCS\OLD,
  // C:\DOCS and C:\, remains at C:\, and ends as C:\B.
  const Case cases[] = {
      {"a.txt", "C:\\DOCS\\A.TXT"},
      {".\\A.TXT", "C:\\DOCS\\A.TXT"},
      {"..\\A.TXT", "C:\\A.TXT"},
      {"OLD\\..\\..\\..\\B", "C:\\B"},
      {"\\x\\y.ps", "C:\\X\\Y.PS"},
      {"c:old\\*.*", "C:\\DOCS\\OLD\\*.*"},
      {"C:/DOCS/a.txt", "C:\\DOCS\\A.TXT"},
      {"verylongname.text", "C:\\DOCS\\VERYLONG.TEX"},
      {"D:FILE.TXT", "D:\\FILE.TXT"},
      {".", "C:\\DOCS"},
      {"prn", "C:\\DOCS\\PRN"},
  };
  for (const auto& c : cases) {
    std::string full;
    ASSERT_TRUE(dos.ExpandPath(c.spec, full)) << c.spec;
    EXPECT_EQ(full, c.full) << c.spec;
  }
  std::string full;
  // Refused in turn: an empty spec, a character not allowed in names, a wildcard in a folder part
  // (it may stand in the last part only), a second dot, a drive that is not a letter, and a colon
  // that follows no drive letter.
  for (const char* bad : {"", "A|B.TXT", "*\\A.TXT", "A.B.C", "1:X", "X.TXT:"}) {
    EXPECT_FALSE(dos.ExpandPath(bad, full)) << bad;
  }
  EXPECT_EQ(dos.PathSeparator(), '\\');
}

TEST(SimulatedDosFiles, ReadSeekAndSize) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "Hello, world");
  FileHandle h = MustOpen(dos, "a.txt", OpenMode::kRead);
  int64_t size = -1;
  EXPECT_EQ(dos.FileSize(h, size), 0);
  EXPECT_EQ(size, 12);
  EXPECT_FALSE(dos.IsCharacterDevice(h));
  EXPECT_EQ(ReadText(dos, h, 5), "Hello");
  // Of 12 bytes 5 are read, so a request for 100 delivers the remaining 7. At the end a read
  // succeeds with a count of 0; there is no error for end of file.
  EXPECT_EQ(ReadText(dos, h, 100), ", world");
  EXPECT_EQ(ReadText(dos, h, 100), "");
  EXPECT_EQ(dos.Seek(h, 7), 0);
  EXPECT_EQ(ReadText(dos, h, 3), "wor");
  EXPECT_EQ(dos.Seek(h, 500), 0);  // beyond the end is allowed
  EXPECT_EQ(ReadText(dos, h, 10), "");
  std::size_t written = 0;
  EXPECT_EQ(WriteText(dos, h, "x", written), dos_error::kAccessDenied);  // opened for reading
  EXPECT_EQ(dos.Close(h), 0);
  EXPECT_EQ(dos.Close(h), dos_error::kInvalidHandle);
  EXPECT_EQ(dos.OpenHandleCount(), 0);

  // Reading and writing in place, as the cloning step does.
  h = MustOpen(dos, "A.TXT", OpenMode::kReadWrite);
  // Offset 7 is the "w" of "world". The write replaces that one byte and the length stays 12; the
  // seek back to 0 is needed because reads and writes share one position.
  EXPECT_EQ(dos.Seek(h, 7), 0);
  EXPECT_EQ(WriteText(dos, h, "W", written), 0);
  EXPECT_EQ(dos.Seek(h, 0), 0);
  EXPECT_EQ(ReadText(dos, h, 100), "Hello, World");
  EXPECT_EQ(dos.Close(h), 0);
}

TEST(SimulatedDosFiles, OpenErrors) {
  SimulatedDos dos;
  dos.AddFile("C:\\RO.TXT", "keep", attr::kReadOnly);
  dos.MakeDirectory("C:\\LOCKED");
  dos.AddFile("C:\\LOCKED\\IN.TXT", "in");
  dos.SetDirectoryReadOnly("C:\\LOCKED", true);
  struct Case {
    const char* name;
    OpenMode mode;
    int error;
  };
  // A missing last part gives kFileNotFound, a missing folder or drive kPathNotFound, and a file
  // used as a folder (RO.TXT\A.TXT) counts as a missing path. A read-only folder refuses new files
  // and also kReadWrite on a file it already holds. Even a device name needs its folder to exist,
  // as NODIR\PRN shows.
  const Case cases[] = {
      {"MISSING.TXT", OpenMode::kRead, dos_error::kFileNotFound},
      {"NODIR\\A.TXT", OpenMode::kRead, dos_error::kPathNotFound},
      {"NODIR\\A.TXT", OpenMode::kCreate, dos_error::kPathNotFound},
      {"RO.TXT\\A.TXT", OpenMode::kRead, dos_error::kPathNotFound},
      {"D:\\A.TXT", OpenMode::kRead, dos_error::kPathNotFound},
      {"A:OUT.PS", OpenMode::kCreate, dos_error::kPathNotFound},
      {"RO.TXT", OpenMode::kCreate, dos_error::kAccessDenied},
      {"RO.TXT", OpenMode::kReadWrite, dos_error::kAccessDenied},
      {"MISSING.TXT", OpenMode::kReadWrite, dos_error::kFileNotFound},
      {"LOCKED", OpenMode::kRead, dos_error::kAccessDenied},
      {"LOCKED\\NEW.TXT", OpenMode::kCreate, dos_error::kAccessDenied},
      {"LOCKED\\IN.TXT", OpenMode::kReadWrite, dos_error::kAccessDenied},
      {"*.TXT", OpenMode::kRead, dos_error::kFileNotFound},
      {"NODIR\\PRN", OpenMode::kCreate, dos_error::kPathNotFound},
  };
  for (const auto& c : cases) {
    // Starts as neither 0 nor kNoHandle, so the check below proves that a failed Open resets the
    // handle rather than leaving it alone.
    FileHandle h = 1234;
    EXPECT_EQ(dos.Open(c.name, c.mode, h), c.error) << c.name;
    EXPECT_EQ(h, kNoHandle) << c.name;
  }
  EXPECT_EQ(dos.FileContent("RO.TXT"), "keep");
  FileHandle h = MustOpen(dos, "RO.TXT", OpenMode::kRead);  // reading is fine
  dos.Close(h);
  h = MustOpen(dos, "LOCKED\\IN.TXT", OpenMode::kRead);
  dos.Close(h);

  // Attributes by name.
  uint8_t a = 0;
  EXPECT_EQ(dos.GetAttributes("ro.txt", a), 0);
  EXPECT_EQ(a, attr::kReadOnly);
  EXPECT_EQ(dos.SetAttributes("RO.TXT", 0), 0);
  EXPECT_EQ(dos.FileAttributes("RO.TXT"), 0);
  EXPECT_EQ(dos.GetAttributes("MISSING.TXT", a), dos_error::kFileNotFound);
  EXPECT_EQ(dos.SetAttributes("NODIR\\X", 0), dos_error::kPathNotFound);
  // The same open was refused in the table above; it works now because SetAttributes has cleared
  // the read-only bit.
  h = MustOpen(dos, "RO.TXT", OpenMode::kReadWrite);
  dos.Close(h);

  // Handles run out as with FILES=20.
  std::vector<FileHandle> open;
  int result = 0;
  // The bound of 50 ends the loop if the limit is never reported. Of the 20 handles DOS keeps five
  // for the standard devices, which leaves 15, and that count holds only if each handle opened
  // earlier in the test has been closed.
  while (result == 0 && open.size() < 50) {
    FileHandle next = kNoHandle;
    result = dos.Open("RO.TXT", OpenMode::kRead, next).dosCode;
    if (result == 0) open.push_back(next);
  }
  EXPECT_EQ(result, dos_error::kTooManyOpenFiles);
  EXPECT_EQ(open.size(), 15u);
  for (FileHandle o : open) dos.Close(o);
}

TEST(SimulatedDosFiles, CreateTruncatesAndStampsAtClose) {
  SimulatedDos dos;
  dos.AddFile("OUT.PS", "old content", attr::kArchive, 0x11110000u);
  // 23:59:58 plus the 3000 ms below is 00:00:01 on 1 July. DOS stamps store seconds in steps of
  // two, so the expected stamp has second 0.
  dos.SetClock(DateTime{1995, 6, 30, 23, 59, 58});
  FileHandle h = MustOpen(dos, "OUT.PS", OpenMode::kCreate);
  // The old content is gone as soon as the file is opened with kCreate, before anything is
  // written.
  EXPECT_EQ(dos.FileContent("OUT.PS"), "");
  dos.Delay(3000);  // past midnight
  std::size_t written = 0;
  EXPECT_EQ(WriteText(dos, h, "new", written), 0);
  EXPECT_EQ(written, 3u);
  dos.Close(h);
  EXPECT_EQ(dos.FileContent("OUT.PS"), "new");
  EXPECT_EQ(dos.FileTime("OUT.PS"), PackDosDateTime(DateTime{1995, 7, 1, 0, 0, 0}));

  // A stamp set through the handle wins over the write.
  h = MustOpen(dos, "OUT.PS", OpenMode::kReadWrite);
  uint32_t saved = 0;
  EXPECT_EQ(dos.GetFileTime(h, saved), 0);
  EXPECT_EQ(WriteText(dos, h, "N", written), 0);
  EXPECT_EQ(dos.SetFileTime(h, 0x1C610000u), 0);
  dos.Close(h);
  EXPECT_EQ(dos.FileTime("OUT.PS"), 0x1C610000u);
  // A file only read keeps its stamp.
  h = MustOpen(dos, "OUT.PS", OpenMode::kRead);
  dos.Delay(60000);
  dos.Close(h);
  EXPECT_EQ(dos.FileTime("OUT.PS"), 0x1C610000u);
}

// The way an executable is patched in place: read-only cleared for the
// write, stamp and attribute given back, size unchanged.
TEST(SimulatedDosFiles, PatchInPlaceKeepsStampAndAttributes) {
  SimulatedDos dos;
  const uint8_t attributes = attr::kReadOnly | attr::kArchive;
  dos.AddFile("VELM.EXE", "MZ....marker....", attributes, 0x1A2B3C4Du);
  dos.Delay(90000);
  uint8_t saved = 0;
  ASSERT_EQ(dos.GetAttributes(dos.OwnExecutableName(), saved), 0);
  // The order matters: a kReadWrite open of a read-only file is refused, so the attribute is
  // cleared before the open and put back after the close.
  ASSERT_EQ(dos.SetAttributes("VELM.EXE", 0), 0);
  FileHandle h = MustOpen(dos, "VELM.EXE", OpenMode::kReadWrite);
  uint32_t stamp = 0;
  ASSERT_EQ(dos.GetFileTime(h, stamp), 0);
  EXPECT_EQ(stamp, 0x1A2B3C4Du);
  // Offset 6 is the "m" of "marker". The new text has the same six characters, so the file keeps
  // its 16 bytes and what follows is untouched.
  ASSERT_EQ(dos.Seek(h, 6), 0);
  std::size_t written = 0;
  ASSERT_EQ(WriteText(dos, h, "MARKER", written), 0);
  // The stamp is given back after the write and before the close; without this the write would
  // leave the file with the time of the clock.
  ASSERT_EQ(dos.SetFileTime(h, stamp), 0);
  ASSERT_EQ(dos.Close(h), 0);
  ASSERT_EQ(dos.SetAttributes("VELM.EXE", saved), 0);
  EXPECT_EQ(dos.FileContent("VELM.EXE"), "MZ....MARKER....");
  EXPECT_EQ(dos.FileTime("VELM.EXE"), 0x1A2B3C4Du);
  EXPECT_EQ(dos.FileAttributes("VELM.EXE"), attributes);
  // The directory and label bits cannot be set by name.
  EXPECT_EQ(dos.SetAttributes("VELM.EXE", attr::kDirectory), dos_error::kAccessDenied);
}

TEST(SimulatedDosFiles, FreeSpaceMakesWritesIncomplete) {
  SimulatedDos dos;
  dos.AddFile("OLD.PS", "0123456789");
  // Truncating OLD.PS returns its 10 bytes, so 14 are free. The first write takes 8, the second
  // gets the remaining 6 of its 8, the third gets none, and the file ends with 14 bytes.
  dos.SetFreeSpace(4);
  FileHandle h = MustOpen(dos, "OLD.PS", OpenMode::kCreate);  // the old bytes are free again
  std::size_t written = 0;
  EXPECT_EQ(WriteText(dos, h, "abcdefgh", written), 0);
  EXPECT_EQ(written, 8u);
  EXPECT_EQ(WriteText(dos, h, "ijklmnop", written), 0);
  EXPECT_EQ(written, 6u);  // DOS reports no error, only the short count
  EXPECT_EQ(WriteText(dos, h, "q", written), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(dos.FreeSpace(), 0);
  dos.Close(h);
  EXPECT_EQ(dos.FileContent("OLD.PS"), "abcdefghijklmn");
}

TEST(SimulatedDosDevices, CaptureEveryWrite) {
  SimulatedDos dos;
  dos.MakeDirectory("C:\\DOCS");
  dos.SetStdin("stdin bytes");
  struct Case {
    const char* openName;
    const char* captureName;
  };
  // PRN and LPT1 are one device, as are AUX and COM1. A folder, an extension, a trailing colon or
  // lower case does not hide a device name, and the empty name opened for writing is the console.
  const Case cases[] = {
      {"PRN", "LPT1"},    {"lpt1:", "PRN"}, {"C:\\DOCS\\PRN", "PRN"},
      {"prn.txt", "PRN"}, {"LPT2", "LPT2"}, {"NUL", "NUL"},
      {"com1", "AUX"},    {"", "CON"},      {"CON", "CON"},
  };
  for (const auto& c : cases) {
    FileHandle h = MustOpen(dos, c.openName, OpenMode::kCreate);
    EXPECT_TRUE(dos.IsCharacterDevice(h)) << c.openName;
    int64_t size = -1;
    EXPECT_EQ(dos.FileSize(h, size), 0);
    EXPECT_EQ(size, 0);
    // Several names lead to the same device, so the new text is compared with what the device had
    // already received.
    std::string before = dos.DeviceOutput(c.captureName);
    std::size_t written = 0;
    EXPECT_EQ(WriteText(dos, h, "line\r\n", written), 0);
    EXPECT_EQ(written, 6u);
    EXPECT_EQ(dos.DeviceOutput(c.captureName), before + "line\r\n") << c.openName;
    EXPECT_EQ(ReadText(dos, h, 10), "");
    dos.Close(h);
  }
  // Four of the names above reach the printer: PRN, lpt1:, C:\DOCS\PRN and prn.txt.
  EXPECT_EQ(dos.DeviceWrites("PRN").size(), 4u);
  EXPECT_FALSE(dos.FileExists("C:\\DOCS\\PRN"));
  EXPECT_EQ(dos.DeviceOutput("COM2"), "");

  // Each write reaches the device as it is, at its virtual time.
  FileHandle h = MustOpen(dos, "LPT3", OpenMode::kReadWrite);
  std::size_t written = 0;
  WriteText(dos, h, "%!PS", written);
  dos.Delay(250);
  WriteText(dos, h, "\r\n", written);
  dos.Close(h);
  EXPECT_EQ(dos.DeviceWrites("LPT3"), (std::vector<std::string>{"%!PS", "\r\n"}));
  EXPECT_EQ(dos.DeviceWriteTimes("LPT3"), (std::vector<int64_t>{0, 250}));

  // Standard input: what is left of it when it is opened.
  h = MustOpen(dos, "", OpenMode::kRead);
  int64_t size = 0;
  dos.FileSize(h, size);
  // All 11 bytes are still there: the reads made above through console handles opened with kCreate
  // took nothing from standard input.
  EXPECT_EQ(size, 11);
  EXPECT_EQ(ReadText(dos, h, 5), "stdin");
  dos.Seek(h, 0);
  EXPECT_EQ(ReadText(dos, h, 100), "stdin bytes");
  dos.Close(h);
  h = MustOpen(dos, "con", OpenMode::kRead);
  // The handle before this one read everything, so a new open finds nothing left. Seeking back to
  // 0 helped only within that handle.
  EXPECT_EQ(ReadText(dos, h, 100), "");
  dos.Close(h);
  // Devices are found by the directory search too.
  EXPECT_EQ(Names(dos.FindFiles("C:\\DOCS\\NUL", attr::kAll)), (std::vector<std::string>{"NUL"}));
}

TEST(SimulatedDosConsole, TranscriptAndScreen) {
  SimulatedDos dos;
  dos.ConsoleWrite("C:\\A.TXT (ASCII) ... VPage: 1");
  dos.ConsoleCarriageReturn();
  dos.ConsoleWrite("C:\\A.TXT (ASCII) ... VPage: 2");
  dos.ConsoleClearToEndOfLine();
  dos.ConsoleNewLine();
  dos.ConsoleWrite("Reload 1 sheet and hit a key  ");
  // The bell draws nothing. Each backspace steps onto the second trailing blank, so "/" and then
  // "-" are drawn in the same cell and the line ends in a single blank and "-".
  dos.ConsoleBell();
  dos.ConsoleBackspace();
  dos.ConsoleWrite("/");
  dos.ConsoleBackspace();
  dos.ConsoleWrite("-");
  dos.ConsoleNewLine();
  dos.ConsoleWrite("long line");
  dos.ConsoleCarriageReturn();
  dos.ConsoleWrite("short");
  // Without this the rest of the longer text would stay on the screen and the line would read
  // "shortline".
  dos.ConsoleClearToEndOfLine();
  // The transcript keeps what the screen has lost: 29 characters of the first message, the
  // carriage return, and the first 3 characters of the message drawn over it.
  EXPECT_EQ(dos.Transcript().substr(0, 33), "C:\\A.TXT (ASCII) ... VPage: 1\rC:\\");
  EXPECT_EQ(dos.ScreenLines(),
            (std::vector<std::string>{"C:\\A.TXT (ASCII) ... VPage: 2",
                                      "Reload 1 sheet and hit a key -", "short"}));
  EXPECT_EQ(dos.ConsoleWidth(), 80);

  dos.QueueInputLine("A.TXT  ");
  dos.ConsoleNewLine();
  dos.ConsoleWrite("VELM> ");
  // The typed line is echoed after the prompt and its trailing blanks are kept. With no line left
  // the next call throws instead of waiting for ever.
  EXPECT_EQ(dos.ConsoleReadLine(), "A.TXT  ");
  EXPECT_EQ(dos.ScreenLines().back(), "VELM> A.TXT  ");
  EXPECT_THROW(dos.ConsoleReadLine(), SimulationStalled);
}

TEST(SimulatedDosConsole, KeyQueueWithExtendedAndTimedKeys) {
  SimulatedDos dos;
  EXPECT_FALSE(dos.KeyPressed());
  dos.QueueKeys("a");
  // An extended key takes two reads, first 0 and then its code, and KeyPressed stays true between
  // them.
  dos.QueueExtendedKey(59);  // F1
  dos.QueueKeyAt(5000, 'R');
  EXPECT_TRUE(dos.KeyPressed());
  EXPECT_EQ(dos.ReadKey(), 'a');
  EXPECT_EQ(dos.ReadKey(), 0);
  EXPECT_TRUE(dos.KeyPressed());
  EXPECT_EQ(dos.ReadKey(), 59);
  EXPECT_FALSE(dos.KeyPressed());  // 'R' is not due yet
  // 'R' is due at 5000 ms: at 4999 it is not there yet, and one more millisecond delivers it.
  dos.Delay(4999);
  EXPECT_FALSE(dos.KeyPressed());
  dos.Delay(1);
  EXPECT_TRUE(dos.KeyPressed());
  EXPECT_EQ(dos.ReadKey(), 'R');
  EXPECT_THROW(dos.ReadKey(), SimulationStalled);

  // Reading a key that is due later waits for it.
  dos.QueueKeyAt(dos.NowMs() + 2000, 'x');
  EXPECT_EQ(dos.ReadKey(), 'x');
  // The clock stood at 5000 and the key was due 2000 ms later; ReadKey moved the clock itself,
  // with no Delay.
  EXPECT_EQ(dos.NowMs(), 7000);

  // Polling for a key that never comes ends instead of hanging.
  EXPECT_THROW(
      {
        for (;;) {
          if (dos.KeyPressed()) break;
          dos.Delay(250);
        }
      },
      SimulationStalled);
  // Nor when a key is due later but the loop never lets the clock run.
  SimulatedDos other;
  other.QueueKeyAt(1000, 'a');
  EXPECT_THROW(
      {
        for (;;) {
          if (other.KeyPressed()) break;
        }
      },
      SimulationStalled);
}

TEST(SimulatedDosClock, ClockSoundsAndDelays) {
  SimulatedDos dos;
  DateTime start = dos.CurrentDateTime();
  EXPECT_EQ(start.year, 1994);
  EXPECT_EQ(start.month, 3);
  EXPECT_EQ(start.hour, 9);
  // Setting the date leaves the virtual milliseconds alone, so the sounds below are still timed
  // from 0. The two delays add 1300 ms, which carries 23:59:59 over into second 0 of the year
  // 2000.
  dos.SetClock(DateTime{1999, 12, 31, 23, 59, 59});
  dos.Sound(660);
  dos.Delay(300);
  dos.NoSound();
  dos.Delay(1000);
  DateTime now = dos.CurrentDateTime();
  EXPECT_EQ(now.year, 2000);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.second, 0);
  ASSERT_EQ(dos.Sounds().size(), 2u);
  EXPECT_EQ(dos.Sounds()[0].frequency, 660);
  // NoSound is recorded as a sound of frequency 0, so the length of a tone is the distance between
  // two entries, here 300 ms.
  EXPECT_EQ(dos.Sounds()[1].atMs, 300);
  EXPECT_EQ(dos.Sounds()[1].frequency, 0);
  EXPECT_EQ(dos.Delays(), (std::vector<int>{300, 1000}));
}

TEST(SimulatedDosProcess, DefaultsAndSettings) {
  SimulatedDos dos;
  EXPECT_EQ(dos.GetDosVersion().major, 5);
  EXPECT_EQ(dos.TextCapacity(), 255u);
  EXPECT_EQ(dos.OwnExecutableName(), "VELM.EXE");
  // None stored: the program keeps its built-in block.
  EXPECT_TRUE(dos.StoredConfigBlock().empty());
  std::vector<uint8_t> block(BuiltInConfigBlock(), BuiltInConfigBlock() + kConfigBlockSize);
  // Changes one byte so that the block differs from the built-in one; otherwise getting the
  // built-in block back would pass unnoticed.
  block[30] ^= 0xFF;
  dos.SetStoredConfigBlock(block);
  EXPECT_EQ(dos.StoredConfigBlock(), block);
  dos.SetEnvironment({"PATH=C:\\DOS", "VELM=/N:4"});
  dos.SetCommandTail(" A.TXT");
  EXPECT_EQ(dos.EnvironmentStrings().size(), 2u);
  EXPECT_EQ(dos.CommandTail(), " A.TXT");

  // Two machines share nothing.
  SimulatedDos other;
  other.AddFile("A.TXT", "a");
  EXPECT_FALSE(dos.FileExists("A.TXT"));
  EXPECT_TRUE(other.EnvironmentStrings().empty());
}

// A handler that answers from a script and records what it saw.
struct ScriptedHandler {
  // Used up from the front, one for each call. There must be at least as many answers as faults,
  // since front() on an empty vector is undefined.
  std::vector<CriticalAnswer> answers;
  std::vector<CriticalErrorInfo> seen;
  std::vector<ExtendedError> extended;
  SimulatedDos* dos = nullptr;
  CriticalAnswer operator()(const CriticalErrorInfo& info) {
    seen.push_back(info);
    // Asked while the error is still being handled, so a test can check what a handler would learn
    // at that moment. "dos" must be set before the first fault.
    extended.push_back(dos->GetExtendedError());
    CriticalAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

TEST(SimulatedDosFaults, DeviceFaultsRetryIgnoreFail) {
  SimulatedDos dos;
  auto handler = std::make_shared<ScriptedHandler>();
  handler->dos = &dos;
  // The callback holds the shared pointer, so it and the test work on the same lists: the test can
  // refill the answers and read what was seen between faults.
  dos.SetCriticalErrorHandler([handler](const CriticalErrorInfo& i) { return (*handler)(i); });
  FileHandle h = MustOpen(dos, "LPT1", OpenMode::kCreate);
  std::size_t written = 0;

  // The arguments after the name are the number of faults and the error code. Two retries use up
  // both faults, so the third attempt writes "one". The fault is set on PRN and met through a
  // handle opened as LPT1.
  dos.FailDeviceWrites("PRN", 2, 2);
  handler->answers = {CriticalAnswer::kRetry, CriticalAnswer::kRetry};
  EXPECT_EQ(WriteText(dos, h, "one", written), 0);
  EXPECT_EQ(written, 3u);
  ASSERT_EQ(handler->seen.size(), 2u);
  EXPECT_EQ(handler->seen[0].code, 2);
  EXPECT_TRUE(handler->seen[0].characterDevice);
  // The device name is a field of eight characters padded with blanks, so it is compared by
  // length.
  EXPECT_EQ(std::string(handler->seen[0].deviceName, 8), "LPT1    ");

  dos.FailDeviceWrites("PRN", 1, 9);
  handler->answers = {CriticalAnswer::kIgnore};
  EXPECT_EQ(WriteText(dos, h, "two", written), 0);
  EXPECT_EQ(written, 3u);  // dropped, but reported as done

  dos.FailDeviceWrites("PRN", 1, 9);
  handler->answers = {CriticalAnswer::kFail};
  EXPECT_EQ(WriteText(dos, h, "three", written), dos_error::kFailOnCriticalError);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(handler->seen.back().code, 9);

  // A handler that ends the run leaves the machine usable.
  dos.FailDeviceWrites("PRN", 1, 2);
  dos.SetCriticalErrorHandler([](const CriticalErrorInfo&) -> CriticalAnswer { throw 42; });
  EXPECT_THROW(WriteText(dos, h, "four", written), int);
  EXPECT_EQ(WriteText(dos, h, "five", written), 0);
  // "two" was ignored, "three" failed and "four" was cut off by the exception, which also used up
  // its fault; that is why "five" goes through.
  EXPECT_EQ(dos.DeviceWrites("PRN"), (std::vector<std::string>{"one", "five"}));
  // Two faults for "one" and one each for "two", "three" and "four". The last has no answer
  // because its handler threw.
  ASSERT_EQ(dos.CriticalErrors().size(), 5u);
  EXPECT_FALSE(dos.CriticalErrors()[4].answered);
  EXPECT_EQ(dos.CriticalErrors()[2].answer, CriticalAnswer::kIgnore);
  dos.Close(h);
}

TEST(SimulatedDosFaults, FileAndDriveFaults) {
  SimulatedDos dos;
  dos.AddFile("C:\\NET\\SHARED.TXT", "shared");
  auto handler = std::make_shared<ScriptedHandler>();
  handler->dos = &dos;
  dos.SetCriticalErrorHandler([handler](const CriticalErrorInfo& i) { return (*handler)(i); });
  FileHandle h = kNoHandle;

  // The relative name in lower case means the same file as the full path used to open it. The
  // retry meets the second fault, and kFail then returns the fault's own code, where a failed
  // device write gives kFailOnCriticalError.
  dos.FailFileAccess("net\\shared.txt", 2, dos_error::kLockViolation, 10);
  handler->answers = {CriticalAnswer::kRetry, CriticalAnswer::kFail};
  EXPECT_EQ(dos.Open("C:\\NET\\SHARED.TXT", OpenMode::kRead, h), dos_error::kLockViolation);
  ASSERT_EQ(handler->seen.size(), 2u);
  // Drives are counted from A as 0, so 2 is C.
  EXPECT_EQ(handler->seen[0].drive, 2);
  EXPECT_FALSE(handler->seen[0].characterDevice);
  EXPECT_EQ(handler->extended[0].code, dos_error::kLockViolation);
  EXPECT_EQ(handler->extended[0].errorClass, 10);

  h = MustOpen(dos, "C:\\NET\\SHARED.TXT", OpenMode::kRead);  // faults used up
  dos.FailFileAccess("C:\\NET\\SHARED.TXT", 1, dos_error::kSharingViolation, 2);
  handler->answers = {CriticalAnswer::kIgnore};
  // To the caller an ignored read looks like the end of the file: code 0 and no bytes. The
  // position has not moved, so the next read delivers the whole text.
  EXPECT_EQ(ReadText(dos, h, 100), "");  // ignored: nothing delivered
  EXPECT_EQ(ReadText(dos, h, 100), "shared");
  dos.Close(h);

  dos.FailDrive('C', 1, 0);
  handler->answers = {CriticalAnswer::kFail};
  // Only a failure is asked for, not a particular code. The file must not have been created
  // either.
  EXPECT_NE(dos.Open("OUT.PS", OpenMode::kCreate, h), 0);
  EXPECT_EQ(handler->seen.back().code, 0);
  EXPECT_FALSE(dos.FileExists("OUT.PS"));

  // Without a handler a fault just fails.
  dos.SetCriticalErrorHandler(nullptr);
  dos.FailFileAccess("C:\\NET\\SHARED.TXT", 1, dos_error::kSharingViolation, 2);
  EXPECT_EQ(dos.Open("C:\\NET\\SHARED.TXT", OpenMode::kRead, h), dos_error::kSharingViolation);
  EXPECT_EQ(dos.GetExtendedError().code, dos_error::kSharingViolation);
}

TEST(SimulatedDosScreen, TopRowPerVideoMode) {
  SimulatedDos dos;
  // Each video mode has its own top row. This text belongs to the starting mode and must survive
  // what is written in mode 7.
  dos.SetTopRow("colour text", 0x1E);
  dos.SetVideoMode(7);
  dos.SetTopRow("mono text");
  ScreenCell cells[kScreenColumns];
  dos.ReadTopRow(cells);
  EXPECT_EQ(cells[0].character, 'm');
  EXPECT_EQ(cells[0].attribute, 0x07);
  for (auto& c : cells) c = ScreenCell{'!', 0xCF};
  dos.WriteTopRow(cells);
  EXPECT_EQ(dos.TopRowText(), std::string(80, '!'));
  dos.SetVideoMode(3);
  // The 11 characters of the text are filled up with 69 blanks to the 80 columns.
  EXPECT_EQ(dos.TopRowText(), "colour text" + std::string(69, ' '));
  dos.TopRowCells(cells);
  EXPECT_EQ(cells[0].attribute, 0x1E);
  // Only WriteTopRow is recorded; the two rows put there with SetTopRow do not count as writes.
  EXPECT_EQ(dos.TopRowWrites(), (std::vector<std::string>{std::string(80, '!')}));
}

}  // namespace
}  // namespace velm
