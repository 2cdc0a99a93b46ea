// The DOS services on a POSIX host (Linux first): files and devices through
// file descriptors, the console on standard error, keys from the controlling
// terminal, the command tail rebuilt from argv.
#pragma once

#include <termios.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace velm {

namespace host {

// The command tail rebuilt from argv[1..]: one word per argument, each
// preceded by a blank. A file argument holding '|' is left out and `error`
// names it (the first such argument); otherwise `error` is empty.
std::string RebuildCommandTail(int argc, char** argv, std::string& error);

// The DOS error code for an errno value. `writing` tells a failed write
// (EIO: write fault) from a failed read (EIO: read fault).
int DosErrorFromErrno(int err, bool writing = false);

// '*' and '?' matching one name; a pattern ending in ".*" also matches a
// name without a dot, as "*.*" does on DOS.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Absolute path with "." and ".." resolved lexically (symbolic links kept).
// Relative paths are taken from `currentDirectory`.
std::string NormalisePath(std::string_view path, std::string_view currentDirectory);

// A host time in local time, packed as DOS packs it; years before 1980 or
// after 2107 are clamped to the nearest representable moment.
uint32_t PackHostTime(time_t seconds);

// DOS attributes of a host file mode: read-only when the owner may not
// write, directory for a directory.
uint8_t AttributesOfMode(unsigned mode);

}  // namespace host

class HostPlatform : public Platform {
 public:
  HostPlatform(int argc, char** argv, const uint8_t* builtInBlock);
  ~HostPlatform() override;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // --- Test hooks -------------------------------------------------------
  // Treats this path as the running executable (the clone opens a copy).
  void SetOwnExecutablePathForTest(std::string path);
  // Reads keys and lines from this terminal instead of /dev/tty; an empty
  // path means there is no terminal.
  void SetTerminalPathForTest(std::string path);
  // Writes console text to this descriptor instead of standard error.
  void SetConsoleForTest(int fd);
  // Treats this host path as a printer port (critical errors on write).
  void AddPrinterPathForTest(std::string path);

  // --- Platform ---------------------------------------------------------
  DosVersion GetDosVersion() override;
  std::vector<std::string> EnvironmentStrings() override;
  std::string CommandTail() override;
  std::size_t TextCapacity() override;
  std::vector<uint8_t> StoredConfigBlock() override;
  std::string OwnExecutableName() override;
  // A file argument the command tail could not carry: the message, else
  // empty. The tail itself leaves that argument out.
  std::string CommandTailError() override;
  std::size_t FileNameCapacity() override;

  void SetCriticalErrorHandler(CriticalErrorHandlerFn handler) override;
  ExtendedError GetExtendedError() override;

  int Open(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int Close(FileHandle handle) override;
  int Read(FileHandle handle, uint8_t* buffer, std::size_t count,
           std::size_t& delivered) override;
  int Write(FileHandle handle, const uint8_t* data, std::size_t count,
            std::size_t& written) override;
  int Seek(FileHandle handle, int64_t offset) override;
  int FileSize(FileHandle handle, int64_t& size) override;
  bool IsCharacterDevice(FileHandle handle) override;
  int GetFileTime(FileHandle handle, uint32_t& packed) override;
  int SetFileTime(FileHandle handle, uint32_t packed) override;
  int GetAttributes(std::string_view name, uint8_t& attributes) override;
  int SetAttributes(std::string_view name, uint8_t attributes) override;

  bool ExpandPath(std::string_view spec, std::string& fullPath) override;
  char PathSeparator() override;
  std::vector<DirEntry> FindFiles(std::string_view pathPattern,
                                  uint8_t attributeMask) override;

  DateTime CurrentDateTime() override;
  int TextCodePage() override;
  std::string TextCodePageError() override;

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

 private:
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
    // A private copy of the running executable, renamed over it at close.
    bool clone = false;
    std::string clonePath;
    std::string targetPath;
  };

  // Raw mode on the terminal for the length of one key operation.
  class RawMode {
   public:
    explicit RawMode(HostPlatform& platform);
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;
    void Restore();

   private:
    HostPlatform& platform_;
    bool changed_ = false;
  };

  OpenFile* Find(FileHandle handle);
  FileHandle AddOpenFile(OpenFile file);
  int OpenStandardInput(FileHandle& handle);
  int OpenStandardOutput(FileHandle& handle);
  int OpenPath(const std::string& path, OpenMode mode, bool dosDevice,
               std::string_view dosName, FileHandle& handle);
  int OpenClone(const std::string& target, FileHandle& handle);
  int CloseClone(OpenFile& file);
  bool IsOwnExecutable(const std::string& path);
  bool IsPrinterPath(const std::string& path);
  int ErrorForPath(int err, const std::string& path);
  void RecordOpenTime(OpenFile& file);

  void WriteConsoleBytes(std::string_view text);
  // The console line is kept as a model and shown in its latest state: on
  // a terminal at most every few milliseconds and before every wait, in a
  // log or pipe only when the line is ended, so that a progress line
  // rewritten thousands of times leaves one line behind.
  void PutConsoleText(std::string_view text);
  void ShowConsoleLine(bool lineEnd);
  void ShowConsoleLineSoon();
  void FlushConsole();
  int QueryConsoleWidth();
  bool TerminalAvailable();
  bool TerminalByteReady(int timeoutMs);
  int ReadTerminalByte();
  int DecodeEscape();
  int SignalForKey(int key);

  std::string commandTail_;
  std::string commandTailError_;
  std::vector<uint8_t> configBlock_;
  std::string ownExecutable_;
  CriticalErrorHandlerFn criticalHandler_;
  std::vector<OpenFile> files_;
  std::vector<std::string> printerPaths_;

  int consoleFd_ = 2;
  std::string consoleLine_;
  std::size_t consoleCursor_ = 0;
  bool consoleLineChanged_ = false;
  int64_t consoleShownAtMs_ = 0;
  int consoleWidth_ = 0;
  int64_t consoleWidthAtMs_ = -1000000;
  bool consoleIsTerminal_ = false;
  std::string terminalPath_ = "/dev/tty";
  bool terminalTried_ = false;
  int terminalFd_ = -1;
  bool terminalRaw_ = false;
  termios terminalSaved_{};
  int pendingKey_ = -1;  // second code of an extended key, or a byte read ahead

  ScreenCell topRow_[kScreenColumns];
};

}  // namespace velm
