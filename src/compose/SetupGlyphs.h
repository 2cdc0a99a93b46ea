// The characters of text read ahead that will be drawn from the system's
// fonts, so that a PostScript document defines their glyphs once, in its
// setup, rather than on every sheet side that shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velm {

struct RunContext;

class SetupGlyphScan {
 public:
  // Bytes of a UTF-8 text, block after block (a character may span two).
  void Feed(const uint8_t* p, std::size_t n);
  // The characters seen that neither the page's font nor velm's own glyphs
  // draw and the system's fonts do, asked of the fonts in the order the
  // text first has them (as composition would ask: a face found for one
  // character is the first tried for the next).
  std::vector<char32_t> Finish(RunContext& rc);
  // Whether any character fed so far is one the system's fonts would draw
  // (the fonts not asked).
  bool WantsAny() const;

 private:
  std::vector<uint64_t> seen_;   // a bit per code point
  std::vector<char32_t> order_;  // as they first come
  uint8_t pending_[4] = {};
  int pendingCount_ = 0;
  int pendingNeed_ = 0;
  void Take(char32_t c) {
    if (c / 64 >= seen_.size()) seen_.resize(c / 64 + 1);
    uint64_t& word = seen_[c / 64];
    const uint64_t bit = uint64_t{1} << (c % 64);
    if ((word & bit) != 0) return;
    word |= bit;
    order_.push_back(c);
  }
};

}  // namespace velm
