#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "platform/SimulatedDos.h"
#include "runtime/InputReader.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/JobContext.h"

namespace velm {
using test::JobContext;
namespace {

struct Reader {
  SimulatedDos dos;
  JobContext rc{dos};
  InputReader& in = rc.input;

  explicit Reader(std::string_view content) {
    dos.AddFile("C:\\IN.TXT", content);
    in.Open(rc, "C:\\IN.TXT");
  }
  std::string Line() {
    std::string s;
    in.ReadLine(rc, s);
    return s;
  }
};

TEST(InputReader, EmptyFileIsAtItsEndAtOnce) {
  Reader r("");
  EXPECT_EQ(r.in.fileSize(), 0);
  EXPECT_TRUE(r.in.atEnd());
  EXPECT_EQ(r.in.ReadByte(r.rc), 26);
  EXPECT_EQ(r.in.position(), 1);
}

TEST(InputReader, SeeksBeforeTheFirstAndPastTheLastByte) {
  Reader r("abc");
  r.in.Seek(r.rc, 0);
  EXPECT_EQ(r.in.ReadByte(r.rc), 'a');
  r.in.Seek(r.rc, -7);
  EXPECT_EQ(r.in.position(), 1);
  EXPECT_EQ(r.in.ReadByte(r.rc), 'a');
  r.in.Seek(r.rc, 3);
  EXPECT_EQ(r.in.ReadByte(r.rc), 'c');
  EXPECT_EQ(r.in.position(), 4);
  r.in.Seek(r.rc, 10);
  EXPECT_TRUE(r.in.atEnd());
  EXPECT_EQ(r.in.position(), 10);
  EXPECT_EQ(r.in.lineStart(), 10);
  EXPECT_EQ(r.in.ReadByte(r.rc), 26);
  EXPECT_EQ(r.in.position(), 10);
}

TEST(InputReader, ByteTwentySixInsideTheFileIsAnOrdinaryByte) {
  Reader r(
      "ab\x1A"
      "cd\nef\n");
  EXPECT_EQ(r.in.ReadByte(r.rc), 'a');
  EXPECT_EQ(r.in.ReadByte(r.rc), 'b');
  EXPECT_EQ(r.in.ReadByte(r.rc), 26);
  EXPECT_FALSE(r.in.atEnd());
  EXPECT_EQ(r.in.ReadByte(r.rc), 'c');
  EXPECT_EQ(r.in.lineStart(), 4);  // the byte after 26 begins a line
  r.in.Seek(r.rc, 1);
  EXPECT_EQ(r.Line(), "abcd");     // 26 is dropped and does not end the line
  EXPECT_EQ(r.in.lineStart(), 4);  // but the byte after it still begins a line
  EXPECT_EQ(r.in.position(), 7);
  EXPECT_EQ(r.Line(), "ef");
  EXPECT_EQ(r.in.lineStart(), 7);
}

TEST(InputReader, LineStartingOnABlockBoundary) {
  std::string content(1023, 'x');
  content += '\n';
  content += "second\n";
  Reader r(content);
  EXPECT_EQ(r.Line().size(), 255u);  // kept characters beyond 255 are dropped
  EXPECT_EQ(r.in.position(), 1025);
  EXPECT_EQ(r.Line(), "second");
  EXPECT_EQ(r.in.lineStart(), 1025);
}

TEST(InputReader, CarriageReturnsAloneDoNotEndALine) {
  std::string content;
  for (int i = 0; i < 100; ++i) content += "abcd\r";
  Reader r(content);
  std::string line = r.Line();
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(line.substr(0, 8), "abcdabcd");
  EXPECT_TRUE(r.in.atEnd());
}

TEST(InputReader, ControlCharactersDroppedTabsKept) {
  Reader r(
      "a\tb\x01"
      "c\x0C"
      "next");
  EXPECT_EQ(r.Line(), "a\tbc");
  EXPECT_EQ(r.Line(), "next");
}

TEST(InputReader, WholeFileEndKeepsALastCharacterThatIsNoLineEnd) {
  struct Case {
    std::string content;
    Pos end;
  } cases[] = {{"abc\n", 4}, {"abc", 4}, {"ab\f", 3}, {"ab\x1A", 3}, {"", 0}};
  for (const Case& c : cases) {
    Reader r(c.content);
    EXPECT_EQ(r.in.WholeFileEnd(r.rc), c.end) << testing::PrintToString(c.content);
  }
}

// A seek into the block in hand is served from it, one outside reads the
// file again; both read the same bytes with the same line bookkeeping.
TEST(InputReader, SeeksInsideAndOutsideTheBlockInHand) {
  std::string content;
  for (int i = 0; content.size() < 3 * InputReader::kBufferSize; ++i)
    content += "line " + std::to_string(i) + (i % 7 == 0 ? "\f" : "\n");
  const Pos block = InputReader::kBufferSize;
  const Pos targets[] = {
      block + 10, block + 3,     2 * block - 1, 5,
      2 * block,  2 * block + 1, block + 2,     static_cast<Pos>(content.size())};
  Reader r(content);
  for (Pos target : targets) {
    SCOPED_TRACE(target);
    r.in.Seek(r.rc, target);
    EXPECT_EQ(r.in.position(), target);
    EXPECT_EQ(r.in.lineStart(), target);
    std::string expected = content.substr(static_cast<std::size_t>(target - 1), 40);
    for (char c : expected) EXPECT_EQ(r.in.ReadByte(r.rc), static_cast<uint8_t>(c));
    // The line start moves only past a line end, as when reading on.
    Pos start = target;
    for (std::size_t i = 0; i + 1 < expected.size(); ++i)
      if (expected[i] == '\n' || expected[i] == '\f') start = target + static_cast<Pos>(i) + 1;
    EXPECT_EQ(r.in.lineStart(), start);
  }
  EXPECT_EQ(r.in.ReadByte(r.rc), 26);
  EXPECT_TRUE(r.in.atEnd());
}

// A seek for a range reads just the range, and reading on past it goes on
// with the right bytes, as after a plain seek.
TEST(InputReader, RangeSeeksReadTheRangeAndReadOnPastIt) {
  std::string content;
  for (int i = 0; content.size() < 3 * InputReader::kBufferSize; ++i)
    content += "line " + std::to_string(i) + "\n";
  const Pos block = InputReader::kBufferSize;
  struct Case {
    Pos start;
    Pos length;
    std::size_t buffered;  // bytes in the block after the seek
  } cases[] = {
      {2 * block + 100, 3000, 3000},                   // a page far away: its bytes only
      {5, 1, 1},                                       // a single byte
      {block - 10, 20, 20},                            // across a block boundary
      {10, 2 * block, std::size_t(block)},             // longer than a block: a whole block
      {static_cast<Pos>(content.size()) - 5, 100, 6},  // past the end: what there is
  };
  Reader r(content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    r.in.Seek(r.rc, c.start + 50000 > static_cast<Pos>(content.size()) ? 1 : c.start + 50000);
    r.in.Seek(r.rc, c.start, c.start + c.length);
    EXPECT_EQ(static_cast<std::size_t>(r.in.BufferedEnd() - r.in.BufferedBegin()),
              std::min(c.buffered, content.size() - static_cast<std::size_t>(c.start - 1)));
    const std::string expected = content.substr(static_cast<std::size_t>(c.start - 1), 5000);
    std::string got;
    for (std::size_t i = 0; i < expected.size(); ++i) got += static_cast<char>(r.in.ReadByte(r.rc));
    EXPECT_EQ(got, expected);
  }
}

// Taking runs with line ends anywhere in them leaves the reader as reading
// them byte by byte does.
TEST(InputReader, ConsumedRunsAgreeWithReadingByteByByte) {
  const char alphabet[] = "ab\n\n\f\x1a\r";
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 gen(seed);
    std::string content;
    while (content.size() < 3000) content.push_back(alphabet[gen() % (sizeof alphabet - 1)]);
    Reader runs(content), bytes(content);
    while (!bytes.in.atEnd()) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " at " << bytes.in.position());
      int available = static_cast<int>(runs.in.BufferedEnd() - runs.in.BufferedBegin());
      int n = std::min(available, static_cast<int>(gen() % 40));
      runs.in.ConsumeRun(n);
      for (int i = 0; i < n; ++i) bytes.in.ReadByte(bytes.rc);
      ASSERT_EQ(runs.in.position(), bytes.in.position());
      ASSERT_EQ(runs.in.lineStart(), bytes.in.lineStart());
      // The next byte read sets the line start from what the run left.
      ASSERT_EQ(runs.in.ReadByte(runs.rc), bytes.in.ReadByte(bytes.rc));
      ASSERT_EQ(runs.in.lineStart(), bytes.in.lineStart());
      ASSERT_EQ(runs.in.atEnd(), bytes.in.atEnd());
    }
  }
}

// Blocks are read into an aligned buffer, which the system fills at full
// speed.
TEST(InputReader, BlockBufferIsAligned) {
  Reader r("abc");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r.in.BufferedBegin()) % 64, 0u);
  auto heap = std::make_unique<RunContext>(r.dos);
  heap->input.Open(*heap, "C:\\IN.TXT");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap->input.BufferedBegin()) % 64, 0u);
}

TEST(InputReader, MissingFileEndsTheRun) {
  SimulatedDos dos;
  JobContext rc(dos);
  EXPECT_THROW(rc.input.Open(rc, "C:\\NONE.TXT"), RunEnded);
  EXPECT_NE(dos.Transcript().find("VELM: Could not open: C:\\NONE.TXT."), std::string::npos);
}

}  // namespace
}  // namespace velm
