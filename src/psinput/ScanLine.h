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
  char data[kMaxLength];
  int length = 0;

  std::string_view View() const { return std::string_view(data, static_cast<std::size_t>(length)); }
};

// Reads the next line exactly as InputReader::ReadLine does: the same kept
// characters, the same line ends, the same position and line start
// afterwards. With upcase, the letters a to z come out in upper case.
void ReadScanLine(RunContext& rc, ScanLine& line, bool upcase);

}  // namespace velm
