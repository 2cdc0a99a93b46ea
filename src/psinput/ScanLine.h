// The line reader of the page scan: the lines InputReader::ReadLine gives,
// read from the buffered block in runs, optionally in upper case.
#pragma once

#include <string_view>

namespace velm {

struct RunContext;

// One input line as the reader keeps it: TAB and codes 32 and up, at most
// 255 of them. Held in place; nothing is allocated per line.
struct ScanLine {
  static constexpr int kMaxLength = 255;
  // Room behind the kept characters for the sixteen-byte stores of the
  // reader.
  static constexpr int kSlack = 16;
  char data[kMaxLength + kSlack];
  int length = 0;

  std::string_view View() const { return std::string_view(data, static_cast<std::size_t>(length)); }
};

// Each of these clears the page table's noByte4 when it meets a byte 4.

// Reads the next line exactly as InputReader::ReadLine does: the same kept
// characters, the same line ends, the same position and line start
// afterwards. With upcase, the letters a to z come out in upper case.
void ReadScanLine(RunContext& rc, ScanLine& line, bool upcase);

// Passes over the next line, keeping none of it: the reader's position,
// line start and end state come out as after ReadScanLine.
void SkipScanLine(RunContext& rc);

// Passes over whole lines of the buffered block, each exactly as
// SkipScanLine would, as long as the next line begins with a kept
// character other than marker; at most maxLines of them. Stops before a
// line that runs past the block or holds a byte 26, which SkipScanLine
// then handles. Returns the number of lines passed over.
int PassOverBufferedLines(RunContext& rc, int maxLines, char marker);

}  // namespace velm
