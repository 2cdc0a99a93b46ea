// Reading a disk file without copying it: the program reads its bytes in
// place, in windows of the file mapped into memory. The pages come straight
// from the system's cache, so a job that reads its input twice (a booklet,
// a two-pass job) copies nothing a second time. Two windows are kept, so
// that a booklet, which takes its pages from the front and the back of the
// document in turn, maps each part of the file about once.
//
// A file made shorter by another program while a window of it is mapped
// would end the process with SIGBUS when the missing bytes are touched. The
// guard installed here maps zero bytes over them instead and marks the
// window damaged; the next use of the view reports it, so the run fails
// with a message and its output is dropped.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace velm::host {

class MappedView {
 public:
  // Large enough to make each mapping cheap, small enough that the mapped
  // pages keep the process's memory flat.
  static constexpr std::size_t kWindowSize = std::size_t{128} << 10;

  MappedView() = default;
  ~MappedView();
  MappedView(MappedView&& other) noexcept;
  MappedView& operator=(MappedView&& other) noexcept;
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  // Points `view` at up to `count` bytes of the file from `offset` (none
  // past its end; fewer where a window ends), valid until the next call.
  // Returns 0 or an errno value: EIO when the file was cut short under a
  // window, ENOTSUP when no window can be guarded (the caller reads instead).
  int At(int fd, off_t offset, std::size_t count, const uint8_t*& view, std::size_t& delivered);
  // Unmaps the windows; EIO when one was damaged, else 0.
  int Release();

 private:
  struct Window {
    void* address = nullptr;
    std::size_t length = 0;  // bytes of the file it holds
    off_t start = 0;
    int guardSlot = -1;
    uint64_t lastUse = 0;
  };
  static constexpr int kWindows = 2;
  int Unmap(Window& w);

  Window windows_[kWindows];
  uint64_t uses_ = 0;
};

}  // namespace velm::host
