#include "psinput/ScanLine.h"

#include <cstdint>

#include "job/RunContext.h"

namespace velm {

// Hot path: the line is built through locals, so that nothing is reloaded
// per byte.
void ReadScanLine(RunContext& rc, ScanLine& line, bool upcase) {
  InputReader& in = rc.input;
  char* const out = line.data;
  int len = 0;
  auto keep = [&](uint8_t c) {
    if (len >= ScanLine::kMaxLength) return;  // the rest of a long line is dropped
    if (upcase && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    out[len++] = static_cast<char>(c);
  };
  for (;;) {
    const uint8_t* p = in.BufferedBegin();
    const uint8_t* stop = in.BufferedEnd();
    if (p == stop) {
      uint8_t c = in.ReadByte(rc);  // refills the block
      if (in.atEnd() || c == 10 || c == 12) break;
      if (c >= 32 || c == 9) keep(c);
      continue;
    }
    // Take the buffered run in place; the reader is told what was taken at
    // every byte that moves its line start.
    const uint8_t* taken = p;
    bool ended = false;
    while (p < stop) {
      uint8_t c = *p++;
      if (c >= 32 || c == 9) {
        keep(c);
        continue;
      }
      if (c == 10 || c == 12) {
        ended = true;
        break;
      }
      if (c == 26) {
        // An end-of-file mark inside the file starts a new line for the
        // reader's line bookkeeping, though it does not end this one.
        in.Consume(static_cast<int>(p - taken));
        taken = p;
      }
    }
    in.Consume(static_cast<int>(p - taken));
    if (ended) break;
  }
  line.length = len;
}

}  // namespace velm
