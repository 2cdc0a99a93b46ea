// Drive C:, its paths and directory search, the devices, file handles and
// the faults that raise critical errors.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/SimulatedDos.h"
#include "platform/SimulatedDosState.h"

namespace velm {
namespace sim {
namespace {

// Keeps an in-memory tree of nodes for drive C: and makes the SimulatedDos calls act on it. Parse
// turns a text path into normalized 8.3 parts, and ParentDirectory and Lookup walk the tree from
// the root with them. Open stores an OpenFile in the handle table, which Read, Write, Seek and
// Close reach through FindHandle. Pending faults are used up before content is read or changed,
// and pass through Ask, which records the event and calls the handler. File calls report DOS error
// codes through DosFailure, while set-up methods throw std::invalid_argument on bad paths.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Changes ASCII letters only, so the result does not depend on a locale and other bytes stay as
// they are.
std::string Upcased(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsWildcard(char c) { return c == '*' || c == '?'; }

// Characters DOS refuses in a name (blanks included: no DOS shell can make
// such names).
bool IsInvalidNameChar(char c) {
  // The cast matters where char is signed: bytes from 128 up would be negative and count as
  // blanks. A zero byte must also stop here, because strchr would find it as the end of its own
  // list.
  if (static_cast<unsigned char>(c) < 33) return true;
  return std::strchr("\"+,/:;<=>[\\]|", c) != nullptr;
}

// Cuts one component to 8.3 as DOS does; false when it cannot be a name.
bool NormalizeComponent(std::string_view comp, bool allowWildcards, std::string& out) {
  std::size_t dot = comp.find('.');
  std::string_view name = comp.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : comp.substr(dot + 1);
  // ".X" has no name and "A.B.C" has a second dot, so both are refused. "A." passes and becomes
  // "A", since an empty extension adds no dot.
  if (name.empty() || ext.find('.') != std::string_view::npos) return false;
  // The whole component is checked before the cut, so a refused character beyond the eighth place
  // still makes the name invalid.
  for (char c : comp) {
    if (c == '.') continue;
    if (IsInvalidNameChar(c) || (IsWildcard(c) && !allowWildcards)) return false;
  }
  // "longfilename.text" becomes "LONGFILE.TEX". Two long names that agree in the kept characters
  // therefore mean the same entry.
  out = Upcased(name.substr(0, 8));
  if (!ext.empty()) out += "." + Upcased(ext.substr(0, 3));
  return true;
}

// Ties a spelling to the key under which the device's state is stored. Spellings with one key
// share output and faults, as PRN and LPT1 do.
struct DeviceName {
  const char* name;
  const char* key;
};
// Names here must be upper case, because DeviceKeyOf compares them exactly with an upcased base
// name.
constexpr DeviceName kDevices[] = {
    {"PRN", "PRN"},   {"LPT1", "PRN"},  {"LPT2", "LPT2"}, {"LPT3", "LPT3"},
    {"NUL", "NUL"},   {"CON", "CON"},   {"AUX", "AUX"},   {"COM1", "AUX"},
    {"COM2", "COM2"}, {"COM3", "COM3"}, {"COM4", "COM4"},
};

bool HasWildcard(std::string_view s) { return std::any_of(s.begin(), s.end(), IsWildcard); }

}  // namespace

// Cuts at the first dot and drops a final colon: "prn.txt" gives "PRN" and "lpt1:" gives "LPT1".
// It does not check that the result is a device.
std::string DeviceBaseName(std::string_view component) {
  std::string base = Upcased(component.substr(0, component.find('.')));
  if (!base.empty() && base.back() == ':') base.pop_back();
  return base;
}

// An empty result means "not a device", and callers test for that. The extension plays no part, so
// "NUL.TXT" is a device too.
std::string DeviceKeyOf(std::string_view component) {
  std::string base = DeviceBaseName(component);
  for (const auto& d : kDevices) {
    if (base == d.name) return d.key;
  }
  return std::string();
}

std::string FcbForm(std::string_view name) {
  std::string fcb(11, ' ');
  // Without this branch "." would be split at its own dot and come out as blanks.
  if (name == "." || name == "..") {
    fcb.replace(0, name.size(), name);
    return fcb;
  }
  std::size_t dot = name.find('.');
  auto fill = [&](std::string_view part, std::size_t at, std::size_t width) {
    for (std::size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        // A star fills the rest of its field and whatever follows it there is dropped, so "*B"
        // means the same as "*".
        for (std::size_t j = i; j < width; ++j) fcb[at + j] = '?';
        return;
      }
      fcb[at + i] = Upper(part[i]);
    }
  };
  fill(name.substr(0, dot), 0, 8);
  if (dot != std::string_view::npos) fill(name.substr(dot + 1), 8, 3);
  return fcb;
}

// Both strings must have the eleven places FcbForm gives. A question mark also matches the padding
// blank, so "A?.TXT" finds "A.TXT".
bool FcbMatches(const std::string& patternFcb, const std::string& nameFcb) {
  for (std::size_t i = 0; i < 11; ++i) {
    if (patternFcb[i] != '?' && patternFcb[i] != nameFcb[i]) return false;
  }
  return true;
}

// The root comes out as "C:\" and is the one path that ends in a backslash. The text also serves
// as the key of fileFaults, so its form must stay the same for equal paths.
std::string Path::Text() const {
  std::string text;
  text += drive;
  text += ":\\";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += '\\';
    text += parts[i];
  }
  return text;
}

// Works on the text and the current directory alone and does not ask whether anything exists. With
// C:\WORK current, "..\a.txt" gives C:\A.TXT. The path argument is overwritten even when the
// result is false.
bool State::Parse(std::string_view spec, bool wildcardsInLast, Path& path) const {
  path = Path{};
  std::string_view rest = spec;
  bool onDriveC = true;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = Upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return false;
    path.drive = letter;
    onDriveC = letter == 'C';
    rest.remove_prefix(2);
  }
  // An empty spec is refused, but "C:" alone also leaves nothing in rest and stands for the
  // current directory.
  if (rest.empty() && spec.empty()) return false;
  // "PRN:" and "LPT1:": the colon of a device name.
  bool deviceColon = false;
  // Only noted here: whether the colon is allowed depends on the last component, which is not
  // known until the end.
  if (!rest.empty() && rest.back() == ':') {
    rest.remove_suffix(1);
    deviceColon = true;
  }
  // "C:NAME" is relative to the current directory just as "NAME" is. For other drives no current
  // directory is kept, so their paths start at the root.
  if (rest.empty() || !IsSeparator(rest[0])) {
    if (onDriveC) path.parts = currentDirectory;
  }
  std::vector<std::string_view> comps;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    // Empty pieces are skipped, so doubled and trailing separators make no difference: "A\\B\" has
    // the parts A and B.
    if (end > start) comps.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < comps.size(); ++i) {
    std::string_view comp = comps[i];
    if (comp == ".") continue;
    if (comp == "..") {
      // ".." at the root stays at the root and is no error.
      if (!path.parts.empty()) path.parts.pop_back();
      continue;
    }
    std::string normal;
    // Wildcards pass in the last component only, and only if the caller allows them; "*\A.TXT" is
    // refused in either case.
    if (!NormalizeComponent(comp, wildcardsInLast && i + 1 == comps.size(), normal)) return false;
    path.parts.push_back(normal);
  }
  // "LPT1:" passes, while "A.TXT:" fails because its last part is no device.
  if (deviceColon && (path.parts.empty() || DeviceKeyOf(path.Last()).empty())) return false;
  return true;
}

// Gives the directory that holds the last part, which itself need not exist. Null means another
// drive, the root, or a missing directory or a file on the way. Callers use this to tell "path not
// found" from "file not found".
Node* State::ParentDirectory(const Path& path) {
  if (path.drive != 'C' || path.parts.empty()) return nullptr;
  Node* dir = &root;
  for (std::size_t i = 0; i + 1 < path.parts.size(); ++i) {
    dir = dir->Child(path.parts[i]);
    if (dir == nullptr || !dir->IsDirectory()) return nullptr;
  }
  return dir;
}

Node* State::Lookup(const Path& path) {
  if (path.drive != 'C') return nullptr;
  // The root has no parent, so it must be answered before ParentDirectory is asked.
  if (path.parts.empty()) return &root;
  Node* dir = ParentDirectory(path);
  return dir == nullptr ? nullptr : dir->Child(path.Last());
}

// For set-up calls: throws where the DOS calls would return a code. Wildcards and other drives are
// refused.
Path State::MustParse(std::string_view spec) const {
  Path path;
  if (!Parse(spec, false, path) || path.drive != 'C') {
    throw std::invalid_argument("not a path on the simulated drive C: " + std::string(spec));
  }
  return path;
}

// Walks the first count parts and creates those that are missing; count must not exceed the number
// of parts. AddFile leaves out the last part, MakeDirectory includes it. If it throws, directories
// made before that point remain.
Node* State::MakeDirectories(const Path& path, std::size_t count) {
  Node* dir = &root;
  for (std::size_t i = 0; i < count; ++i) {
    Node* next = dir->Child(path.parts[i]);
    if (next == nullptr) {
      if (!DeviceKeyOf(path.parts[i]).empty()) {
        throw std::invalid_argument("a directory cannot bear a device name: " + path.parts[i]);
      }
      auto node = std::make_unique<Node>();
      node->name = path.parts[i];
      node->attributes = attr::kDirectory;
      node->packedTime = NowPacked();
      // The pointer is taken before ownership moves to the parent. It stays good because the node
      // itself does not move.
      next = node.get();
      dir->children.push_back(std::move(node));
    } else if (!next->IsDirectory()) {
      throw std::invalid_argument("a file stands where a directory should: " + path.Text());
    }
    dir = next;
  }
  return dir;
}

// Records the extended error only; the caller must still return the same code. Codes not listed
// keep class 13.
void State::SetError(int code) {
  int errorClass = 13;  // unknown
  switch (code) {
    case dos_error::kFileNotFound:
    case dos_error::kPathNotFound:
      errorClass = 8;
      break;  // not found
    case dos_error::kTooManyOpenFiles:
      errorClass = 1;
      break;  // out of resource
    case dos_error::kAccessDenied:
      errorClass = 3;
      break;  // authorization
    case dos_error::kInvalidHandle:
      errorClass = 7;
      break;  // application error
    default:
      break;
  }
  extendedError = ExtendedError{DosFailureKind(code), code, errorClass};
}

// Records one critical error and puts it to the handler. The event goes in as unanswered first, so
// it remains on record if the handler throws. Without a handler the outcome is Fail.
FaultOutcome State::Ask(const CriticalErrorInfo& info, int extendedCode, int errorClass) {
  extendedError = ExtendedError{DosFailureKind(extendedCode), extendedCode, errorClass};
  criticalErrors.push_back(
      SimulatedDos::CriticalErrorEvent{info, nowMs, false, CriticalAnswer::kFail});
  if (!handler) return FaultOutcome{FaultOutcome::kFail, 0};
  // An index is kept because the handler may cause further critical errors, after which the last
  // event would no longer be this one.
  std::size_t index = criticalErrors.size() - 1;
  CriticalErrorHandlerFn call = handler;  // the handler may replace itself
  CriticalAnswer answer = call(info);     // may throw: the fault is already used up
  criticalErrors[index].answered = true;
  criticalErrors[index].answer = answer;
  // Set again, since calls made by the handler may have put another error in its place.
  extendedError = ExtendedError{DosFailureKind(extendedCode), extendedCode, errorClass};
  switch (answer) {
    case CriticalAnswer::kRetry:
      // Both fault loops take this as "try again", so a Retry does not itself reach their callers.
      return FaultOutcome{FaultOutcome::kProceed, -1};
    case CriticalAnswer::kIgnore:
      return FaultOutcome{FaultOutcome::kIgnore, 0};
    case CriticalAnswer::kFail:
      break;
  }
  return FaultOutcome{FaultOutcome::kFail, 0};
}

// Every attempt that meets a fault uses it up, whatever the answer; Retry
// makes another attempt, which may meet the next fault.
FaultOutcome State::FaceFileFaults(const std::string& fullPath) {
  for (;;) {
    CriticalErrorInfo info;
    info.drive = 2;
    info.characterDevice = false;
    int extendedCode = 0;
    int errorClass = 0;
    // Faults of the drive come before those of the file. With two drive faults and Retry each
    // time, the third attempt is the first to look at fileFaults.
    if (driveFaults > 0) {
      --driveFaults;
      info.code = driveFaultCode;
      // For example, critical code 2 becomes extended error 21.
      extendedCode = driveFaultCode + 19;  // DOS: critical code + 19
      errorClass = 11;                     // media
    } else {
      auto it = fileFaults.find(fullPath);
      // A used-up entry stays in the map with count zero, which is the same as no entry.
      if (it == fileFaults.end() || it->second.count <= 0) return FaultOutcome{};
      --it->second.count;
      info.code = 2;  // what DOS reports for sharing and lock violations
      extendedCode = it->second.extendedError;
      errorClass = it->second.errorClass;
    }
    FaultOutcome outcome = Ask(info, extendedCode, errorClass);
    if (outcome.kind == FaultOutcome::kProceed) continue;
    // A file call fails with the extended code itself, whereas FaceDeviceFaults fails with
    // kFailOnCriticalError.
    if (outcome.kind == FaultOutcome::kFail) outcome.error = extendedCode;
    return outcome;
  }
}

FaultOutcome State::FaceDeviceFaults(const OpenFile& file, Device& device) {
  while (device.faults > 0) {
    --device.faults;
    CriticalErrorInfo info;
    info.code = device.faultCode;
    info.drive = 0;
    info.characterDevice = true;
    // Passes on the name the program opened, such as LPT1, not the shared key PRN. At most eight
    // characters are copied.
    for (std::size_t i = 0; i < 8 && i < file.deviceName.size(); ++i) {
      info.deviceName[i] = file.deviceName[i];
    }
    FaultOutcome outcome = Ask(info, device.faultCode + 19, 5);  // hardware failure
    if (outcome.kind == FaultOutcome::kProceed) continue;
    if (outcome.kind == FaultOutcome::kFail) outcome.error = dos_error::kFailOnCriticalError;
    return outcome;
  }
  return FaultOutcome{};
}

// Gives out the lowest free number, so the number of a closed handle is soon used again. When none
// is free, handle is left alone and the caller has to record the error.
int State::NewHandle(OpenFile file, FileHandle& handle) {
  for (int h = kFirstHandle; h < kHandleLimit; ++h) {
    if (handles.count(h) == 0) {
      handles.emplace(h, std::move(file));
      handle = h;
      return 0;
    }
  }
  return dos_error::kTooManyOpenFiles;
}

// Records the error itself when the handle is unknown, so callers just return kInvalidHandle. The
// pointer leads into the table and is good only until the entry is erased.
OpenFile* State::FindHandle(FileHandle handle) {
  auto it = handles.find(handle);
  if (it != handles.end()) return &it->second;
  SetError(dos_error::kInvalidHandle);
  return nullptr;
}

}  // namespace sim

using sim::Node;
using sim::OpenFile;
using sim::Path;

// --- Set-up of the file system ------------------------------------------

void SimulatedDos::MakeDirectory(std::string_view path) {
  // Creates missing parents as well; a directory that already exists is no error.
  Path p = s_->MustParse(path);
  s_->MakeDirectories(p, p.parts.size());
}

void SimulatedDos::AddFile(std::string_view path, std::string_view content, uint8_t attributes,
                           uint32_t packedTime) {
  // Creates missing parents, and replaces content, attributes and time if the file exists. Free
  // space is not charged for files added here.
  Path p = s_->MustParse(path);
  // The empty test must come first, because the root has no last part to look at.
  if (p.parts.empty() || !sim::DeviceKeyOf(p.Last()).empty()) {
    throw std::invalid_argument("not a file name: " + std::string(path));
  }
  Node* dir = s_->MakeDirectories(p, p.parts.size() - 1);
  Node* node = dir->Child(p.Last());
  if (node == nullptr) {
    auto made = std::make_unique<Node>();
    made->name = p.Last();
    node = made.get();
    dir->children.push_back(std::move(made));
  } else if (node->IsDirectory()) {
    throw std::invalid_argument("a directory of that name exists: " + std::string(path));
  }
  // The directory and label bits are masked out, so a file added here cannot carry them.
  node->attributes = attributes & ~(attr::kDirectory | attr::kVolumeLabel);
  node->packedTime = packedTime;
  node->content = std::string(content);
}

void SimulatedDos::AddVolumeLabel(std::string_view name) {
  std::string label = sim::Upcased(name.substr(0, 11));
  // "MYBIGVOLUME" is stored as "MYBIGVOL.UME", which FcbForm splits back into its two fields.
  if (label.size() > 8) label.insert(8, 1, '.');  // as the directory search shows it
  auto node = std::make_unique<Node>();
  node->name = label;
  node->attributes = attr::kVolumeLabel;
  node->packedTime = s_->NowPacked();
  s_->root.children.push_back(std::move(node));
}

void SimulatedDos::SetCurrentDirectory(std::string_view path) {
  // The root is accepted, since Lookup answers an empty list of parts with the root node. Parse
  // starts later relative paths from the parts stored here.
  Path p = s_->MustParse(path);
  Node* node = s_->Lookup(p);
  if (node == nullptr || !node->IsDirectory()) {
    throw std::invalid_argument("no such directory: " + std::string(path));
  }
  s_->currentDirectory = p.parts;
}

std::string SimulatedDos::CurrentDirectory() const {
  Path p;
  p.parts = s_->currentDirectory;
  return p.Text();
}

// Looks in the tree only, so device names are not files. Wildcards and other drives simply give
// false.
bool SimulatedDos::FileExists(std::string_view path) const {
  Path p;
  if (!s_->Parse(path, false, p)) return false;
  Node* node = s_->Lookup(p);
  return node != nullptr && !node->IsDirectory();
}

bool SimulatedDos::DirectoryExists(std::string_view path) const {
  Path p;
  if (!s_->Parse(path, false, p)) return false;
  Node* node = s_->Lookup(p);
  return node != nullptr && node->IsDirectory();
}

// Reads the node directly and meets no faults. A missing file and an empty one both give an empty
// string.
std::string SimulatedDos::FileContent(std::string_view path) const {
  Path p;
  if (!s_->Parse(path, false, p)) return std::string();
  Node* node = s_->Lookup(p);
  return node != nullptr && !node->IsDirectory() ? node->content : std::string();
}

// Zero stands for a missing entry as well as for one without attribute bits.
uint8_t SimulatedDos::FileAttributes(std::string_view path) const {
  Path p;
  if (!s_->Parse(path, false, p)) return 0;
  Node* node = s_->Lookup(p);
  return node != nullptr ? node->attributes : 0;
}

uint32_t SimulatedDos::FileTime(std::string_view path) const {
  Path p;
  if (!s_->Parse(path, false, p)) return 0;
  Node* node = s_->Lookup(p);
  return node != nullptr ? node->packedTime : 0;
}

// Sets a flag apart from the attributes. Open checks it when it creates or opens for writing a
// file directly in this directory; subdirectories do not inherit it.
void SimulatedDos::SetDirectoryReadOnly(std::string_view path, bool readOnly) {
  Path p = s_->MustParse(path);
  Node* node = s_->Lookup(p);
  if (node == nullptr || !node->IsDirectory()) {
    throw std::invalid_argument("no such directory: " + std::string(path));
  }
  node->readOnlyDirectory = readOnly;
}

// A negative value means no limit: Open and Write check and adjust the space only when it is zero
// or more.
void SimulatedDos::SetFreeSpace(int64_t bytes) { s_->freeSpace = bytes; }
int64_t SimulatedDos::FreeSpace() const { return s_->freeSpace; }
int SimulatedDos::OpenHandleCount() const { return static_cast<int>(s_->handles.size()); }

// --- Devices and faults ---------------------------------------------------

namespace {
std::string KeyOrThrow(std::string_view device) {
  std::string key = sim::DeviceKeyOf(device);
  if (key.empty()) throw std::invalid_argument("not a device: " + std::string(device));
  return key;
}
}  // namespace

// An unknown name throws, but a real device not used so far gives an empty string. PRN and LPT1
// return the same output.
std::string SimulatedDos::DeviceOutput(std::string_view device) const {
  auto it = s_->devices.find(KeyOrThrow(device));
  return it == s_->devices.end() ? std::string() : it->second.output;
}

// Keeps one element per stored write, so the boundaries that DeviceOutput joins together can still
// be seen.
std::vector<std::string> SimulatedDos::DeviceWrites(std::string_view device) const {
  auto it = s_->devices.find(KeyOrThrow(device));
  return it == s_->devices.end() ? std::vector<std::string>() : it->second.writes;
}

// Entry i is the simulated time in milliseconds of entry i of DeviceWrites, since Write appends to
// both together.
std::vector<int64_t> SimulatedDos::DeviceWriteTimes(std::string_view device) const {
  auto it = s_->devices.find(KeyOrThrow(device));
  return it == s_->devices.end() ? std::vector<int64_t>() : it->second.times;
}

// Creates the device entry if needed, so faults can be set before the device is opened. A new
// count replaces what was left of the old one.
void SimulatedDos::FailDeviceWrites(std::string_view device, int count, int criticalCode) {
  sim::Device& d = s_->devices[KeyOrThrow(device)];
  d.faults = count;
  d.faultCode = criticalCode;
}

void SimulatedDos::FailFileAccess(std::string_view path, int count, int extendedError,
                                  int errorClass) {
  Path p = s_->MustParse(path);
  // The key is the normalized full path, the same text that Open keeps in the handle. Lower-case
  // or relative spellings therefore reach the same entry.
  s_->fileFaults[p.Text()] = sim::FileFault{count, extendedError, errorClass};
}

// These faults meet the next open, read or write of any file on the drive, ahead of faults set for
// a single file.
void SimulatedDos::FailDrive(char drive, int count, int criticalCode) {
  if (sim::Upper(drive) != 'C') throw std::invalid_argument("the machine has drive C: only");
  s_->driveFaults = count;
  s_->driveFaultCode = criticalCode;
}

// --- Files and devices ------------------------------------------------------

PlatformError SimulatedDos::Open(std::string_view name, OpenMode mode, FileHandle& handle) {
  // The lambda returns a DOS code, zero for success, which DosFailure turns into the result. All
  // checks come before the first change to the tree, so a refused open leaves files as they were.
  return DosFailure([&]() -> int {
    // Set before any check, so each failing return leaves kNoHandle behind.
    handle = kNoHandle;
    OpenFile file;
    bool isCon = false;
    Path p;
    if (!name.empty()) {
      // The second parse picks the code: "*.TXT" is well formed apart from its wildcard and gives
      // "file not found", while "A<B" gives "path not found".
      if (!s_->Parse(name, false, p)) {
        // Wildcards and refused characters name no file.
        Path loose;
        int code =
            s_->Parse(name, true, loose) ? dos_error::kFileNotFound : dos_error::kPathNotFound;
        s_->SetError(code);
        return code;
      }
      // Tested before device names, so PRN in a directory that does not exist is an error and not
      // the printer.
      if (s_->ParentDirectory(p) == nullptr) {  // another drive, the root, a missing directory
        s_->SetError(dos_error::kPathNotFound);
        return dos_error::kPathNotFound;
      }
      std::string key = sim::DeviceKeyOf(p.Last());
      isCon = key == "CON";
      // CON opened for reading is left out here and goes on to standard input, just as an empty
      // name does.
      if (!key.empty() && !(isCon && mode == OpenMode::kRead)) {
        file.kind = OpenFile::Kind::kDevice;
        file.deviceKey = key;
        file.deviceName = sim::DeviceBaseName(p.Last());
        file.canRead = true;
        file.canWrite = true;
        s_->devices[key];  // a device that was opened shows up, even without output
        int code = s_->NewHandle(std::move(file), handle);
        if (code != 0) s_->SetError(code);
        return code;
      }
    }
    if (name.empty() || isCon) {
      if (mode == OpenMode::kRead) {
        // Standard input is a redirected file: what is left of it is taken now.
        file.kind = OpenFile::Kind::kStdin;
        // The minimum keeps the start within the string, as substr throws when it begins beyond
        // the end.
        file.stdinBytes = s_->stdinBytes.substr(std::min(s_->stdinPosition, s_->stdinBytes.size()));
        file.canRead = true;
        int code = s_->NewHandle(std::move(file), handle);
        if (code != 0) {
          s_->SetError(code);
          return code;
        }
        // Moved only once a handle was found, so a failed open leaves the input for a later one.
        // After a successful open, the next reader of standard input gets nothing.
        s_->stdinPosition = s_->stdinBytes.size();
        return 0;
      } else {
        file.kind = OpenFile::Kind::kDevice;
        file.deviceKey = "CON";
        file.deviceName = "CON";
        file.canRead = true;
        file.canWrite = true;
        s_->devices["CON"];
      }
      int code = s_->NewHandle(std::move(file), handle);
      if (code != 0) s_->SetError(code);
      return code;
    }

    std::string fullPath = p.Text();
    // Faults come before the file is looked for, so they also strike paths that do not exist. Only
    // Fail stops the open; after Ignore it goes on as if there had been no fault. Ask has already
    // recorded the extended error.
    sim::FaultOutcome fault = s_->FaceFileFaults(fullPath);
    if (fault.kind == sim::FaultOutcome::kFail) return fault.error;

    // Looked up after the faults, because the handler may have created files in the meantime.
    Node* dir = s_->ParentDirectory(p);
    Node* node = dir->Child(p.Last());
    int code = 0;
    // A directory cannot be opened as a file in any mode, kCreate included.
    if (node != nullptr && node->IsDirectory()) {
      code = dos_error::kAccessDenied;
    } else if (mode == OpenMode::kRead) {
      if (node == nullptr) code = dos_error::kFileNotFound;
    } else if (mode == OpenMode::kReadWrite) {
      if (node == nullptr) {
        code = dos_error::kFileNotFound;
      } else if ((node->attributes & attr::kReadOnly) != 0 || dir->readOnlyDirectory) {
        code = dos_error::kAccessDenied;
      }
    } else {  // kCreate
      if (dir->readOnlyDirectory ||
          (node != nullptr && (node->attributes & attr::kReadOnly) != 0)) {
        code = dos_error::kAccessDenied;
      }
    }
    // Must be tested before kCreate empties the file; otherwise a full handle table would cost the
    // old content and still give no handle.
    if (code == 0 &&
        s_->handles.size() >= static_cast<std::size_t>(sim::kHandleLimit - sim::kFirstHandle)) {
      code = dos_error::kTooManyOpenFiles;
    }
    if (code != 0) {
      s_->SetError(code);
      return code;
    }
    if (mode == OpenMode::kCreate) {
      if (node == nullptr) {
        auto made = std::make_unique<Node>();
        made->name = p.Last();
        node = made.get();
        dir->children.push_back(std::move(made));
      } else if (s_->freeSpace >= 0) {
        // The bytes of the replaced content become free: with 50 free and an old file of 100
        // bytes, 150 are free afterwards.
        s_->freeSpace += static_cast<int64_t>(node->content.size());
      }
      node->content.clear();
      // Replaces all former attributes, so a hidden file does not stay hidden when it is created
      // anew.
      node->attributes = attr::kArchive;
      node->packedTime = s_->NowPacked();
    }
    file.kind = OpenFile::Kind::kFile;
    // The tree owns the node; the handle only points to it. Two handles on one file share its
    // content but have their own positions.
    file.node = node;
    file.path = fullPath;
    file.canRead = true;  // a created file is open for reading and writing
    file.canWrite = mode != OpenMode::kRead;
    // The count was checked above, so a free number exists and no error needs recording here.
    return s_->NewHandle(std::move(file), handle);
  }());
}

PlatformError SimulatedDos::Close(FileHandle handle) {
  return DosFailure([&]() -> int {
    OpenFile* const open = s_->FindHandle(handle);
    if (open == nullptr) return dos_error::kInvalidHandle;
    OpenFile& file = *open;
    if (file.kind == OpenFile::Kind::kFile) {
      // DOS stamps the entry at close: the time the program set, or the
      // current time when the file was written.
      if (file.timeSet) {
        // A time set by the program wins, even over writes made after it was set.
        file.node->packedTime = file.setTime;
      } else if (file.written) {
        file.node->packedTime = s_->NowPacked();
      }
      if (file.written) file.node->attributes |= attr::kArchive;
    }
    if (file.kind == OpenFile::Kind::kDevice) {
      sim::Device& device = s_->devices[file.deviceKey];
      if (device.spooler) sim::EndOpenJob(*s_, device);
    }
    // The reference file ends with this entry, so all work on it has to be done above.
    s_->handles.erase(handle);
    return 0;
  }());
}

// Success with nothing delivered is how the end of the data shows. Faults apply to files only, not
// to standard input.
PlatformError SimulatedDos::Read(FileHandle handle, uint8_t* buffer, std::size_t count,
                                 std::size_t& delivered) {
  return DosFailure([&]() -> int {
    delivered = 0;
    s_->idlePolls = 0;  // a program that reads between polls is not stuck
    OpenFile* const open = s_->FindHandle(handle);
    if (open == nullptr) return dos_error::kInvalidHandle;
    OpenFile& file = *open;
    if (!file.canRead) {
      s_->SetError(dos_error::kAccessDenied);
      return dos_error::kAccessDenied;
    }
    const std::string* bytes = nullptr;
    if (file.kind == OpenFile::Kind::kDevice) return 0;  // devices deliver nothing
    if (file.kind == OpenFile::Kind::kStdin) {
      bytes = &file.stdinBytes;
    } else {
      sim::FaultOutcome fault = s_->FaceFileFaults(file.path);
      if (fault.kind == sim::FaultOutcome::kFail) return fault.error;
      // An ignored fault looks like the end of the file to the program, but the position has not
      // moved and the next read may deliver bytes.
      if (fault.kind == sim::FaultOutcome::kIgnore) return 0;
      bytes = &file.node->content;
    }
    int64_t size = static_cast<int64_t>(bytes->size());
    // Seek may have put the position beyond the end; this test keeps the subtraction below from
    // going negative.
    if (file.position >= size) return 0;
    // With 10 bytes, position 7 and a count of 5, three bytes are delivered.
    std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(size - file.position));
    std::memcpy(buffer, bytes->data() + file.position, n);
    file.position += static_cast<int64_t>(n);
    delivered = n;
    return 0;
  }());
}

// Success does not mean that everything was stored: on a full disk written is smaller than count,
// so callers must compare the two.
PlatformError SimulatedDos::Write(FileHandle handle, const uint8_t* data, std::size_t count,
                                  std::size_t& written) {
  return DosFailure([&]() -> int {
    written = 0;
    s_->idlePolls = 0;  // a program that writes between polls is not stuck
    OpenFile* const open = s_->FindHandle(handle);
    if (open == nullptr) return dos_error::kInvalidHandle;
    OpenFile& file = *open;
    if (!file.canWrite) {
      s_->SetError(dos_error::kAccessDenied);
      return dos_error::kAccessDenied;
    }
    if (file.kind == OpenFile::Kind::kDevice) {
      // Returns before the faults, so an empty write uses none up and leaves no record.
      if (count == 0) return 0;
      sim::Device& device = s_->devices[file.deviceKey];
      sim::FaultOutcome fault = s_->FaceDeviceFaults(file, device);
      if (fault.kind == sim::FaultOutcome::kFail) return fault.error;
      if (fault.kind == sim::FaultOutcome::kProceed) {
        std::string_view bytes(reinterpret_cast<const char*>(data), count);
        device.output.append(bytes);
        device.writes.emplace_back(bytes);
        device.times.push_back(s_->nowMs);
        // The bytes join a print job only while the last one is still open; the device output
        // above has them in any case.
        if (device.spooler && !device.jobs.empty() && !device.jobs.back().ended)
          device.jobs.back().content.append(bytes);
      }
      written = count;  // an ignored write counts as done
      return 0;
    }

    sim::FaultOutcome fault = s_->FaceFileFaults(file.path);
    if (fault.kind == sim::FaultOutcome::kFail) return fault.error;
    if (fault.kind == sim::FaultOutcome::kIgnore) {
      written = count;
      return 0;
    }
    std::string& content = file.node->content;
    int64_t size = static_cast<int64_t>(content.size());
    int64_t limit = sim::kMaxFileSize;
    // With a size of 100 and 50 bytes free the limit is 150, so 80 bytes written at position 100
    // store 50 and leave none free. Overwriting existing bytes takes no space.
    if (s_->freeSpace >= 0) limit = std::min(limit, size + s_->freeSpace);
    // Set even if nothing fits below, so Close stamps the time and the archive bit in that case
    // too.
    file.written = true;
    if (count == 0) {
      // A write of no bytes sets the file's end at the current position.
      int64_t end = std::min(file.position, std::max(limit, size));
      // Shrinking makes the difference negative and so gives space back: cutting 100 bytes to 40
      // frees 60.
      if (s_->freeSpace >= 0) s_->freeSpace -= end - size;
      content.resize(static_cast<std::size_t>(end), '\0');
      return 0;
    }
    // A full disk takes what fits; DOS reports no error for the rest.
    int64_t n = std::min<int64_t>(static_cast<int64_t>(count), limit - file.position);
    // Happens when the position is at or beyond the limit. The program sees success with zero
    // bytes written.
    if (n <= 0) return 0;
    int64_t end = file.position + n;
    if (end > size) {
      // Must come before the copy, which needs the room. A gap left by Seek is filled with zeros
      // and charged: 5 bytes at position 20 of a 10-byte file make it 25 long and take 15.
      content.resize(static_cast<std::size_t>(end), '\0');
      if (s_->freeSpace >= 0) s_->freeSpace -= end - size;
    }
    std::memcpy(content.data() + file.position, data, static_cast<std::size_t>(n));
    file.position = end;
    written = static_cast<std::size_t>(n);
    return 0;
  }());
}

// The position is not checked against the size. An offset of -1 becomes 4294967295, where Read
// delivers nothing.
PlatformError SimulatedDos::Seek(FileHandle handle, int64_t offset) {
  return DosFailure([&]() -> int {
    OpenFile* const file = s_->FindHandle(handle);
    if (file == nullptr) return dos_error::kInvalidHandle;
    // DOS takes the offset as an unsigned 32-bit number; a device ignores it.
    if (file->kind != OpenFile::Kind::kDevice) file->position = offset & 0xFFFFFFFFLL;
    return 0;
  }());
}

// A device reports zero. For standard input it is the amount left when the handle was opened, not
// what remains to be read.
PlatformError SimulatedDos::FileSize(FileHandle handle, int64_t& size) {
  return DosFailure([&]() -> int {
    size = 0;
    const OpenFile* const open = s_->FindHandle(handle);
    if (open == nullptr) return dos_error::kInvalidHandle;
    const OpenFile& file = *open;
    if (file.kind == OpenFile::Kind::kFile) size = static_cast<int64_t>(file.node->content.size());
    if (file.kind == OpenFile::Kind::kStdin) size = static_cast<int64_t>(file.stdinBytes.size());
    return 0;
  }());
}

// Standard input counts as a redirected file, so even CON opened for reading gives false. An
// unknown handle gives false as well and records no error.
bool SimulatedDos::IsCharacterDevice(FileHandle handle) {
  auto it = s_->handles.find(handle);
  return it != s_->handles.end() && it->second.kind == OpenFile::Kind::kDevice;
}

PlatformError SimulatedDos::GetFileTime(FileHandle handle, uint32_t& packed) {
  return DosFailure([&]() -> int {
    packed = 0;
    const OpenFile* const open = s_->FindHandle(handle);
    if (open == nullptr) return dos_error::kInvalidHandle;
    const OpenFile& file = *open;
    if (file.kind == OpenFile::Kind::kFile) {
      packed = file.timeSet ? file.setTime : file.node->packedTime;
    } else {
      packed = s_->NowPacked();  // a device is always "now"
    }
    return 0;
  }());
}

// The time goes into the node at once and is also kept in the handle, so that Close does not
// replace it after later writes. For devices and standard input the call succeeds without effect.
PlatformError SimulatedDos::SetFileTime(FileHandle handle, uint32_t packed) {
  return DosFailure([&]() -> int {
    OpenFile* const open = s_->FindHandle(handle);
    if (open == nullptr) return dos_error::kInvalidHandle;
    OpenFile& file = *open;
    if (file.kind == OpenFile::Kind::kFile) {
      file.timeSet = true;
      file.setTime = packed;
      file.node->packedTime = packed;
    }
    return 0;
  }());
}

PlatformError SimulatedDos::GetAttributes(std::string_view name, uint8_t& attributes) {
  return DosFailure([&]() -> int {
    attributes = 0;
    Path p;
    // The root has no parent directory, so asking for its attributes also ends here.
    if (!s_->Parse(name, false, p) || s_->ParentDirectory(p) == nullptr) {
      s_->SetError(dos_error::kPathNotFound);
      return dos_error::kPathNotFound;
    }
    Node* node = s_->Lookup(p);
    if (node == nullptr || !sim::DeviceKeyOf(p.Last()).empty()) {
      s_->SetError(dos_error::kFileNotFound);
      return dos_error::kFileNotFound;
    }
    attributes = node->attributes;
    return 0;
  }());
}

PlatformError SimulatedDos::SetAttributes(std::string_view name, uint8_t attributes) {
  return DosFailure([&]() -> int {
    Path p;
    if (!s_->Parse(name, false, p) || s_->ParentDirectory(p) == nullptr) {
      s_->SetError(dos_error::kPathNotFound);
      return dos_error::kPathNotFound;
    }
    Node* node = s_->Lookup(p);
    if (node == nullptr || !sim::DeviceKeyOf(p.Last()).empty()) {
      s_->SetError(dos_error::kFileNotFound);
      return dos_error::kFileNotFound;
    }
    // The directory and label bits cannot be set or cleared this way.
    uint8_t fixed = node->attributes & (attr::kDirectory | attr::kVolumeLabel);
    // Fails only if a bit is asked for that the entry lacks. For a directory the caller may pass
    // the directory bit or leave it out; either way the entry keeps it.
    if ((attributes & (attr::kDirectory | attr::kVolumeLabel) & ~fixed) != 0) {
      s_->SetError(dos_error::kAccessDenied);
      return dos_error::kAccessDenied;
    }
    node->attributes =
        static_cast<uint8_t>((attributes & ~(attr::kDirectory | attr::kVolumeLabel)) | fixed);
    return 0;
  }());
}

// --- Names and directories ----------------------------------------------------

bool SimulatedDos::ExpandPath(std::string_view spec, std::string& fullPath) {
  // Nothing has to exist for this, and wildcards may stand in the last part. On failure fullPath
  // is left unchanged.
  Path p;
  if (!s_->Parse(spec, true, p)) return false;
  fullPath = p.Text();
  return true;
}

// Compares normalized full paths, so "a.txt" and "C:\WORK\A.TXT" are the same file when C:\WORK is
// current. Device names give false even when both are equal.
bool SimulatedDos::IsOutputFile(std::string_view output, std::string_view input) {
  if (output.empty() || input.empty()) return false;
  Path in, out;
  if (!s_->Parse(input, false, in) || !s_->Parse(output, false, out)) return false;
  if (!sim::DeviceKeyOf(in.Last()).empty() || !sim::DeviceKeyOf(out.Last()).empty()) return false;
  return in.Text() == out.Text();
}

char SimulatedDos::PathSeparator() { return '\\'; }

// A bad path and a search without matches both give an empty list, and no error is recorded.
// Entries come in the order the directory holds them, not sorted.
std::vector<DirEntry> SimulatedDos::FindFiles(std::string_view pathPattern, uint8_t attributeMask) {
  std::vector<DirEntry> found;
  Path p;
  if (!s_->Parse(pathPattern, true, p)) return found;
  Node* dir = s_->ParentDirectory(p);
  if (dir == nullptr) return found;
  std::string pattern = p.Last();
  // Only an exact name can find a device; "*.*" does not list any.
  if (!sim::HasWildcard(pattern)) {
    // A device is found in every directory.
    std::string key = sim::DeviceKeyOf(pattern);
    if (!key.empty()) {
      // The name comes back without its extension, so "PRN.TXT" gives "PRN". The attribute mask is
      // not asked.
      found.push_back(DirEntry{sim::DeviceBaseName(pattern), 0, s_->NowPacked()});
      return found;
    }
  }
  const std::string patternFcb = sim::FcbForm(pattern);
  // A mask of exactly the label bit finds the label only.
  const bool labelsOnly = attributeMask == attr::kVolumeLabel;
  // An entry with any of these bits needs the same bits in the mask: a hidden directory is found
  // only if both are given. Read-only and archive do not hold an entry back.
  const uint8_t special = attr::kHidden | attr::kSystem | attr::kDirectory;
  auto admit = [&](const std::string& name, uint8_t attributes, uint32_t time) {
    if ((attributes & attr::kVolumeLabel) != 0) {
      if ((attributeMask & attr::kVolumeLabel) == 0) return;
    } else if (labelsOnly || (attributes & special & ~attributeMask) != 0) {
      return;
    }
    if (!sim::FcbMatches(patternFcb, sim::FcbForm(name))) return;
    found.push_back(DirEntry{name, attributes, time});
  };
  // The root has no dot entries. Elsewhere they pass the same tests as the children, so "*.*" with
  // the directory bit finds them and "*.TXT" does not.
  if (dir != &s_->root) {
    admit(".", attr::kDirectory, dir->packedTime);
    admit("..", attr::kDirectory, dir->packedTime);
  }
  for (const auto& child : dir->children) admit(child->name, child->attributes, child->packedTime);
  return found;
}

}  // namespace velm
