/*
 * Judges how a text file is to be read by looking at the bytes ahead of the reader without
 * consuming them. Each test hands ScanRest a callback that gathers its evidence in captured
 * variables, since the bytes may come in several pieces, and returns false once it has seen
 * enough.
 */
#include "text/TextFileKind.h"

#include <algorithm>
#include <cstring>

#include "runtime/RunContext.h"

namespace velm {
namespace {

// The rest of the file is in the reader's block already: it is looked at
// there, without reading again.
bool RestIsBuffered(const InputReader& in) {
  return in.BufferedEnd() - in.BufferedBegin() >= in.fileSize() - in.position() + 1;
}

template <typename Take>
void ScanRest(RunContext& rc, Take&& take) {
  InputReader& in = rc.input;
  // A buffered rest comes in one call, so the callback's result matters only to ScanAhead.
  if (RestIsBuffered(in))
    take(in.BufferedBegin(), static_cast<std::size_t>(in.BufferedEnd() - in.BufferedBegin()));
  else
    in.ScanAhead(rc, take);
}

}  // namespace

bool LooksBinary(RunContext& rc) {
  constexpr std::size_t kFirstBlock = 4096;
  std::size_t seen = 0, controls = 0;
  bool nul = false;
  ScanRest(rc, [&](const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n && seen < kFirstBlock; ++i, ++seen) {
      const uint8_t b = p[i];
      if (b == 0) nul = true;
      // Text uses tabs, line ends, form feeds, backspaces (overstrike),
      // escapes (colours) and DOS's end-of-file mark; nothing else below 32.
      const bool textControl =
          b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 26 || b == 27;
      if ((b < 32 && !textControl) || b == 127) ++controls;
    }
    return seen < kFirstBlock && !nul;
  });
  // One NUL is enough. Otherwise, of 4096 bytes, 409 controls still pass as text and 410 do not;
  // an empty file gives 0 > 0 and is not binary.
  return nul || controls * 10 > seen;
}

UnicodeForm MarkedUnicodeForm(RunContext& rc) {
  uint8_t head[4096];
  std::size_t seen = 0;
  ScanRest(rc, [&](const uint8_t* p, std::size_t n) {
    // Pieces may overrun the array, so the copy is cut to the room left.
    const std::size_t take = std::min(n, sizeof head - seen);
    std::memcpy(head + seen, p, take);
    seen += take;
    return seen < sizeof head;
  });
  const UnicodeForm form = UnicodeFormOfMark(head, seen);
  return LooksLikeUnicodeText(form, head, seen) ? form : UnicodeForm::kNone;
}

bool HasCarriageReturnLinesOnly(RunContext& rc) {
  bool lineFeed = false, carriageReturn = false;
  ScanRest(rc, [&](const uint8_t* p, std::size_t n) {
    const void* lf = std::memchr(p, '\n', n);
    const std::size_t upTo =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(lf) - p) : n;
    if (!carriageReturn && std::memchr(p, '\r', upTo) != nullptr) carriageReturn = true;
    // Plain assignment is enough because the scan ends at the first line feed; "a\r\n" sets both
    // flags and gives false.
    lineFeed = lf != nullptr;
    return !lineFeed;
  });
  return carriageReturn && !lineFeed;
}

}  // namespace velm
