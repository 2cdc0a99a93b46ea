// A failed allocation anywhere in a run ends it with run-time error 203,
// as the program's own allocation failures do. The allocator of this test
// binary can be told to fail once, at the n-th allocation from now.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace {

// Allocations still to pass before the one that fails; negative: none fails.
long gAllocationsBeforeFailure = -1;
long gAllocationsSeen = 0;

void* Allocate(std::size_t n) {
  ++gAllocationsSeen;
  if (gAllocationsBeforeFailure == 0) {
    gAllocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (gAllocationsBeforeFailure > 0) --gAllocationsBeforeFailure;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace velm {
namespace {

TEST(AllocationFailure, EveryAllocationOfARunEndsWithRuntimeError203) {
  // A text job and a PostScript job, each with a header, a booklet and a
  // prologue file: most paths of a run allocate somewhere.
  struct Job {
    const char* tail;
  } jobs[] = {{"/N:2 /Booklet /PRologue:P.PS A.TXT"}, {"/N:4 B.PS"}};
  for (const Job& job : jobs) {
    auto prepare = [](SimulatedDos& dos) {
      dos.AddFile("C:\\A.TXT", std::string(3000, 'a') + "\n(b)\tc\n\fd\n");
      dos.AddFile("C:\\P.PS", "%!PS\n/x 1 def\n");
      dos.AddFile("C:\\B.PS",
                  "%!PS-Adobe-3.0\n%%EndProlog\n%%Page: 1 1\nshowpage\n"
                  "%%Page: 2 2\nshowpage\n%%Trailer\n");
    };
    SimulatedDos counting;
    prepare(counting);
    gAllocationsSeen = 0;
    ASSERT_EQ(test::RunOnSim(counting, job.tail).exitCode, 0);
    const long total = gAllocationsSeen;
    ASSERT_GT(total, 10);

    long failedRuns = 0;
    for (long k = 0; k < total; ++k) {
      SimulatedDos dos;
      prepare(dos);
      dos.SetCommandTail(std::string(" ") + job.tail);
      gAllocationsBeforeFailure = k;
      const std::size_t before = dos.Transcript().size();
      const int exitCode = RunVelm(dos);
      const bool failed = gAllocationsBeforeFailure < 0;
      gAllocationsBeforeFailure = -1;
      if (!failed) continue;  // the run allocated less this time
      ++failedRuns;
      const std::string console = dos.Transcript().substr(before);
      EXPECT_EQ(exitCode, 1) << job.tail << ", allocation " << k;
      EXPECT_NE(console.find("VELM: Runtime error #203;"), std::string::npos)
          << job.tail << ", allocation " << k << ":\n"
          << console;
    }
    EXPECT_GT(failedRuns, total / 2) << job.tail;
  }
}

}  // namespace
}  // namespace velm
