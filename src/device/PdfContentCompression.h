// The compressor of the PDF writer's content streams: libdeflate at a
// level, and a thread that compresses the finished sides in batches.
#pragma once

#include <libdeflate.h>
#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "device/PdfSyntax.h"
#include "device/PdfWriter.h"

namespace velm {

// libdeflate: one pass over a whole buffer, some three times as fast as
// zlib at the same ratio.
class Deflater {
 public:
  ~Deflater() {
    for (libdeflate_compressor* c : by_)
      if (c != nullptr) libdeflate_free_compressor(c);
  }
  std::string_view Deflate(std::string_view data, int level, std::string& out) {
    libdeflate_compressor*& c = by_[level];
    if (c == nullptr) c = libdeflate_alloc_compressor(level);
    if (c == nullptr) throw std::bad_alloc();
    const std::size_t bound = libdeflate_zlib_compress_bound(c, data.size());
    if (out.size() < bound) out.resize(bound);
    const std::size_t n =
        libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size());
    return std::string_view(out.data(), n);
  }

 private:
  libdeflate_compressor* by_[13] = {};
};

// The content streams of the sides, compressed one at a time by a thread
// of their own, which takes no signals; the pages of placed documents are
// compressed at once.
struct PdfWriter::Compressor {
  Deflater now;  // the caller's
  std::string nowOut;

  std::thread worker;
  std::mutex m;
  std::condition_variable cv;
  // A batch of sides: handing each over alone costs a thread's wake-up
  // per side, much of a text job's time.
  std::vector<std::string> in, out;
  std::vector<std::string_view> deflated;
  bool submitted = false, done = false, quit = false;
  Deflater background;

  ~Compressor() {
    if (!worker.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m);
      quit = true;
    }
    cv.notify_all();
    worker.join();
  }
  void Start() {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    worker = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  void Run() {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [this] { return quit || (submitted && !done); });
      if (quit) return;
      lock.unlock();
      if (out.size() < in.size()) out.resize(in.size());
      deflated.resize(in.size());
      for (std::size_t i = 0; i < in.size(); ++i)
        deflated[i] = background.Deflate(in[i], kOwnLevel, out[i]);
      lock.lock();
      done = true;
      cv.notify_all();
    }
  }
  // Hands over the sides' contents (the caller's vector gets the old ones).
  void Submit(std::vector<std::string>& batch) {
    if (!worker.joinable()) Start();
    {
      std::lock_guard<std::mutex> lock(m);
      in.swap(batch);
      submitted = true;
      done = false;
    }
    cv.notify_all();
  }
  // Once the last sides are written: the buffers go back to the system
  // before the fonts are read.
  void Release() {
    std::vector<std::string>().swap(in);
    std::vector<std::string>().swap(out);
    std::vector<std::string_view>().swap(deflated);
  }
  const std::vector<std::string_view>& Result() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return done; });
    submitted = false;
    return deflated;
  }
};

}  // namespace velm
