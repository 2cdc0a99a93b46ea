#include "platform/HostMappedView.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace velm::host {
namespace {

// A signal handler can reach nothing but process-wide state: the mapped
// windows are listed here by their owners, which take them out again.
struct GuardedWindow {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};
// One window per open input; a run has one input and a prologue at once.
constexpr int kGuardedWindows = 8;
GuardedWindow guarded[kGuardedWindows];
std::atomic<bool> guardInstalled{false};
struct sigaction previousBusAction;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (GuardedWindow& w : guarded) {
    const uintptr_t begin = w.begin.load(), end = w.end.load();
    if (at < begin || at >= end) continue;
    // The bytes the file lost read as zeros until the owner notices.
    const uintptr_t page = at & ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      w.damaged.store(true);
      return;
    }
  }
  // Not ours: whatever handled it before (the default ends the process).
  if (previousBusAction.sa_flags & SA_SIGINFO) {
    previousBusAction.sa_sigaction(sig, info, context);
    return;
  }
  if (previousBusAction.sa_handler != SIG_IGN && previousBusAction.sa_handler != SIG_DFL) {
    previousBusAction.sa_handler(sig);
    return;
  }
  signal(SIGBUS, SIG_DFL);  // the fault repeats on return and ends the process
}

void InstallGuard() {
  if (guardInstalled.exchange(true)) return;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previousBusAction);
}

int TakeGuardSlot(uintptr_t begin, uintptr_t end) {
  for (int i = 0; i < kGuardedWindows; ++i) {
    uintptr_t expected = 0;
    if (guarded[i].begin.compare_exchange_strong(expected, begin)) {
      guarded[i].damaged.store(false);
      guarded[i].end.store(end);
      return i;
    }
  }
  return -1;
}

}  // namespace

MappedView::~MappedView() { Release(); }

MappedView::MappedView(MappedView&& other) noexcept : uses_(other.uses_) {
  for (int i = 0; i < kWindows; ++i) {
    windows_[i] = other.windows_[i];
    other.windows_[i] = Window{};
  }
}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
  if (this != &other) {
    Release();
    uses_ = other.uses_;
    for (int i = 0; i < kWindows; ++i) {
      windows_[i] = other.windows_[i];
      other.windows_[i] = Window{};
    }
  }
  return *this;
}

int MappedView::Unmap(Window& w) {
  int err = 0;
  if (w.guardSlot >= 0) {
    GuardedWindow& g = guarded[w.guardSlot];
    g.end.store(0);
    g.begin.store(0);
    if (g.damaged.exchange(false)) err = EIO;
  }
  if (w.address != nullptr) munmap(w.address, w.length);
  w = Window{};
  return err;
}

int MappedView::Release() {
  int err = 0;
  for (Window& w : windows_)
    if (Unmap(w) != 0) err = EIO;
  return err;
}

int MappedView::At(int fd, off_t offset, std::size_t count, const uint8_t*& view,
                   std::size_t& delivered) {
  view = nullptr;
  delivered = 0;
  for (const Window& w : windows_)
    if (w.guardSlot >= 0 && guarded[w.guardSlot].damaged.load()) {
      Release();
      return EIO;
    }
  Window* hit = nullptr;
  for (Window& w : windows_)
    if (w.address != nullptr && offset >= w.start &&
        offset < w.start + static_cast<off_t>(w.length))
      hit = &w;
  if (hit == nullptr) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    if (offset >= st.st_size) return 0;
    // Windows start at multiples of their size, so that the pages of one
    // part of the file are mapped once.
    const off_t start = offset - offset % static_cast<off_t>(kWindowSize);
    const std::size_t length =
        static_cast<std::size_t>(std::min<off_t>(st.st_size - start, kWindowSize));
    Window* oldest = &windows_[0];
    for (Window& w : windows_)
      if (w.lastUse < oldest->lastUse) oldest = &w;
    if (Unmap(*oldest) != 0) {
      Release();
      return EIO;
    }
    InstallGuard();
    void* address = mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, start);
    if (address == MAP_FAILED) return errno;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    const int slot = TakeGuardSlot(begin, begin + length);
    if (slot < 0) {
      // Unguarded, a shortened file could end the process.
      munmap(address, length);
      return ENOTSUP;
    }
    *oldest = Window{address, length, start, slot, 0};
    hit = oldest;
  }
  hit->lastUse = ++uses_;
  const std::size_t at = static_cast<std::size_t>(offset - hit->start);
  view = static_cast<const uint8_t*>(hit->address) + at;
  delivered = std::min(count, hit->length - at);
  return 0;
}

}  // namespace velm::host
