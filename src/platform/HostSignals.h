// What the host does when SIGTERM, SIGHUP or SIGINT ends the process: the
// work registered here (a temporary file to remove, a terminal to put back)
// is done, then the process ends: 128 + the signal for SIGTERM and SIGHUP;
// SIGINT ends it by the signal itself, so that a shell script that started
// velm stops too.
//
// A signal handler can reach nothing but process-wide state, so this is the
// one registry of the host that is not owned by a HostPlatform; every entry
// belongs to the object that added it, which removes it again.
#pragma once

#include <csignal>
#include <string>

namespace velm::host {

// Installs the handlers (once per process; the real binary's main does it).
void InstallTerminationHandlers();

// Work for the handler. `action` must be async-signal-safe (close, unlink,
// tcsetattr); it gets `context` back. Returns a slot to remove it by, or -1
// when the registry is full (the work is then not done on a signal).
int AddSignalCleanup(void (*action)(void*), void* context);
void RemoveSignalCleanup(int slot);

// A file to remove when a signal ends the process. Owns a copy of the path.
class PathRemovedOnSignal {
 public:
  PathRemovedOnSignal() = default;
  explicit PathRemovedOnSignal(const std::string& path);
  ~PathRemovedOnSignal();
  PathRemovedOnSignal(PathRemovedOnSignal&& other) noexcept;
  PathRemovedOnSignal& operator=(PathRemovedOnSignal&& other) noexcept;
  PathRemovedOnSignal(const PathRemovedOnSignal&) = delete;
  PathRemovedOnSignal& operator=(const PathRemovedOnSignal&) = delete;
  // The file is no longer ours to remove (renamed into place, or removed).
  void Release();

 private:
  int slot_ = -1;
  char* path_ = nullptr;
};

// Holds the termination signals back for its lifetime, so that a file made
// and registered in between cannot be left behind.
class TerminationSignalsHeld {
 public:
  TerminationSignalsHeld();
  ~TerminationSignalsHeld();
  TerminationSignalsHeld(const TerminationSignalsHeld&) = delete;
  TerminationSignalsHeld& operator=(const TerminationSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace velm::host
