/*
 * Runs registered cleanups when a termination signal ends the process, so that temporary paths do
 * not stay behind. Owners put an action and its context into a fixed table of atomic pointers,
 * which the handler walks without locks or allocation. A path owner registers its removal and
 * withdraws it on release, while a separate guard holds the signals back for a scope. Cleanups run
 * only once the handlers are installed.
 */
#include "platform/HostSignals.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace velm::host {
namespace {

// Never changed once published, so the handler sees a matching action and context or no entry.
struct Cleanup {
  void (*action)(void*);
  void* context;
};

// A handful suffices: the output being replaced, a clone copy, the terminal.
constexpr int kSlots = 16;
std::atomic<const Cleanup*> slots[kSlots];

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) sigaddset(&set, sig);
  return set;
}

// Actions run inside the handler and must be async-signal-safe, as unlink is. SIGTERM (15) ends
// with status 143.
void OnTerminationSignal(int sig) {
  for (std::atomic<const Cleanup*>& slot : slots) {
    const Cleanup* c = slot.load();
    if (c != nullptr) c->action(c->context);
  }
  if (sig == SIGINT) {
    // Ended by the signal itself: a calling shell then stops as well.
    signal(SIGINT, SIG_DFL);
    // SIGINT is blocked while its handler runs; without unblocking, the raised signal would only
    // stay pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGINT);
  }
  _exit(128 + sig);
}

void RemovePath(void* path) { unlink(static_cast<const char*>(path)); }

}  // namespace

void InstallTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  // Blocks all three during the handler, so a second signal cannot start the cleanups again
  // midway.
  action.sa_mask = TerminationSet();
  for (int sig : kTerminationSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started us (nohup, a background job)
    // stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

int AddSignalCleanup(void (*action)(void*), void* context) {
  const Cleanup* entry = new Cleanup{action, context};
  for (int i = 0; i < kSlots; ++i) {
    // Reset on each pass, because a failed exchange overwrites it with the slot's occupant.
    const Cleanup* expected = nullptr;
    if (slots[i].compare_exchange_strong(expected, entry)) return i;
  }
  delete entry;
  return -1;
}

void RemoveSignalCleanup(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  // Emptied before it is freed: a handler running now sees one or the other.
  delete slots[slot].exchange(nullptr);
}

PathRemovedOnSignal::PathRemovedOnSignal(const std::string& path) {
  // A heap copy keeps its address when the object moves, so the registered context stays valid.
  path_ = new char[path.size() + 1];
  std::memcpy(path_, path.c_str(), path.size() + 1);
  slot_ = AddSignalCleanup(RemovePath, path_);
}

PathRemovedOnSignal::~PathRemovedOnSignal() { Release(); }

PathRemovedOnSignal::PathRemovedOnSignal(PathRemovedOnSignal&& other) noexcept
    : slot_(other.slot_), path_(other.path_) {
  other.slot_ = -1;
  other.path_ = nullptr;
}

PathRemovedOnSignal& PathRemovedOnSignal::operator=(PathRemovedOnSignal&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    path_ = other.path_;
    other.slot_ = -1;
    other.path_ = nullptr;
  }
  return *this;
}

void PathRemovedOnSignal::Release() {
  // The slot goes first: the handler must not find a path already freed.
  RemoveSignalCleanup(slot_);
  slot_ = -1;
  delete[] path_;
  path_ = nullptr;
}

// A signal arriving meanwhile stays pending until the destructor restores the earlier mask, which
// lets these guards nest.
TerminationSignalsHeld::TerminationSignalsHeld() {
  sigset_t set = TerminationSet();
  sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminationSignalsHeld::~TerminationSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace velm::host
