#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "psinput/ScanLine.h"
#include "runtime/RunContext.h"
#include "support/JobContext.h"

namespace velm {
using test::JobContext;
namespace {

constexpr int kBlock = InputReader::kBufferSize;

bool Kept(uint8_t c) { return c >= 32 || c == 9; }

// The same file open twice: the readers under test on one side, the
// byte-at-a-time InputReader::ReadLine on the other.
struct LinePair {
  SimulatedDos dos;
  JobContext fast{dos};
  JobContext reference{dos};
  std::string content;
  std::string expected;

  explicit LinePair(std::string text) : content(std::move(text)) {
    dos.AddFile("C:\\IN.PS", content);
    fast.input.Open(fast, "C:\\IN.PS");
    reference.input.Open(reference, "C:\\IN.PS");
  }
  // The next line of the reference, optionally upper-cased.
  void ReferenceLine(bool upcase) {
    reference.input.ReadLine(reference, expected);
    if (upcase)
      for (char& ch : expected)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  }
  // Whether the reference's next line begins with a kept byte other than
  // "%" and holds no byte 26: what a bulk pass may take.
  bool ReferenceNextLineIsPlain() const {
    std::size_t at = static_cast<std::size_t>(reference.input.position() - 1);
    if (at >= content.size()) return false;
    uint8_t first = static_cast<uint8_t>(content[at]);
    if (!Kept(first) || first == '%') return false;
    for (; at < content.size() && content[at] != '\n' && content[at] != '\f'; ++at)
      if (content[at] == '\x1a') return false;
    return true;
  }
  void ExpectSameState(const char* step) const {
    ASSERT_EQ(fast.input.position(), reference.input.position()) << step;
    ASSERT_EQ(fast.input.lineStart(), reference.input.lineStart()) << step;
    ASSERT_EQ(fast.input.atEnd(), reference.input.atEnd()) << step;
  }
};

// Lines of every sort: empty, over 255 kept characters, with tabs, carriage
// returns, byte 26 and other control codes, high bytes, "%" first, ended by
// line feeds and form feeds, and long runs of plain text in between.
std::string RandomLines(std::mt19937& gen, std::size_t size) {
  const char specials[] = "\t\r\x1a\x04\x01\x0c\xe9\x80%";
  std::string s;
  while (s.size() < size) {
    int length = static_cast<int>(gen() % 100 == 0 ? 250 + gen() % 300 : gen() % 120);
    if (gen() % 5 == 0) s.push_back('%');
    for (int i = 0; i < length; ++i) {
      if (gen() % 30 == 0)
        s.push_back(specials[gen() % (sizeof specials - 1)]);
      else
        s.push_back(static_cast<char>("abcxyzABC (){}/0123456789"[gen() % 25]));
    }
    s.push_back(gen() % 15 == 0 ? '\f' : '\n');
  }
  return s;
}

// Each reader, alone and mixed with the others, hands out the lines, line
// starts and positions of ReadLine, across block boundaries.
TEST(ScanLine, ReadersAgreeWithReadLineAcrossBlocks) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 gen(seed);
    const std::string content = RandomLines(gen, 2 * kBlock + 5000 + gen() % 3000);
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " mode " << mode);
      LinePair pair(content);
      ScanLine line;
      int bulkLines = 0;
      while (!pair.reference.input.atEnd()) {
        int choice = mode == 0 ? 0 : mode == 1 ? 1 : static_cast<int>(gen() % 3);
        if (choice == 0) {
          bool upcase = gen() % 2 == 0;
          pair.ReferenceLine(upcase);
          ReadScanLine(pair.fast, line, upcase);
          ASSERT_EQ(std::string(line.View()), pair.expected);
          ASSERT_NO_FATAL_FAILURE(pair.ExpectSameState("ReadScanLine"));
        } else if (choice == 1) {
          pair.ReferenceLine(false);
          SkipScanLine(pair.fast);
          ASSERT_NO_FATAL_FAILURE(pair.ExpectSameState("SkipScanLine"));
        } else {
          int most = static_cast<int>(gen() % 70);
          int passed = PassOverBufferedLines(pair.fast, most, '%');
          ASSERT_LE(passed, most);
          for (int i = 0; i < passed; ++i) {
            ASSERT_TRUE(pair.ReferenceNextLineIsPlain()) << "line " << i << " of " << passed;
            pair.ReferenceLine(false);
          }
          bulkLines += passed;
          ASSERT_NO_FATAL_FAILURE(pair.ExpectSameState("PassOverBufferedLines"));
        }
      }
      EXPECT_TRUE(pair.fast.input.atEnd());
      if (mode == 2) {
        EXPECT_GT(bulkLines, 200);  // the bulk pass was exercised
      }
    }
  }
}

// Reads the content from position `from` with one of the readers (0
// ReadScanLine, 1 SkipScanLine, 2 the bulk pass where it takes lines) and
// checks every step against ReadLine.
void ExpectReadsLikeReadLine(const std::string& content, int mode, Pos from = 1) {
  LinePair pair(content);
  pair.fast.input.Seek(pair.fast, from);
  pair.reference.input.Seek(pair.reference, from);
  ScanLine line;
  while (!pair.reference.input.atEnd()) {
    if (mode == 0) {
      pair.ReferenceLine(true);
      ReadScanLine(pair.fast, line, true);
      ASSERT_EQ(std::string(line.View()), pair.expected) << "at " << pair.fast.input.position();
    } else if (mode == 1) {
      pair.ReferenceLine(false);
      SkipScanLine(pair.fast);
    } else {
      int passed = PassOverBufferedLines(pair.fast, 64, '%');
      for (int i = 0; i < passed; ++i) {
        ASSERT_TRUE(pair.ReferenceNextLineIsPlain());
        pair.ReferenceLine(false);
      }
      if (passed == 0) {
        pair.ReferenceLine(false);
        SkipScanLine(pair.fast);
      }
    }
    ASSERT_NO_FATAL_FAILURE(pair.ExpectSameState(mode == 0 ? "read" : mode == 1 ? "skip" : "bulk"));
  }
}

// Plain lines of exactly n bytes.
std::string PlainLines(std::size_t n) {
  std::string s;
  while (s.size() + 80 <= n) s += std::string(79, 'p') + "\n";
  if (s.size() < n) s += std::string(n - s.size() - 1, 'p') + "\n";
  return s;
}

const uint8_t kBytesThatMatter[] = {4,  9,   10,  12,  13,  26,   1,    31,
                                    32, 'a', 'z', '{', '%', 0x80, 0xe9, 0xff};

// Every byte that matters, at every offset of a line of sixteen-byte steps,
// with the lines crossing the end of the block at every phase.
TEST(ScanLine, EveryByteAtEveryOffset) {
  std::string lines;
  for (uint8_t b : kBytesThatMatter)
    for (int k = 0; k < 48; ++k)
      lines += std::string(static_cast<std::size_t>(k), k % 2 ? 'q' : 'Q') + static_cast<char>(b) +
               std::string(static_cast<std::size_t>(k % 19), 'r') + "\n";
  for (int phase = 0; phase < 18; ++phase) {
    const std::string content = PlainLines(kBlock - lines.size() / 2 + phase) + lines + lines;
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(testing::Message() << "phase " << phase << " mode " << mode);
      ASSERT_NO_FATAL_FAILURE(ExpectReadsLikeReadLine(content, mode));
    }
  }
}

// The first bytes of a block are read as the block is filled: every byte
// that matters there, inside a line and as its first or last byte.
TEST(ScanLine, EveryByteAroundTheBlockEnd) {
  for (uint8_t b : kBytesThatMatter) {
    for (int before : {0, 1, 3}) {
      for (int shift = -3; shift <= 3; ++shift) {
        // b lands on byte kBlock + shift (counting from 0) of the file.
        const std::size_t lineStart = static_cast<std::size_t>(kBlock + shift - before);
        const std::string content = PlainLines(lineStart) +
                                    std::string(static_cast<std::size_t>(before), 'a') +
                                    static_cast<char>(b) + "bc\nnext\n";
        for (int mode = 0; mode < 3; ++mode) {
          SCOPED_TRACE(testing::Message() << "byte " << int{b} << " before " << before << " shift "
                                          << shift << " mode " << mode);
          // The reading starts a few lines before, inside the first block.
          ASSERT_NO_FATAL_FAILURE(ExpectReadsLikeReadLine(content, mode, kBlock - 400));
        }
      }
    }
  }
}

// The bulk pass stops before a line it may not take: one beginning with
// the marker or a control code, one holding byte 26, one not ended inside
// the block; and after the number of lines asked for.
TEST(ScanLine, BulkPassStopsBeforeLinesThatMayMatter) {
  struct Case {
    const char* name;
    std::string content;
    int most;
    int passed;
  } cases[] = {
      {"marker", "aa\nbb\n%%Page: 1 1\ncc\n", 64, 2},
      {"control code first", "aa\n\rbb\ncc\n", 64, 1},
      {"empty line", "aa\n\nbb\n", 64, 1},
      {"byte 26 inside",
       "aa\nb\x1a"
       "b\ncc\n",
       64, 1},
      {"tab first is kept", "aa\n\tbb\ncc\n", 64, 3},
      {"form feed ends a line", "aa\fbb\fcc\n", 64, 3},
      {"no line end before the file's end", "aa\nbb", 64, 1},
      {"at most as many as asked", "a\nb\nc\nd\n", 3, 3},
      {"none asked", "a\nb\n", 0, 0},
      {"first line not plain", "%a\nb\n", 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinePair pair(c.content);
    EXPECT_EQ(PassOverBufferedLines(pair.fast, c.most, '%'), c.passed);
    for (int i = 0; i < c.passed; ++i) pair.ReferenceLine(false);
    ASSERT_NO_FATAL_FAILURE(pair.ExpectSameState("bulk"));
  }
}

}  // namespace
}  // namespace velm
