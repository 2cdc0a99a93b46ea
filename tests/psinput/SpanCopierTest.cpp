#include "psinput/SpanCopier.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "job/ProgressLine.h"
#include "job/RunContext.h"
#include "platform/SimulatedDos.h"

namespace velm {
namespace {

// The input file open in the reader and the output on the printer, which
// records every write it receives.
struct CopyRig {
  SimulatedDos dos;
  RunContext rc{dos};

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
      {"PageBeforeNextPageComment", page1 + "%%Page: 2 2\n", 1,
       static_cast<Pos>(page1.size()) + 1, {page1}},
      {"EndsInsideALine", "abc _bp def\n", 1, 5, {"abc \r\n"}},
      {"LastByteIs4", "ab\x04" "cd", 1, 4, {"ab\r\n"}},
      {"Byte4InsideIsLeftOut", "a\x04\x04" "b\n", 1, 6, {"ab\n"}},
      {"OnlyBytes4", "\x04\x04\x04", 1, 4, {"\r\n"}},
      {"StartsBeyondTheEnd", "abc", 10, 20, {"\r\n"}},
      {"EndBeyondTheEndStopsThere", "abc", 2, 99, {"bc\r\n"}},
      {"StartZeroIsTheFirstByte", "abc\n", 0, 3, {"ab\r\n"}},
      {"EmptyRange", "abc\n", 3, 3, {}},
      {"ReversedRange", "abc\n", 3, 1, {}},
      {"Range600EndingInLineFeed", lf600, 1, 601,
       {lf600.substr(0, 253), lf600.substr(253, 253), lf600.substr(506)}},
      {"Range600WithoutLineEnd", x600, 1, 601,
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

// Ranges across block boundaries, full of bytes 4 and line ends, must be
// written exactly as the byte-at-a-time algorithm writes them, and leave
// the reader where reading byte by byte would.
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
    CopyRig rig(content);
    EXPECT_EQ(rig.Copy(start, end), ReferenceWrites(content, start, end));

    RunContext byBytes(rig.dos);
    byBytes.input.Open(byBytes, "C:\\IN.PS");
    byBytes.input.Seek(byBytes, start);
    while (byBytes.input.position() < end && !byBytes.input.atEnd()) byBytes.input.ReadByte(byBytes);
    EXPECT_EQ(rig.rc.input.position(), byBytes.input.position());
    EXPECT_EQ(rig.rc.input.lineStart(), byBytes.input.lineStart());
    // The next byte read after the copy is the same too (it sets the line
    // start from what the copy left).
    EXPECT_EQ(rig.rc.input.ReadByte(rig.rc), byBytes.input.ReadByte(byBytes));
    EXPECT_EQ(rig.rc.input.lineStart(), byBytes.input.lineStart());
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

}  // namespace
}  // namespace velm
