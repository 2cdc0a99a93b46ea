// The inside of the simulated DOS machine, shared by its source files only.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SimulatedDos.h"

namespace velm::sim {

// A program that polls the keyboard with nothing queued is stuck after a
// virtual day, or after this many polls without the clock moving on.
constexpr int64_t kStallMs = 24LL * 60 * 60 * 1000;
constexpr int64_t kStallPolls = 1'000'000;

// No file grows beyond this, whatever the free space says.
constexpr int64_t kMaxFileSize = 256LL * 1024 * 1024;

// DOS "FILES=20": handles 0 to 4 are the standard ones.
constexpr int kFirstHandle = 5;
constexpr int kHandleLimit = 20;

struct Node {
  std::string name;  // "NAME.EXT", upper case; for a label up to 11 characters
  uint8_t attributes = 0;
  uint32_t packedTime = 0;
  std::string content;
  std::vector<std::unique_ptr<Node>> children;  // in the order they were made
  bool readOnlyDirectory = false;

  bool IsDirectory() const { return (attributes & attr::kDirectory) != 0; }
  bool IsLabel() const { return (attributes & attr::kVolumeLabel) != 0; }
  Node* Child(std::string_view childName) const {
    for (const auto& c : children) {
      if (!c->IsLabel() && c->name == childName) return c.get();
    }
    return nullptr;
  }
};

// A parsed DOS path: drive letter and the components from the root, each
// already upper case and cut to 8.3.
struct Path {
  char drive = 'C';
  std::vector<std::string> parts;

  std::string Text() const;
  std::string Last() const { return parts.empty() ? std::string() : parts.back(); }
};

struct Device {
  std::string output;
  std::vector<std::string> writes;
  std::vector<int64_t> times;
  int faults = 0;
  int faultCode = 0;
  // A print spooler stands behind the device (a test's choice): what is
  // written goes into print jobs.
  bool spooler = false;
  std::vector<SimulatedDos::PrintJob> jobs;
};

struct FileFault {
  int count = 0;
  int extendedError = 0;
  int errorClass = 0;
};

struct OpenFile {
  enum class Kind { kFile, kDevice, kStdin };
  Kind kind = Kind::kFile;
  Node* node = nullptr;
  std::string path;        // full path of a file, for its faults
  std::string deviceKey;   // the capture a device writes to
  std::string deviceName;  // the name it was opened by, for the device header
  std::string stdinBytes;  // what standard input held when it was opened
  int64_t position = 0;
  bool canRead = false;
  bool canWrite = false;
  bool written = false;
  bool timeSet = false;
  uint32_t setTime = 0;
};

struct Key {
  int64_t atMs = 0;
  int code = 0;
  bool extended = false;
};

// What a fault left the failing operation to do.
struct FaultOutcome {
  enum Kind { kProceed, kIgnore, kFail };
  Kind kind = kProceed;
  int error = 0;
};

struct State {
  // Process
  DosVersion version;
  std::vector<std::string> environment;
  std::string commandTail;
  std::vector<uint8_t> configBlock;
  bool configBlockSet = false;
  std::size_t textCapacity = 255;
  int codePage = 437;
  bool everydayText = false;
  CriticalErrorHandlerFn handler;
  ExtendedError extendedError;
  std::vector<SimulatedDos::CriticalErrorEvent> criticalErrors;

  // Files and devices
  Node root;
  std::vector<std::string> currentDirectory;  // components below the root
  int64_t freeSpace = -1;
  std::map<int, OpenFile> handles;
  std::map<std::string, Device> devices;
  std::map<std::string, FileFault> fileFaults;  // by full path
  int driveFaults = 0;
  int driveFaultCode = 0;
  std::string stdinBytes;
  std::size_t stdinPosition = 0;

  // Clock and sound
  int64_t nowMs = 0;
  DateTime clockBase;
  int64_t clockBaseMs = 0;
  std::vector<SimulatedDos::SoundEvent> sounds;
  std::vector<int> delays;

  // Console
  std::string transcript;
  std::deque<Key> keys;  // by the time they become available
  int pendingSecondCode = -1;
  int64_t lastKeyMs = 0;  // when a key was last queued, due or read
  int64_t idlePolls = 0;  // polls since the clock last moved
  int64_t lastPollMs = 0;
  std::deque<std::string> inputLines;
  int consoleWidth = 80;
  bool consoleIsTerminal = true;
  int keyWaitDepth = 0;
  int keyWaitsBegun = 0;
  int videoMode = 3;
  ScreenCell colourRow[kScreenColumns];
  ScreenCell monoRow[kScreenColumns];
  std::vector<std::string> topRowWrites;

  DateTime Now() const;
  uint32_t NowPacked() const { return PackDosDateTime(Now()); }
  void AddKey(int64_t atMs, int code, bool extended);
  ScreenCell* CurrentRow() { return videoMode == 7 ? monoRow : colourRow; }
  const ScreenCell* CurrentRow() const { return videoMode == 7 ? monoRow : colourRow; }

  // Paths: false when the spec cannot be a DOS path.
  bool Parse(std::string_view spec, bool wildcardsInLast, Path& path) const;
  // The directory holding the path's last component; null when missing.
  Node* ParentDirectory(const Path& path);
  Node* Lookup(const Path& path);  // the entry itself; null when missing
  // Set-up helpers: a bad path in a test is the test's fault.
  Path MustParse(std::string_view spec) const;
  Node* MakeDirectories(const Path& path, std::size_t count);

  // Faults
  FaultOutcome FaceFileFaults(const std::string& fullPath);
  FaultOutcome FaceDeviceFaults(const OpenFile& file, Device& device);
  FaultOutcome Ask(const CriticalErrorInfo& info, int extendedCode, int errorClass);
  void SetError(int code);

  int NewHandle(OpenFile file, FileHandle& handle);
  // The open file of a handle, or null with the invalid-handle error set.
  OpenFile* FindHandle(FileHandle handle);
};

// The capture key of a device name ("PRN" for PRN and LPT1), or empty when
// the component names no device. A device is found by its name alone, with
// any extension and in any directory.
std::string DeviceKeyOf(std::string_view component);
// Print jobs of a device with a spooler behind it.
void BeginJob(State& s, Device& device, std::string_view title);
void EndOpenJob(State& s, Device& device);
std::string DeviceBaseName(std::string_view component);
// The 11 characters of a name or pattern as a directory entry holds them:
// name padded to 8, extension padded to 3; "*" fills its field with "?".
std::string FcbForm(std::string_view name);
bool FcbMatches(const std::string& patternFcb, const std::string& nameFcb);

}  // namespace velm::sim
