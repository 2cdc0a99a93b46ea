#include "text/TextFileKind.h"

#include <cstring>

#include "runtime/RunContext.h"

namespace velm {

bool LooksBinary(RunContext& rc) {
  constexpr std::size_t kFirstBlock = 4096;
  std::size_t seen = 0, controls = 0;
  bool nul = false;
  rc.input.ScanAhead(rc, [&](const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n && seen < kFirstBlock; ++i, ++seen) {
      const uint8_t b = p[i];
      if (b == 0) nul = true;
      // Text uses tabs, line ends, form feeds, backspaces (overstrike),
      // escapes (colours) and DOS's end-of-file mark; nothing else below 32.
      const bool textControl = b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 26 ||
                               b == 27;
      if ((b < 32 && !textControl) || b == 127) ++controls;
    }
    return seen < kFirstBlock && !nul;
  });
  return nul || controls * 10 > seen;
}

bool HasCarriageReturnLinesOnly(RunContext& rc) {
  bool lineFeed = false, carriageReturn = false;
  rc.input.ScanAhead(rc, [&](const uint8_t* p, std::size_t n) {
    const void* lf = std::memchr(p, '\n', n);
    const std::size_t upTo = lf != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(lf) - p) : n;
    if (!carriageReturn && std::memchr(p, '\r', upTo) != nullptr) carriageReturn = true;
    lineFeed = lf != nullptr;
    return !lineFeed;
  });
  return carriageReturn && !lineFeed;
}

}  // namespace velm
