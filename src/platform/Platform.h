// The DOS and console services the program uses, behind one interface.
// Two implementations exist: the host (POSIX) platform used by the real
// binary, and the simulated DOS machine used by the tests. Nothing outside
// src/platform/ knows which one it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PlatformError.h"

namespace velm {

// The size of the stored settings block. The platform keeps the block
// (inside the executable or on the simulated machine); the switch table
// gives its bytes their meaning.
constexpr std::size_t kConfigBlockSize = 3871;

// DOS error codes the program distinguishes; any other code is reported by
// number.
namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kWriteFault = 29;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
constexpr int kFailOnCriticalError = 83;
constexpr int kDiskFull = 101;  // the run-time code of an incomplete write
constexpr int kGeneralFailure = 31;
// The program reading the output went away (a closed pipe). DOS has no
// pipes; a host reports this, and the run then ends quietly.
constexpr int kBrokenPipe = 109;
}  // namespace dos_error

// DOS file attribute bits.
namespace attr {
constexpr uint8_t kReadOnly = 0x01;
constexpr uint8_t kHidden = 0x02;
constexpr uint8_t kSystem = 0x04;
constexpr uint8_t kVolumeLabel = 0x08;
constexpr uint8_t kDirectory = 0x10;
constexpr uint8_t kArchive = 0x20;
constexpr uint8_t kAll = 0x3F;
}  // namespace attr

struct DosVersion {
  int major = 5;
  int minor = 0;
};

// A calendar moment; packed DOS form in DateTimeParts / PackDosDateTime.
struct DateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateTime&) const = default;
};

// Packed DOS date (high 16 bits) and time (low 16 bits).
uint32_t PackDosDateTime(const DateTime& dt);
DateTime UnpackDosDateTime(uint32_t packed);

struct DirEntry {
  DirEntry() = default;
  DirEntry(std::string entryName, uint8_t entryAttributes, uint32_t packed)
      : name(std::move(entryName)), attributes(entryAttributes), packedTime(packed) {}
  std::string name;  // name with extension, no directory
  uint8_t attributes = 0;
  uint32_t packedTime = 0;
  // The modification time to the second and in any year, where the
  // platform knows more than the packed form (the host).
  bool exactTime = false;
  DateTime modified;
};

// An entry's date and time: exact where known, else from the packed form.
inline DateTime EntryDateTime(const DirEntry& e) {
  return e.exactTime ? e.modified : UnpackDosDateTime(e.packedTime);
}

// A full path split into its parts: directory with drive and trailing
// separator, name without extension, extension with its dot.
struct PathParts {
  std::string directory;
  std::string name;
  std::string extension;
};

enum class OpenMode { kRead, kCreate, kReadWrite };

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
};

// What a command line may ask for instead of a run, in the host's own
// conventions (--help, --version); DOS knows none.
enum class CommandRequest { kNone, kHelp, kVersion };

// What the switch table says of a switch name as typed (any case, without
// its "/" and its value): the host's mapping of its arguments asks it, for
// the slash forms and for the long options made of the full names.
struct SwitchFacts {
  bool known = false;
  std::string_view fullName;  // the stored name, upper case ("NPAGES")
  bool takesValue = false;    // a number, a keyword or a text
  bool takesText = false;     // a file name or a text: the rest of the argument
  bool needsValue = false;    // a text that is refused without one
};
using SwitchLookup = SwitchFacts (*)(std::string_view typedName);

using FileHandle = int;
constexpr FileHandle kNoHandle = -1;

// What DOS hands the critical-error handler.
struct CriticalErrorInfo {
  int code = 0;   // DOS critical-error code 0..15 (or more)
  int drive = 0;  // 0 = A
  bool characterDevice = false;
  char deviceName[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
};

struct ExtendedError {
  int code = 0;
  int errorClass = 0;
};

enum class CriticalAnswer { kIgnore, kRetry, kFail };

using CriticalErrorHandlerFn = std::function<CriticalAnswer(const CriticalErrorInfo&)>;

// Told the bytes kept so far while an input is copied at its open.
using SpoolProgressFn = std::function<void(int64_t bytes)>;

// One cell of the text screen: character and attribute.
struct ScreenCell {
  uint8_t character = ' ';
  uint8_t attribute = 0x07;
};
constexpr int kScreenColumns = 80;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Process --------------------------------------------------------
  virtual DosVersion GetDosVersion() = 0;
  // The environment strings, each NAME=value, in their order.
  virtual std::vector<std::string> EnvironmentStrings() = 0;
  // The command tail as DOS passes it (on the host, rebuilt from argv).
  virtual std::string CommandTail() = 0;
  // Capacity of the command text, the switch text and the file-spec list.
  virtual std::size_t TextCapacity() = 0;
  // The configuration block the program starts with: on the host the block
  // in the executable's data, on the simulated machine whatever the test
  // stored. Exactly kConfigBlockSize bytes, or none: then the program keeps
  // the block built into it.
  virtual std::vector<uint8_t> StoredConfigBlock() = 0;
  // The name under which the program opens its own executable for /CLone:
  // "VELM.EXE" in the current directory on DOS.
  virtual std::string OwnExecutableName() = 0;
  // A request the command line makes instead of a run.
  virtual CommandRequest CommandLineRequest() { return CommandRequest::kNone; }
  // An argument refused before anything is read or printed (an unknown
  // option, a switch that needs a value and has none): the message, else
  // empty. DOS passes every word to the reader.
  virtual std::string CommandLineRefusal() { return {}; }
  // The command line asked for no banner, progress or summary (the host's
  // -q); errors and prompts stay.
  virtual bool QuietRequested() { return false; }
  // With no file spec the program reads standard input (the host, when it
  // is not a terminal); DOS ends the run without a word.
  virtual bool StandardInputByDefault() { return false; }
  // The one usage line shown when no file spec is given at a terminal;
  // empty on DOS, where such a run ends without a word.
  virtual std::string ShortUsage() { return {}; }
  // Messages say more than DOS's: an invalid value lists what is accepted,
  // and the usage lines follow only errors of the command line.
  virtual bool ExplainsErrors() { return false; }
  // A file spec without wildcards that names nothing, or a folder: the
  // system's reason, stated with the spec; no failure where such a spec is
  // skipped without a word (DOS).
  virtual PlatformError UnmatchedFileSpec(std::string_view spec, std::string_view fullPath) {
    (void)spec;
    (void)fullPath;
    return {};
  }
  // Where the last output closed went, in words ("PostScript written to
  // out.ps", "sent to the printer office as job office-42"); empty where the
  // platform does not say (DOS).
  virtual std::string OutputDelivered() { return {}; }
  // The user's own settings block, kept apart from the executable's where
  // the user may not rewrite the executable (the host: in the user's
  // configuration folder). Empty when the platform keeps none: on DOS the
  // executable holds the only block.
  virtual std::string UserConfigPath() { return {}; }
  // The stored user block as found (at most `limit` + 1 bytes, so that one
  // too long shows); false when there is none.
  virtual bool ReadUserConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
    (void)limit;
    bytes.clear();
    return false;
  }
  // Stores the block as the user's, whole or not at all; 0 or a DOS error
  // code.
  virtual int WriteUserConfigBlock(const uint8_t* data, std::size_t size) {
    (void)data;
    (void)size;
    return dos_error::kAccessDenied;
  }
  // The system's settings block, which every user's run reads after the
  // executable's and before the user's own (the host: /etc/velm/defaults).
  // Empty where there is none: on DOS the executable holds the only block.
  virtual std::string SystemConfigPath() { return {}; }
  virtual bool ReadSystemConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) {
    (void)limit;
    bytes.clear();
    return false;
  }
  virtual int WriteSystemConfigBlock(const uint8_t* data, std::size_t size) {
    (void)data;
    (void)size;
    return dos_error::kAccessDenied;
  }
  // The executable belongs to the package manager (the host: dpkg lists
  // it): /CLone does not rewrite it but stores the system's block.
  virtual bool OwnExecutableIsPackaged() { return false; }
  // Longest file name the program keeps for a file spec: 66 on DOS; the
  // host allows paths as long as the system does.
  virtual std::size_t FileNameCapacity() { return 66; }
  // Whether the switches of the host's own features (after the 36 stored
  // ones) are known: not on DOS.
  virtual bool HasHostSwitches() { return false; }
  // Longest message the fatal-error path shows: 80 characters on DOS; the
  // host shows a message with a long path whole.
  virtual std::size_t MessageCapacity() { return 80; }
  // Most pages the page table holds for one file: 1024 in the memory of
  // DOS; the host lets the table grow as far as the input goes.
  virtual int PageTableCapacity() { return 1024; }
  // The name of the paper the system prints on (as "a4" or "letter"), for
  // a run that names none; empty when the system names none (DOS: the
  // built-in Letter stays).
  virtual std::string SystemPaperName() { return {}; }

  // --- Critical errors ------------------------------------------------
  // Installed once at start-up; the platform calls it from inside a failing
  // file or device operation. The handler may throw to end the run.
  virtual void SetCriticalErrorHandler(CriticalErrorHandlerFn handler) = 0;
  virtual ExtendedError GetExtendedError() = 0;

  // --- Files and devices ----------------------------------------------
  // Each returns 0 on success or a DOS error code.
  // An empty name opens standard input (kRead) or standard output (kCreate).
  virtual int Open(std::string_view name, OpenMode mode, FileHandle& handle) = 0;
  virtual int Close(FileHandle handle) = 0;
  // Why the last failed Open or Read, or an operation on the program's
  // output (OpenOutput, Write, Close and the print jobs), failed, beyond
  // its DOS code; empty where the platform reports codes only, as DOS does.
  virtual PlatformError LastError() { return {}; }
  // The host copies inputs that cannot be positioned (pipes, devices) at
  // their open and reports how far it got; DOS reads them where they are.
  virtual void SetSpoolProgress(SpoolProgressFn) {}
  // True when the input (a name as Open takes it for reading; empty, "STDIN"
  // or "CON" for standard input) is the disk file that the output (a name as
  // Open takes it for creating; empty or "CON" for standard output) writes,
  // or the file an open output of the run is being written to. Devices are
  // never the same file.
  virtual bool IsOutputFile(std::string_view output, std::string_view input) = 0;
  // Closes a file when the run has failed. DOS just closes it; the host
  // drops a disk file that was being written to replace another, which
  // keeps its old content.
  virtual int CloseUnfinished(FileHandle handle) { return Close(handle); }
  virtual int Read(FileHandle handle, uint8_t* buffer, std::size_t count,
                   std::size_t& delivered) = 0;
  virtual int Write(FileHandle handle, const uint8_t* data, std::size_t count,
                    std::size_t& written) = 0;
  // Positions the file at the byte offset (from 0) from its beginning.
  virtual int Seek(FileHandle handle, int64_t offset) = 0;
  virtual int FileSize(FileHandle handle, int64_t& size) = 0;
  // True for a character device (printer port, NUL, console).
  virtual bool IsCharacterDevice(FileHandle handle) = 0;

  // --- The program's output -------------------------------------------
  // Opens the output as Open(name, kCreate) does; a host may also reach the
  // print spooler or a converter through the name.
  virtual int OpenOutput(std::string_view name, const OutputRequest& request, FileHandle& handle) {
    (void)request;
    return Open(name, OpenMode::kCreate, handle);
  }
  // Whether the output of that name is to be a PDF document. DOS knows no
  // PDF: its ".PDF" is a file name like any other.
  virtual bool WantsPdf(std::string_view name) {
    (void)name;
    return false;
  }
  virtual OutputKind OutputKindOf(FileHandle handle) {
    return IsCharacterDevice(handle) ? OutputKind::kDevice : OutputKind::kFile;
  }
  // On a spooler output: ends the print job written so far, which the
  // spooler then takes, and begins the next one. 0 or a DOS error code.
  virtual int EndPrintJob(FileHandle handle) {
    (void)handle;
    return 0;
  }
  virtual int BeginPrintJob(FileHandle handle, std::string_view title) {
    (void)handle;
    (void)title;
    return 0;
  }
  virtual int GetFileTime(FileHandle handle, uint32_t& packed) = 0;
  virtual int SetFileTime(FileHandle handle, uint32_t packed) = 0;
  virtual int GetAttributes(std::string_view name, uint8_t& attributes) = 0;
  virtual int SetAttributes(std::string_view name, uint8_t attributes) = 0;

  // Converts an open PDF document into PostScript for printing: a new file
  // of it, opened for reading. The DOS machine has no such converter; its
  // PDF files are text like any other.
  struct PdfConversion {
    // kRefused: the document's permissions forbid printing it.
    enum class Status { kUnsupported, kDone, kFailed, kRefused } status = Status::kUnsupported;
    FileHandle handle = kNoHandle;  // kDone: the PostScript
    std::string message;            // kFailed, kRefused: why, for the user
  };
  virtual PdfConversion ConvertPdfToPostScript(FileHandle /*pdf*/) { return {}; }
  // The other way, for a PDF output: PostScript input made a PDF document.
  virtual PdfConversion ConvertPostScriptToPdf(FileHandle /*ps*/) { return {}; }
  // A name under which a library can open the same file itself; empty
  // where there is none.
  virtual std::string SystemPathOf(FileHandle /*handle*/) { return {}; }

  // --- Names and directories ------------------------------------------
  // Expands a file spec to a full path (upper case on DOS; "." and ".."
  // resolved). False when it cannot be expanded.
  virtual bool ExpandPath(std::string_view spec, std::string& fullPath) = 0;
  virtual char PathSeparator() = 0;
  // Entries of the directory that match the pattern (the last component of
  // the path may hold * and ?), admitting the attributes of the mask, in the
  // order the search reports them.
  virtual std::vector<DirEntry> FindFiles(std::string_view pathPattern, uint8_t attributeMask) = 0;

  // --- Clock ----------------------------------------------------------
  virtual DateTime CurrentDateTime() = 0;

  // --- Text -----------------------------------------------------------
  // The single-byte code page that text which is not UTF-8 is read in, by
  // its number (437, 850, 1252, ...): on DOS the one DOS reports; on the
  // host the user's choice or the locale's.
  virtual int TextCodePage() = 0;
  // A code page setting that names no code page the program knows: the
  // message, else empty.
  virtual std::string TextCodePageError() { return {}; }
  // Text files are read as people write them today: UTF-8 with stray bytes,
  // man-page overstrike, colour escapes, carriage-return lines, binary files
  // passed over, page totals counted in advance, headers that keep the end
  // of a path. A DOS machine keeps the rules of its time.
  virtual bool ReadsEverydayText() { return false; }
  // VELM_CODEPAGE named an encoding: it applies to every text file, and no
  // file's bytes are looked at to choose one (0: none forced; 65001: UTF-8,
  // else the code page TextCodePage gives).
  virtual int ForcedTextEncoding() { return 0; }

  // --- Console --------------------------------------------------------
  virtual void ConsoleWrite(std::string_view text) = 0;
  virtual void ConsoleNewLine() = 0;         // carriage return and line feed
  virtual void ConsoleCarriageReturn() = 0;  // back to the start of the line
  virtual void ConsoleClearToEndOfLine() = 0;
  virtual void ConsoleBackspace() = 0;
  virtual void ConsoleBell() = 0;
  // Reads one line of input (without its line end).
  virtual std::string ConsoleReadLine() = 0;
  virtual bool KeyPressed() = 0;
  // An extended key delivers 0 first and its second code on the next call.
  virtual int ReadKey() = 0;
  virtual void Delay(int milliseconds) = 0;
  virtual void Sound(int frequency) = 0;
  virtual void NoSound() = 0;
  virtual int ConsoleWidth() = 0;
  // The 80 cells of the top screen row, from colour or monochrome memory by
  // the current video mode. Platforms without screen memory keep a copy.
  virtual void ReadTopRow(ScreenCell (&cells)[kScreenColumns]) = 0;
  virtual void WriteTopRow(const ScreenCell (&cells)[kScreenColumns]) = 0;
  // A progress line too long for the console keeps the file's own name
  // (the host); DOS cuts it on the left once no directory is left to drop.
  virtual bool KeepsFileNamesVisible() { return false; }
  // The console is a screen someone looks at. False on the host when the
  // console is a file or a pipe: then nothing pauses for a key that only
  // paces the reading (the help screen), and every prompt ends its line.
  virtual bool ConsoleIsTerminal() { return true; }
  // Whether a line written to the console now would be seen soon. The host
  // shows a changing line a few dozen times a second at most, so progress
  // that changes all the time need not even be composed in between.
  virtual bool ConsoleUpdateDue() { return true; }
  // Bracket a wait for the operator's keys (the reload prompt, the
  // critical-error prompt), so that the host keeps its terminal in raw mode
  // for the whole wait: keys typed between two polls are not echoed. Waits
  // may nest; use KeyWait, which ends the wait on every way out.
  virtual void BeginKeyWait() {}
  virtual void EndKeyWait() {}
};

// A wait for keys for the length of a scope.
class KeyWait {
 public:
  explicit KeyWait(Platform& platform) : platform_(platform) { platform_.BeginKeyWait(); }
  ~KeyWait() { platform_.EndKeyWait(); }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;

 private:
  Platform& platform_;
};

}  // namespace velm
