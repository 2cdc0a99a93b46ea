#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compose/SpanCopier.h"
#include "job/ProgressLine.h"
#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "support/JobContext.h"

namespace velm {
using test::JobContext;
namespace {

// The input file open in the reader and the output on the printer, which
// records every write it receives.
struct CopyRig {
  SimulatedDos dos;
  JobContext rc{dos};

  explicit CopyRig(const std::string& content) {
    dos.AddFile("C:\\IN.PS", content);
    rc.input.Open(rc, "C:\\IN.PS");
    rc.output.Open(rc, "PRN");
  }
  std::vector<std::string> Copy(Pos start, Pos end) {
    std::size_t before = dos.DeviceWrites("PRN").size();
    CopySpan(rc, start, end);
    std::vector<std::string> w = dos.DeviceWrites("PRN");
    return std::vector<std::string>(w.begin() + static_cast<long>(before), w.end());
  }
};

struct CopyCase {
  const char* name;
  std::string content;
  Pos start, end;
  std::vector<std::string> writes;
};

std::string Filler(std::size_t n, char last) {
  std::string s;
  for (std::size_t i = 0; i + 1 < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  s.push_back(last);
  return s;
}

TEST(SpanCopier, CopiesRangesInChunksWithoutByte4) {
  const std::string page1 = "%%Page: 1 1\n(a)\r\n\f\x1a\xff\xe9\n";
  const std::string lf600 = Filler(600, '\n');
  const std::string x600 = Filler(600, 'x');
  const std::vector<CopyCase> cases = {
      // Ends with the line feed before the next page: byte for byte,
      // carriage returns, form feeds, byte 26 and high bytes included.
      {"PageBeforeNextPageComment",
       page1 + "%%Page: 2 2\n",
       1,
       static_cast<Pos>(page1.size()) + 1,
       {page1}},
      {"EndsInsideALine", "abc _bp def\n", 1, 5, {"abc \r\n"}},
      {"LastByteIs4",
       "ab\x04"
       "cd",
       1,
       4,
       {"ab\r\n"}},
      {"Byte4InsideIsLeftOut",
       "a\x04\x04"
       "b\n",
       1,
       6,
       {"ab\n"}},
      {"OnlyBytes4", "\x04\x04\x04", 1, 4, {"\r\n"}},
      {"StartsBeyondTheEnd", "abc", 10, 20, {"\r\n"}},
      {"EndBeyondTheEndStopsThere", "abc", 2, 99, {"bc\r\n"}},
      {"StartZeroIsTheFirstByte", "abc\n", 0, 3, {"ab\r\n"}},
      {"EmptyRange", "abc\n", 3, 3, {}},
      {"ReversedRange", "abc\n", 3, 1, {}},
      {"Range600EndingInLineFeed",
       lf600,
       1,
       601,
       {lf600.substr(0, 253), lf600.substr(253, 253), lf600.substr(506)}},
      {"Range600WithoutLineEnd",
       x600,
       1,
       601,
       {x600.substr(0, 253), x600.substr(253, 253), x600.substr(506) + "\r\n"}},
      // A full chunk is written only when one more byte is read: a byte 4
      // after it leaves the line end alone in the last write.
      {"FullChunkThenByte4", Filler(253, 'x') + "\x04", 1, 255, {Filler(253, 'x'), "\r\n"}},
      {"FullChunkAtTheEnd", Filler(253, 'x'), 1, 254, {Filler(253, 'x') + "\r\n"}},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    CopyRig rig(c.content);
    EXPECT_EQ(rig.Copy(c.start, c.end), c.writes);
  }
}

// What the copy must come to: the bytes read one at a time from start,
// written as the algorithm of the chunk buffer says.
std::vector<std::string> ReferenceWrites(const std::string& content, Pos start, Pos end) {
  std::vector<std::string> writes;
  std::string chunk;
  uint8_t last = 0;
  for (Pos p = start < 1 ? 1 : start; p < end && p <= static_cast<Pos>(content.size()); ++p) {
    uint8_t c = static_cast<uint8_t>(content[static_cast<std::size_t>(p - 1)]);
    if (chunk.size() >= 253) {
      writes.push_back(chunk);
      chunk.clear();
    }
    if (c != 4) chunk.push_back(static_cast<char>(c));
    last = c;
  }
  if (last != 10) chunk += "\r\n";
  if (!chunk.empty()) writes.push_back(chunk);
  return writes;
}

// Copies [start, end) and checks the writes against the byte-at-a-time
// algorithm, and the reader against reading the range byte by byte.
void ExpectCopiesLikeByteByByte(const std::string& content, Pos start, Pos end) {
  CopyRig rig(content);
  ASSERT_EQ(rig.Copy(start, end), ReferenceWrites(content, start, end));

  JobContext byBytes(rig.dos);
  byBytes.input.Open(byBytes, "C:\\IN.PS");
  byBytes.input.Seek(byBytes, start);
  while (byBytes.input.position() < end && !byBytes.input.atEnd()) byBytes.input.ReadByte(byBytes);
  ASSERT_EQ(rig.rc.input.position(), byBytes.input.position());
  ASSERT_EQ(rig.rc.input.lineStart(), byBytes.input.lineStart());
  // The next byte read after the copy is the same too (it sets the line
  // start from what the copy left).
  ASSERT_EQ(rig.rc.input.ReadByte(rig.rc), byBytes.input.ReadByte(byBytes));
  ASSERT_EQ(rig.rc.input.lineStart(), byBytes.input.lineStart());
  ASSERT_EQ(rig.rc.input.atEnd(), byBytes.input.atEnd());
}

// Ranges full of bytes 4 and line ends must be written exactly as the
// byte-at-a-time algorithm writes them, and leave the reader where reading
// byte by byte would.
TEST(SpanCopier, AgreesWithByteAtATimeCopying) {
  const char alphabet[] = "ab \n\n\r\f\x04\x04\x1a\xff";
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 gen(seed);
    std::string content;
    std::size_t size = 500 + gen() % 6000;
    while (content.size() < size) content.push_back(alphabet[gen() % (sizeof alphabet - 1)]);
    Pos start = static_cast<Pos>(gen() % (size / 2));
    Pos end = start + 1 + static_cast<Pos>(gen() % size);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " range " << start << ".." << end);
    ASSERT_NO_FATAL_FAILURE(ExpectCopiesLikeByteByByte(content, start, end));
  }
}

constexpr Pos kBlock = InputReader::kBufferSize;

// The same over several blocks, with runs of plain text between the bytes
// that matter, as pages have.
TEST(SpanCopier, AgreesWithByteAtATimeCopyingAcrossBlocks) {
  const char specials[] = "\n\n\r\f\x04\x1a\xff\t";
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 gen(seed);
    std::string content;
    const std::size_t size = static_cast<std::size_t>(2 * kBlock) + gen() % 20000;
    while (content.size() < size) {
      content.append(gen() % 120, static_cast<char>('a' + gen() % 26));
      content.push_back(specials[gen() % (sizeof specials - 1)]);
    }
    Pos start = static_cast<Pos>(gen() % 20000);
    Pos end = seed % 2 ? static_cast<Pos>(size) + 1 : kBlock + static_cast<Pos>(gen() % 40000);
    SCOPED_TRACE(testing::Message() << "seed " << seed << " range " << start << ".." << end);
    ASSERT_NO_FATAL_FAILURE(ExpectCopiesLikeByteByByte(content, start, end));
  }
}

// Every byte that matters at every offset of the first chunks, so at every
// place of a sixteen-byte step, alone and next to another.
TEST(SpanCopier, EveryByteAtEveryOffsetOfTheChunks) {
  for (char b : {'\x04', '\n', '\f', '\r', '\x1a'}) {
    for (int offset = 0; offset < 530; ++offset) {
      std::string content = Filler(700, 'x');
      content[static_cast<std::size_t>(offset)] = b;
      if (offset % 3 == 0) content[static_cast<std::size_t>(offset) + 1] = '\x04';
      SCOPED_TRACE(testing::Message() << "byte " << int{b} << " at " << offset);
      ASSERT_NO_FATAL_FAILURE(ExpectCopiesLikeByteByByte(content, 1, 600));
      ASSERT_NO_FATAL_FAILURE(ExpectCopiesLikeByteByByte(content, 1, offset + 2));
    }
  }
}

// The same where the range runs over the end of the block, at every phase
// of the chunks against it, and where it ends there.
TEST(SpanCopier, EveryByteAroundTheBlockEnd) {
  for (char b : {'\x04', '\n', '\f', '\x1a'}) {
    for (int shift = -18; shift <= 18; ++shift) {
      std::string content = Filler(static_cast<std::size_t>(kBlock) + 2000, 'x');
      content[static_cast<std::size_t>(kBlock + shift)] = b;
      for (int phase = 0; phase < 17; phase += 4) {
        SCOPED_TRACE(testing::Message()
                     << "byte " << int{b} << " shift " << shift << " phase " << phase);
        const Pos start = kBlock - 600 + phase;
        ASSERT_NO_FATAL_FAILURE(ExpectCopiesLikeByteByByte(content, start, kBlock + 700));
        ASSERT_NO_FATAL_FAILURE(ExpectCopiesLikeByteByByte(content, start, kBlock + 1 + shift));
      }
    }
  }
}

// Every fourth chunk updates the progress line with the share of the range
// read so far, under the activity shown last; the end shows 100 %.
TEST(SpanCopier, ReportsProgressEveryFourthChunk) {
  CopyRig rig(Filler(2000, '\n'));
  rig.rc.job.fileSpec = "C:\\IN.PS";
  rig.rc.job.psInput = true;
  std::size_t before = rig.dos.Transcript().size();
  ShowProgress(rig.rc, ProgressEvent::CopyingTrailer, 0);
  if (rig.dos.Transcript().size() == before) GTEST_SKIP() << "no progress line in this build";
  rig.Copy(1, 2001);
  std::string shown = rig.dos.Transcript().substr(before);
  // The fourth write falls due with byte 1013 read: 100 - 987 * 100 div 2000.
  EXPECT_NE(shown.find("Copying Trailer (51%)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Copying Trailer (100%)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("(25%)"), std::string::npos) << shown;
}

// The share counts the byte read after the full chunk: for 1100 bytes,
// 100 - 87 * 100 div 1100 (one byte fewer would make it 92 %), wherever
// the range lies against the blocks.
TEST(SpanCopier, ProgressShareCountsTheByteAfterTheFullChunk) {
  // From kBlock - 1011 the byte after the fourth chunk is the first of a block.
  for (Pos start : {Pos{1}, kBlock - 900, kBlock - 1012, kBlock - 1011, kBlock - 1010}) {
    SCOPED_TRACE(start);
    CopyRig rig(Filler(static_cast<std::size_t>(kBlock) + 2000, '\n'));
    rig.rc.job.fileSpec = "C:\\IN.PS";
    rig.rc.job.psInput = true;
    ShowProgress(rig.rc, ProgressEvent::CopyingTrailer, 0);
    std::size_t before = rig.dos.Transcript().size();
    rig.Copy(start, start + 1100);
    std::string shown = rig.dos.Transcript().substr(before);
    EXPECT_NE(shown.find("Copying Trailer (93%)"), std::string::npos) << shown;
  }
}

// A range the scan found without bytes 4, copied into a disk file: read
// into the output's block in place, it must give the bytes of the copy
// byte by byte, and leave the reader where that would, whether the range
// starts in the block in hand, follows the range copied before (no seek),
// runs past the output's block or past the file's end.
TEST(SpanCopier, RangesWithoutByte4ReadInPlaceAgreeWithByteByByte) {
  constexpr Pos kOutBlock = OutputChannel::kBufferSize;
  std::string content;
  for (std::size_t i = 0; content.size() < static_cast<std::size_t>(kOutBlock + 3 * kBlock); ++i) {
    content.append(i % 90, static_cast<char>('a' + i % 26));
    content.push_back("\n\n\r\f\x1a\xff\t"[i % 7]);
  }
  const Pos size = static_cast<Pos>(content.size());
  struct Case {
    const char* name;
    Pos readFirst;  // a byte read before, so that its block is in hand; 0: none
    std::vector<std::pair<Pos, Pos>> ranges;
  };
  const std::vector<Case> cases = {
      {"OneSmallRange", 0, {{100, 400}}},
      {"InsideTheBlockInHand", 50, {{100, 400}}},
      {"InsideTheBlockInHandThenTheNext", 50, {{100, 400}, {400, 3 * kBlock}}},
      {"FromTheBlockInHandOnPastIt", 50, {{100, 3 * kBlock}}},
      {"RangesOneAfterAnother", 0, {{1, 70000}, {70000, 70001}, {70001, 200000}, {200000, 200100}}},
      {"LargerThanTheOutputsBlock", 0, {{7, kOutBlock + 2 * kBlock}}},
      {"EndingInsideALine", 0, {{10, 12345}}},
      {"BackwardsAndPastTheEnd", kBlock + 5, {{kBlock * 2, size + 1}, {3, 9}, {size - 5, size + 40}}},
      {"BeyondTheEnd", 0, {{size + 10, size + 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    dos.AddFile("C:\\IN.PS", content);
    JobContext rc{dos};
    rc.input.Open(rc, "C:\\IN.PS");
    rc.output.Open(rc, "C:\\OUT.PS");
    ASSERT_TRUE(rc.output.writesInBlocks());
    JobContext byBytes(dos);
    byBytes.input.Open(byBytes, "C:\\IN.PS");
    if (c.readFirst > 0) {
      rc.input.Seek(rc, c.readFirst);
      rc.input.ReadByte(rc);
    }
    std::string expected;
    for (const auto& [start, end] : c.ranges) {
      for (const std::string& w : ReferenceWrites(content, start, end)) expected += w;
      CopySpan(rc, start, end, true);
      byBytes.input.Seek(byBytes, start);
      while (byBytes.input.position() < end && !byBytes.input.atEnd())
        byBytes.input.ReadByte(byBytes);
      ASSERT_EQ(rc.input.position(), byBytes.input.position()) << start;
      ASSERT_EQ(rc.input.lineStart(), byBytes.input.lineStart()) << start;
    }
    ASSERT_EQ(rc.input.ReadByte(rc), byBytes.input.ReadByte(byBytes));
    ASSERT_EQ(rc.input.lineStart(), byBytes.input.lineStart());
    ASSERT_EQ(rc.input.atEnd(), byBytes.input.atEnd());
    rc.output.Close(rc);
    EXPECT_TRUE(dos.FileContent("C:\\OUT.PS") == expected);
  }
}

}  // namespace
}  // namespace velm
