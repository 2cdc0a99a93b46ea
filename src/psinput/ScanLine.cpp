#include "psinput/ScanLine.h"

#include <cstdint>

#include "job/RunContext.h"

namespace velm {
namespace {

inline void Keep(ScanLine& line, uint8_t c, bool upcase) {
  if (line.length >= ScanLine::kMaxLength) return;  // the rest of a long line is dropped
  if (upcase && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
  line.data[line.length++] = static_cast<char>(c);
}

}  // namespace

void ReadScanLine(RunContext& rc, ScanLine& line, bool upcase) {
  InputReader& in = rc.input;
  line.length = 0;
  for (;;) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* stop = in.BufferedEnd();
    if (p == stop) {
      uint8_t c = in.ReadByte(rc);  // refills the block
      if (in.atEnd() || c == 10 || c == 12) return;
      if (c >= 32 || c == 9) Keep(line, c, upcase);
      continue;
    }
    // Take the buffered run in place; the reader is told what was taken at
    // every byte that moves its line start.
    const uint8_t* taken = p;
    while (p < stop) {
      uint8_t c = *p++;
      if (c >= 32 || c == 9) {
        Keep(line, c, upcase);
        continue;
      }
      if (c == 10 || c == 12) {
        in.Consume(static_cast<int>(p - taken));
        return;
      }
      if (c == 26) {
        // An end-of-file mark inside the file starts a new line for the
        // reader's line bookkeeping, though it does not end this one.
        in.Consume(static_cast<int>(p - taken));
        taken = p;
      }
    }
    in.Consume(static_cast<int>(p - taken));
  }
}

}  // namespace velm
