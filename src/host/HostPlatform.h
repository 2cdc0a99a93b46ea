// The platform's services on a POSIX host (Linux first): files and devices
// through file descriptors, the console on standard error, keys from the
// controlling terminal, the command tail rebuilt from argv. Each service's
// implementation is a file of its own, named for the service.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/HostAtomicOutput.h"
#include "host/HostBidi.h"
#include "host/HostCommandLine.h"
#include "host/HostPdfOutput.h"
#include "host/HostSignals.h"
#include "host/HostSpooler.h"
#include "host/HostSystemFonts.h"
#include "host/HostTerminal.h"
#include "platform/Platform.h"

namespace velm {

namespace host {

// The name in upper case without one trailing ':', as DOS compares device
// names.
std::string DosDeviceForm(std::string_view name);

// Waits until a descriptor left non-blocking by whoever passed it to us (a
// pipe of a parent process) is ready, instead of failing.
bool WaitUntilReady(int fd, short events);

// Writes all bytes, waiting on a non-blocking descriptor; false with errno
// set (ENOSPC for a write that takes nothing).
bool WriteAll(int fd, const uint8_t* data, std::size_t count);

// '*' and '?' matching one name; a pattern ending in ".*" also matches a
// name without a dot, as "*.*" does on DOS.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Absolute path with "." and ".." resolved lexically (symbolic links kept).
// Relative paths are taken from `currentDirectory`.
std::string NormalisePath(std::string_view path, std::string_view currentDirectory);
// The process's current directory; empty when it cannot be told.
std::string CurrentDirectory();
// The path with every symbolic link resolved (realpath), empty when it
// names nothing.
std::string RealPath(const std::string& path);

// A host time in local time, packed as DOS packs it; years before 1980 or
// after 2107 are clamped to the nearest representable moment.
uint32_t PackHostTime(time_t seconds);

// SOURCE_DATE_EPOCH (seconds since 1970), when it is set to such a number.
bool SourceDateEpoch(time_t& seconds);

// A file's modification time as its directory entry reports it: packed as
// PackHostTime does, except that with SOURCE_DATE_EPOCH set a later time is
// clamped to that moment (in UTC, as the current date then is), as the
// reproducible-builds convention asks.
uint32_t PackEntryTime(time_t modified);

// A modification time as the headers show it: local time to the second,
// any year (SOURCE_DATE_EPOCH clamps it as PackEntryTime does).
DateTime EntryDateTime(time_t modified);

// The directory entry of a file: its attributes, its packed and its exact
// modification time.
DirEntry EntryOf(std::string name, const struct stat& st);

// DOS attributes of a host file mode: read-only when the owner may not
// write, directory for a directory.
uint8_t AttributesOfMode(unsigned mode);

}  // namespace host

class HostPlatform : public Platform {
 public:
  // `lookup` tells the switches by name (the switch table's
  // DescribeSwitch): whose value is the rest of their argument, and which
  // long options there are.
  HostPlatform(int argc, char** argv, const uint8_t* builtInBlock, SwitchLookup lookup,
               ShortOptionLookup shortOptions = nullptr);
  ~HostPlatform() override;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // --- ProcessEnvironment (HostPlatformEnvironment.cpp) ----------------
  DosVersion GetDosVersion() override;
  std::vector<std::string> EnvironmentStrings() override;
  std::string CommandTail() override;
  CommandRequest CommandLineRequest() override;
  std::string CommandLineRefusal() override;
  bool QuietRequested() override;
  bool StandardInputByDefault() override;
  std::string StandardInputName() override { return commandLine_.title; }
  std::string ShortUsage() override;
  std::string_view MessageTag() override { return "velm: "; }
  std::string_view BannerNotice() override {
    return "Text, PostScript and PDF files printed n-up, on any printer or to a file.";
  }
  bool ExplainsErrors() override;
  std::size_t TextCapacity() override;
  std::size_t FileNameCapacity() override;
  bool HasHostSwitches() override { return true; }
  std::size_t MessageCapacity() override;
  int PageTableCapacity() override;
  std::string SystemPaperName() override;  // HostSystemPaper.cpp
  int TextCodePage() override;
  std::string TextCodePageError() override;
  bool ReadsEverydayText() override { return true; }
  int ForcedTextEncoding() override;

  // --- SettingsStore (HostPlatformSettings.cpp) -----------------------
  std::vector<uint8_t> StoredConfigBlock() override;
  std::string OwnExecutableName() override;
  bool OwnExecutableIsPackaged() override;
  std::string UserConfigPath() override;
  bool ReadUserConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) override;
  PlatformError WriteUserConfigBlock(const uint8_t* data, std::size_t size) override;
  std::string SystemConfigPath() override;
  bool ReadSystemConfigBlock(std::size_t limit, std::vector<uint8_t>& bytes) override;
  PlatformError WriteSystemConfigBlock(const uint8_t* data, std::size_t size) override;

  // --- FileSystem (HostPlatformFiles.cpp, HostPlatformDirectories.cpp) -
  void SetCriticalErrorHandler(CriticalErrorHandlerFn handler) override;
  ExtendedError GetExtendedError() override;
  PlatformError Open(std::string_view name, OpenMode mode, FileHandle& handle) override;
  PlatformError Close(FileHandle handle) override;
  PlatformError CloseUnfinished(FileHandle handle) override;
  void SetSpoolProgress(SpoolProgressFn progress) override;
  bool IsOutputFile(std::string_view output, std::string_view input) override;
  PlatformError Read(FileHandle handle, uint8_t* buffer, std::size_t count,
                     std::size_t& delivered) override;
  PlatformError Write(FileHandle handle, const uint8_t* data, std::size_t count,
                      std::size_t& written) override;
  PlatformError Seek(FileHandle handle, int64_t offset) override;
  PlatformError FileSize(FileHandle handle, int64_t& size) override;
  bool IsCharacterDevice(FileHandle handle) override;
  PlatformError GetFileTime(FileHandle handle, uint32_t& packed) override;
  PlatformError SetFileTime(FileHandle handle, uint32_t packed) override;
  PlatformError GetAttributes(std::string_view name, uint8_t& attributes) override;
  PlatformError SetAttributes(std::string_view name, uint8_t attributes) override;
  std::string SystemPathOf(FileHandle handle) override;  // HostPlatformConverters.cpp
  bool ReadSystemFont(std::string_view family, std::string_view style,
                      std::string_view postScriptName,
                      std::string& program) override;  // HostPlatformFonts.cpp
  bool ExpandPath(std::string_view spec, std::string& fullPath) override;
  char PathSeparator() override;
  std::vector<DirEntry> FindFiles(std::string_view pathPattern, uint8_t attributeMask) override;
  std::string PeekRegularFile(std::string_view name, std::size_t count) override;
  std::string PeekStandardInput(std::size_t count) override;
  PlatformError UnmatchedFileSpec(std::string_view spec, std::string_view fullPath) override;

  // --- OutputDestination (HostPlatformOutput.cpp) ---------------------
  // PRN (and LPT1) without /dev/lp0, and PRN:queue, are the print spooler;
  // a name ending in ".pdf" is a PDF written through Ghostscript.
  PlatformError OpenOutput(std::string_view name, const OutputRequest& request,
                           FileHandle& handle) override;
  bool WantsPdf(std::string_view name) override;
  // A spooler output when the spooler is lp (CUPS), whose filters convert
  // PDF for every printer.
  bool SpoolerTakesPdf(std::string_view name) override;
  OutputKind OutputKindOf(FileHandle handle) override;
  // Only a printer port (a character device velm writes to itself).
  bool FramesDocumentsWithEndOfJob(FileHandle handle) override;
  PlatformError EndPrintJob(FileHandle handle) override;
  PlatformError BeginPrintJob(FileHandle handle, std::string_view title) override;
  std::string OutputDelivered() override;

  // --- DocumentConverter (HostPlatformConverters.cpp) -----------------
  PdfConversion ConvertPdfToPostScript(FileHandle pdf) override;
  PdfConversion ConvertPostScriptToPdf(FileHandle ps) override;
  PdfConversion ConvertToUtf8(FileHandle text, UnicodeForm form) override;  // HostUnicodeText.cpp
  bool SystemGlyph(char32_t c, GlyphPath& path) override { return fonts_.SystemGlyph(c, path); }
  bool RightToLeftVisualOrder(const char32_t* logical, int n, char32_t* visual) override {
    return host::RightToLeftVisualOrder(logical, n, visual);
  }

  // --- Clock (HostPlatformClock.cpp) ----------------------------------
  DateTime CurrentDateTime() override;

  // --- Console (HostPlatformConsole.cpp) ------------------------------
  void ConsoleWrite(std::string_view text) override;
  void ConsoleNewLine() override;
  void ConsoleCarriageReturn() override;
  void ConsoleClearToEndOfLine() override;
  void ConsoleBackspace() override;
  void ConsoleBell() override;
  std::string ConsoleReadLine() override;
  bool KeyPressed() override;
  int ReadKey() override;
  void Delay(int milliseconds) override;
  void Sound(int frequency) override;
  void NoSound() override;
  int ConsoleWidth() override;
  void ReadTopRow(ScreenCell (&cells)[kScreenColumns]) override;
  void WriteTopRow(const ScreenCell (&cells)[kScreenColumns]) override;
  bool ConsoleIsTerminal() override;
  bool KeepsFileNamesVisible() override { return true; }
  bool ConsoleUpdateDue() override;
  void BeginKeyWait() override;
  void EndKeyWait() override;

 protected:
  // Where the host finds its devices, for a subclass that puts them
  // elsewhere (the tests' own pseudo-terminals, logs and copies); the
  // product keeps what the constructor found.
  // Treats this path as the running executable (the clone opens a copy).
  void UseOwnExecutable(std::string path);
  // Reads keys and lines from this terminal instead of /dev/tty; an empty
  // path means there is no terminal.
  void UseTerminal(std::string path);
  // Writes console text to this descriptor instead of standard error.
  void UseConsole(int fd);
  // Treats this host path as a printer port (critical errors on write).
  void AddPrinterPath(std::string path);

 private:
  host::HostSystemFonts fonts_;
  struct OpenFile {
    bool inUse = false;
    int fd = -1;
    bool characterDevice = false;
    bool printer = false;
    char deviceName[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // The modification time at open, exactly and packed, so that setting
    // the packed value back restores the exact time.
    timespec openTime{};
    uint32_t openPacked = 0;
    bool timePending = false;
    timespec pendingTime{};
    // A regular input's size, read at open; -1 when it is asked each time.
    int64_t knownSize = -1;
    // Print jobs through the spooler (fd unused).
    std::unique_ptr<host::SpoolerOutput> spooler;
    // A PDF written by Ghostscript (fd unused) into the replacement's file.
    std::unique_ptr<host::PdfWriter> pdf;
    // A private copy of the running executable, renamed over it at close.
    bool clone = false;
    std::string clonePath;
    std::string targetPath;
    host::PathRemovedOnSignal cloneOnSignal;
    // The program's output: where it went, in words, once it is closed.
    std::string delivery;
    // A disk file written for a run: renamed over its destination at close.
    // The descriptor `fd` then belongs to it.
    host::AtomicReplacement replacement;
  };

  // Raw mode for one key operation, unless a wait keeps it raw already.
  class RawForKey {
   public:
    explicit RawForKey(HostPlatform& platform);
    ~RawForKey();
    RawForKey(const RawForKey&) = delete;
    RawForKey& operator=(const RawForKey&) = delete;

   private:
    HostPlatform& platform_;
    bool entered_ = false;
  };

  OpenFile* Find(FileHandle handle);
  FileHandle AddOpenFile(OpenFile file);
  PlatformError OpenStandardInput(FileHandle& handle);
  PlatformError OpenStandardOutput(FileHandle& handle);
  PlatformError OpenPath(const std::string& path, OpenMode mode, bool dosDevice,
                         std::string_view dosName, FileHandle& handle);
  PlatformError OpenClone(const std::string& target, FileHandle& handle);
  PlatformError OpenSpooler(std::string queue, const OutputRequest& request, FileHandle& handle);
  PlatformError OpenPdf(const std::string& path, const OutputRequest& request, FileHandle& handle);
  // Runs a converter on the open file `inputFd`: its standard input the
  // file, its standard output a new anonymous file, which is opened for
  // reading. It is given a time limit that grows with `inputSize`.
  PdfConversion ConvertInput(int inputFd, int64_t inputSize, const std::string& name,
                             const std::vector<std::string>& args, const std::string& what,
                             const std::string& missing);
  PlatformError SpoolerError(PlatformError failure);
  // Makes the open input `fd` one that can be sized and read twice: a
  // regular file with a size is read where it is, anything else is copied
  // to a temporary file. `borrowed`: the descriptor is not ours to keep or
  // close (standard input).
  // `known`: the descriptor's status, when it was just read.
  PlatformError KeepReadable(int fd, bool borrowed, OpenFile& file,
                             const struct stat* known = nullptr);
  // The file a name opens (as Open takes it in the mode); false for a
  // device, a closed standard stream or a name that cannot be reached.
  bool StatNamed(std::string_view name, OpenMode mode, struct stat& st);
  PlatformError CloseClone(OpenFile& file);
  // Closes a file of the program's own (not a clone, not the spooler).
  PlatformError CloseWritten(OpenFile& file);
  bool IsOwnExecutable(const std::string& path);
  bool IsPrinterPath(const std::string& path);
  PlatformError ErrorForPath(int err, const std::string& path);
  void RecordOpenTime(OpenFile& file, const struct stat* known = nullptr);
  // Keeps what IsOutputFile compares of a file found by name.
  void RememberStatus(std::string name, const struct stat& st);

  void WriteConsoleBytes(std::string_view text);
  // The console line is kept as a model and shown in its latest state: on
  // a terminal at most every few milliseconds and before every wait, in a
  // log or pipe only when the line is ended or a wait begins, so that a
  // progress line rewritten thousands of times leaves one line behind.
  void PutConsoleText(std::string_view text);
  void ShowConsoleLine(bool lineEnd);
  void ShowConsoleLineSoon(int64_t nowMs);
  // Before a wait or a read the operator must see the line as it stands.
  void FlushConsole();
  // After the terminal's own echo ended the line (a line read).
  void ForgetConsoleLine();
  int QueryConsoleWidth();
  bool TerminalAvailable();
  bool TerminalByteReady(int timeoutMs);
  int ReadTerminalByte();
  int DecodeEscape();
  int SignalForKey(int key);
  // Puts the terminal back as it was before raw mode; safe in a signal
  // handler, which calls it when a signal ends the process during a wait.
  void RestoreTerminal();
  static void RestoreTerminalOnSignal(void* platform);
  void SetInterruptNote(std::string_view text) override;
  // Around a stop (SIGTSTP): the user's mode while stopped, raw after.
  static void SuspendTerminalOnSignal(void* platform);
  static void ResumeTerminalOnSignal(void* platform);

  host::MappedCommandLine commandLine_;
  std::vector<uint8_t> configBlock_;
  std::string ownExecutable_;
  CriticalErrorHandlerFn criticalHandler_;
  std::vector<OpenFile> files_;
  std::string delivered_;  // where the last output closed went, in words
  SpoolProgressFn spoolProgress_;
  // Standard descriptors that were closed at start (now held on /dev/null).
  bool standardClosed_[3] = {false, false, false};
  // The first bytes of a piped standard input, read ahead to learn its
  // kind before the output is opened: the start of its copy when it is
  // opened.
  std::string standardInputAhead_;
  bool standardInputPeeked_ = false;
  std::vector<std::string> printerPaths_;
  // What is kept of a file's status between two looks at it: what the
  // check against the output compares and what a search reports.
  struct KeptStatus {
    dev_t device;
    ino_t inode;
    mode_t mode;
    timespec modified;
    static KeptStatus Of(const struct stat& st) {
      return {st.st_dev, st.st_ino, st.st_mode, st.st_mtim};
    }
    struct stat Status() const {
      struct stat st {};
      st.st_dev = device;
      st.st_ino = inode;
      st.st_mode = mode;
      st.st_mtim = modified;
      return st;
    }
  };
  // The files the last FindFiles reported, by full path, so that each
  // file's check against the output costs no call of the system.
  std::unordered_map<std::string, KeptStatus> statusByName_;
  // The inputs named exactly that the check before the run looked at (the
  // status a search needs), each until the search for it.
  std::unordered_map<std::string, KeptStatus> namedStatus_;
  std::string outputLookedAt_;
  bool outputStatus_ = false;
  struct stat outputStatusValue_ {};
  // The current directory, asked once: the program never changes it.
  std::string currentDirectory_;

  int consoleFd_ = 2;
  // The console line as the screen shows it. In a log (a file or a pipe)
  // the line is written once it is final: at its line end, or at a wait,
  // which ends the log line; rewriting it in place afterwards (a spinner)
  // adds nothing until a carriage return begins new text.
  struct ConsoleLine {
    std::string text;
    std::size_t cursor = 0;
    bool changed = false;    // on a terminal: not shown in this state yet
    bool logged = false;     // in a log: written, with its line end
    bool rewritten = false;  // in a log: new text since it was written
  };
  ConsoleLine console_;
  // The console line a critical-error prompt stands in for, and the top
  // row before the prompt, whose writing back shows that line again.
  ConsoleLine displacedLine_;
  bool promptShown_ = false;
  ScreenCell rowBeforePrompt_[kScreenColumns];
  int64_t consoleShownAtMs_ = 0;
  int64_t consoleWrittenAtMs_ = 0;  // the line last composed
  int consoleWidth_ = 0;
  int64_t consoleWidthAtMs_ = -1000000;
  bool consoleIsTerminal_ = false;
  // The console is the null device: what would be written there is not
  // even handed to the system (a run of many small files with its
  // messages sent away makes a call per file for nothing).
  bool consoleDiscarded_ = false;
  std::string terminalPath_ = "/dev/tty";
  bool terminalTried_ = false;
  int terminalFd_ = -1;
  host::RawTerminal raw_;
  int keyWaitDepth_ = 0;
  int pendingKey_ = -1;  // second code of an extended key, or a byte read ahead
  int terminalRestoreSlot_ = -1;
  // The line the signal handler writes (SetInterruptNote): a fixed buffer,
  // which the handler can read without allocating.
  char interruptNote_[1024] = {};
  volatile sig_atomic_t interruptNoteLength_ = 0;

  ScreenCell topRow_[kScreenColumns];
};

}  // namespace velm
