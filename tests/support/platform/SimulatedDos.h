// An in-memory DOS machine for the tests: drive C: with upper-case 8.3
// names, directories, attributes and packed time stamps; the devices PRN,
// NUL, CON, LPT1-3 (and AUX, COM1-4) with captured output; a console with a
// transcript and a scripted keyboard; a virtual clock; scriptable device
// faults that raise critical errors; the 80 cells of the top screen row.
//
// How it behaves where DOS leaves a choice:
// - Only drive C: exists; a path on another drive expands, but opening it
//   fails with path not found (3). Names are cut to 8.3 and upper-cased;
//   "/" separates like "\".
// - Devices are found by their name in any existing directory and with any
//   extension ("C:\DOCS\PRN", "prn.txt", "LPT1:"); a device in a missing
//   directory is path not found. The directory search reports a device as
//   one entry with no attributes and the current time.
// - Standard input ("" or "CON" opened for reading) behaves as a redirected
//   file: each open takes whatever input is left (so a second open finds it
//   consumed), can seek, and reports its size; it is not a character device.
// - Entries are reported in the order they were made; a subdirectory also
//   holds "." and "..". Creating an existing file empties it in place.
// - At close a written file gets the current time, unless the program set
//   a time through the handle. A write of no bytes sets the file's end at
//   the current position, as on DOS.
// - At most 15 files are open at a time (handles 5 to 19): then error 4.
// - A fault is used up by every attempt that meets it, whatever the answer.
//   Device write faults: Retry tries again, Ignore drops the write and
//   reports it complete, Fail returns 83. File and drive faults (open, read
//   and write of a file; a drive fault gives the extended error code + 19):
//   Retry tries again, Ignore lets the operation go on as if nothing
//   happened (a read delivers nothing, a write is dropped), Fail returns the
//   extended error. Without a handler a fault fails the operation. A handler
//   that throws leaves the machine as it was, the fault used up.
// - The set-up and inspection methods throw std::invalid_argument for a path
//   that cannot be a name on drive C: or for a device name where a file or
//   directory is wanted: such a test is wrong.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DosErrors.h"
#include "platform/Platform.h"

namespace velm {

namespace sim {
struct State;
}

class SimulatedDos : public Platform {
 public:
  // Drive C: with an empty root as the current directory, DOS 5.0, the clock
  // at Tuesday 1 March 1994 09:05:07, an 80-column colour console (video
  // mode 3), the built-in configuration block, empty environment, command
  // tail and standard input.
  SimulatedDos();
  ~SimulatedDos() override;

  // --- Set-up -----------------------------------------------------------
  void SetDosVersion(int major, int minor);
  void SetEnvironment(std::vector<std::string> strings);  // each "NAME=value"
  void SetCommandTail(std::string_view tail);             // as DOS passes it, e.g. " /N:4 A.TXT"
  void SetStoredConfigBlock(std::vector<uint8_t> block);  // padded or cut to kConfigBlockSize
  void SetClock(const DateTime& now);                     // also resets nothing else
  void SetStdin(std::string_view bytes);
  void SetConsoleWidth(int columns);
  // A console that is a file or a pipe, as the host reports one (the DOS
  // screen is always a terminal).
  void SetConsoleIsTerminal(bool terminal);
  void SetVideoMode(int mode);                 // 7: monochrome screen memory, otherwise colour
  void SetTextCapacity(std::size_t capacity);  // 255 by default
  void SetCodePage(int codePage);              // what DOS reports: 437 by default
  // Reads text as the host does (for fuzzing the host's text rules); off by
  // default, as DOS keeps the rules of its time.
  void SetEverydayText(bool on);

  // --- File system ------------------------------------------------------
  // Paths are DOS paths, any case ("C:\DOCS\A.TXT", "DOCS\A.TXT" relative to
  // the current directory). Names are stored in upper case, 8.3.
  // Both make missing directories of the path.
  void MakeDirectory(std::string_view path);
  void AddFile(std::string_view path, std::string_view content, uint8_t attributes = attr::kArchive,
               uint32_t packedTime = 0x1C610000u);
  // Up to 11 characters, in the root; searched only with the label bit.
  void AddVolumeLabel(std::string_view name);
  void SetCurrentDirectory(std::string_view path);  // "C:\DOCS"
  // A missing file reads as not existing, empty, 0.
  bool FileExists(std::string_view path) const;
  std::string FileContent(std::string_view path) const;
  uint8_t FileAttributes(std::string_view path) const;
  uint32_t FileTime(std::string_view path) const;
  // Makes creating or opening files for writing in the directory fail with
  // access denied (5).
  void SetDirectoryReadOnly(std::string_view path, bool readOnly);
  // The drive holds only this many more bytes; a write beyond them is
  // incomplete (disk full). Negative: unlimited (the default).
  void SetFreeSpace(int64_t bytes);
  int64_t FreeSpace() const;  // negative: unlimited
  bool DirectoryExists(std::string_view path) const;
  std::string CurrentDirectory() const;  // "C:\DOCS"
  // Handles the program holds open (to check that it closes its files).
  int OpenHandleCount() const;

  // --- Devices ----------------------------------------------------------
  // These take a device name (any case, with or without ":"); any other
  // name throws std::invalid_argument.
  // Everything written to a device: "PRN" and "LPT1" are the same printer,
  // so are "AUX" and "COM1"; "CON" as output (also the empty name) is the
  // program's standard output, kept apart from the console transcript.
  std::string DeviceOutput(std::string_view device) const;
  // Each write call the device received, in order (to check that a device
  // gets every write at once).
  std::vector<std::string> DeviceWrites(std::string_view device) const;
  // Virtual time (ms) at which each write reached the device.
  std::vector<int64_t> DeviceWriteTimes(std::string_view device) const;

  // --- Print spooler ------------------------------------------------------
  // Not a DOS thing: puts a print spooler behind the device, as a host
  // does behind PRN. Its output is then buffered into print jobs (the
  // program ends a job with EndPrintJob and at close), and the device still
  // shows all of them in DeviceOutput.
  void PutSpoolerBehind(std::string_view device);
  struct PrintJob {
    std::string title;
    std::string content;
    bool ended = false;
    // The transcript's length when the job began and when it was handed
    // over, to see what the console showed in between.
    std::size_t transcriptAtBegin = 0;
    std::size_t transcriptAtEnd = 0;
  };
  std::vector<PrintJob> PrintJobs(std::string_view device) const;

  // --- Faults -----------------------------------------------------------
  // The next `count` write attempts to the device raise a critical error
  // with the code (2: not ready, 9: out of paper); each Retry consumes one.
  void FailDeviceWrites(std::string_view device, int count, int criticalCode);
  // The next `count` operations on the file (open, read or write) meet a
  // sharing (32) or lock (33) violation with the error class, raising a
  // critical error on its drive with code 2 ("not ready" is what DOS
  // reports for these) and the extended error.
  void FailFileAccess(std::string_view path, int count, int extendedError, int errorClass);
  // The next `count` operations on any file of the drive raise a critical
  // error with the code (0: write protected, ...).
  void FailDrive(char drive, int count, int criticalCode);
  // Every call of the critical-error handler, with the answer it gave
  // (`answered` false when the handler threw, or when none was installed).
  struct CriticalErrorEvent {
    CriticalErrorInfo info;
    int64_t atMs = 0;
    bool answered = false;
    CriticalAnswer answer = CriticalAnswer::kFail;
  };
  const std::vector<CriticalErrorEvent>& CriticalErrors() const;

  // --- Console ----------------------------------------------------------
  // Keys available at once.
  void QueueKeys(std::string_view keys);
  void QueueKey(int code);
  void QueueExtendedKey(int secondCode);  // delivers 0, then the code
  // A key that becomes available when the virtual clock reaches the time;
  // ReadKey waits for it, moving the clock on.
  void QueueKeyAt(int64_t virtualMs, int code);
  // A line for ConsoleReadLine, which echoes it and a line end.
  void QueueInputLine(std::string_view line);
  // Everything written to the console: text as is, "\n" for a line end,
  // "\r" for a carriage return, "\b" for a backspace, "\a" for the bell,
  // "\x1b[K" for clearing to the end of the line.
  const std::string& Transcript() const;
  // The transcript as the screen shows it: one string per line, with
  // carriage returns, backspaces and clears applied and bells removed;
  // lines are not wrapped at the console width.
  std::vector<std::string> ScreenLines() const;
  // The top row of the screen in the memory of the current video mode
  // (monochrome and colour memory are kept apart); the text is all 80
  // characters.
  void SetTopRow(std::string_view text, uint8_t attribute = 0x07);
  std::string TopRowText() const;
  void TopRowCells(ScreenCell (&cells)[kScreenColumns]) const;
  // Every time the top row was written, its text.
  std::vector<std::string> TopRowWrites() const;
  // Waits for keys begun and not yet ended, and begun in all.
  int KeyWaitDepth() const;
  int KeyWaitsBegun() const;

  // --- Clock and sound --------------------------------------------------
  int64_t NowMs() const;  // virtual milliseconds since the machine started
  struct SoundEvent {
    int64_t atMs;
    int frequency;  // 0: silence
  };
  const std::vector<SoundEvent>& Sounds() const;
  const std::vector<int>& Delays() const;

  // --- ProcessEnvironment ----------------------------------------------
  DosVersion GetDosVersion() override;
  std::vector<std::string> EnvironmentStrings() override;
  std::string CommandTail() override;
  std::size_t TextCapacity() override;
  int TextCodePage() override;
  bool ReadsEverydayText() override;

  // --- SystemFonts -----------------------------------------------------
  // DOS has no font library: what the printer's font lacks stays the
  // substitute.
  bool SystemGlyph(char32_t, GlyphPath&) override { return false; }

  // --- SettingsStore ---------------------------------------------------
  std::vector<uint8_t> StoredConfigBlock() override;
  std::string OwnExecutableName() override;

  // --- FileSystem (SimulatedDosFiles.cpp) ------------------------------
  void SetCriticalErrorHandler(CriticalErrorHandlerFn handler) override;
  ExtendedError GetExtendedError() override;
  PlatformError Open(std::string_view name, OpenMode mode, FileHandle& handle) override;
  PlatformError Close(FileHandle handle) override;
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
  // Two names of one disk file have one canonical 8.3 path; devices and
  // the standard streams are never the output file.
  bool IsOutputFile(std::string_view output, std::string_view input) override;
  bool ExpandPath(std::string_view spec, std::string& fullPath) override;
  char PathSeparator() override;
  std::vector<DirEntry> FindFiles(std::string_view pathPattern, uint8_t attributeMask) override;

  // --- OutputDestination (SimulatedDosSpooler.cpp) ---------------------
  PlatformError OpenOutput(std::string_view name, const OutputRequest& request,
                           FileHandle& handle) override;
  OutputKind OutputKindOf(FileHandle handle) override;
  PlatformError EndPrintJob(FileHandle handle) override;
  PlatformError BeginPrintJob(FileHandle handle, std::string_view title) override;

  // --- Clock -----------------------------------------------------------
  DateTime CurrentDateTime() override;

  // --- Console (SimulatedDosConsole.cpp) -------------------------------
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
  void BeginKeyWait() override;
  void EndKeyWait() override;

 private:
  std::unique_ptr<sim::State> s_;
};

// Thrown when the program waits for a key or an input line that the test
// never scripted, so that a faulty test ends instead of hanging: ReadKey or
// ConsoleReadLine with nothing queued; KeyPressed polled with nothing queued
// after a virtual day without keys, or polled a million times while the
// clock stands still and the program does no input or output. The program
// must let it pass (no catch (...) that swallows it).
struct SimulationStalled {
  std::string what;
};

}  // namespace velm
