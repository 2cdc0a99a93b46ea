// What the host does when SIGTERM, SIGHUP, SIGINT or SIGQUIT ends the
// process: every child velm started is ended first (its whole process
// group; a spooler given a complete job is let finish instead) and waited
// for, so that no program goes on writing a file or hands a cut-off print
// job to the spooler; then the work registered here (a temporary file to
// remove, a terminal to put back) is done, and the
// process ends: 128 + the signal for SIGTERM and SIGHUP; SIGINT and SIGQUIT
// end it by the signal itself, so that a shell script that started velm
// stops too. SIGTSTP puts the terminal back and stops the children with
// velm; when it goes on, they go on and the terminal is raw again.
//
// A signal handler can reach nothing but process-wide state, so this is the
// one registry of the host that is not owned by a HostPlatform; every entry
// belongs to the object that added it, which removes it again.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>

namespace velm::host {

// Installs the handlers (once per process; the real binary's main does it).
void InstallTerminationHandlers();

// Work for the handler. `action` must be async-signal-safe (close, unlink,
// tcsetattr); it gets `context` back. `suspend` and `resume`, when given,
// run before a stop (SIGTSTP) and when the process goes on again. Returns a
// slot to remove it by, or -1 when the registry is full (the work is then
// not done on a signal).
int AddSignalCleanup(void (*action)(void*), void* context, void (*suspend)(void*) = nullptr,
                     void (*resume)(void*) = nullptr);
void RemoveSignalCleanup(int slot);

// A child process (the leader of its own process group) that a signal
// ending velm must end first. Registered while the termination signals are
// held (see below), so that no child can be started and missed.
void AddChildToEnd(pid_t pid);
// Also ends its being let finish.
void RemoveChildToEnd(pid_t pid);

// A registered child that already has all it needs to finish its work (the
// spooler, given a complete print job): a signal ending velm waits for it,
// up to a minute, instead of ending it, since ending it would leave an
// empty or cut-off job in the scheduler. What it wrote into `reportFd` (a
// file, read from its start) is then shown on standard error, so that the
// user learns what became of the job.
void LetChildFinish(pid_t pid, int reportFd);

// Ends the process group led by `pid` and reaps its leader: SIGTERM, and
// SIGKILL when it has not ended within a few seconds. Async-signal-safe.
// The wait status, or -1 when there was no such child.
int EndChildProcessGroup(pid_t pid);

// Removes the folder and everything in it (a child's private temporary
// folder: what the program left there). Async-signal-safe on Linux.
void RemoveFolderTree(const char* path);

// A file, or a folder with everything in it, to remove when a signal ends
// the process. Owns a copy of the path.
class PathRemovedOnSignal {
 public:
  enum class Removal { kFile, kFolderTree };
  PathRemovedOnSignal() = default;
  explicit PathRemovedOnSignal(const std::string& path, Removal removal = Removal::kFile);
  ~PathRemovedOnSignal();
  PathRemovedOnSignal(PathRemovedOnSignal&& other) noexcept;
  PathRemovedOnSignal& operator=(PathRemovedOnSignal&& other) noexcept;
  PathRemovedOnSignal(const PathRemovedOnSignal&) = delete;
  PathRemovedOnSignal& operator=(const PathRemovedOnSignal&) = delete;
  // The path is no longer ours to remove (renamed into place, or removed).
  void Release();

 private:
  int slot_ = -1;
  char* path_ = nullptr;
};

// Holds the termination signals back for its lifetime, so that a file made
// and registered in between cannot be left behind, and a copy over a file
// is not cut off half-way.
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
