// Glyphs of the system's fonts in the PDF output: Type 3 fonts of 255
// codes each, one procedure to a glyph, with a ToUnicode map, so that the
// text is searchable. Codes are given as the document first shows the
// characters; the fonts are written at its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/SystemGlyphCache.h"

namespace velm {

struct RunContext;
class PdfObjectSink;

class PdfSystemGlyphs {
 public:
  struct Placed {
    int font = -1;  // -1: no glyph of the system's fonts
    int code = 0;
    int columns = 1;
  };
  // The font and code of c, given the first time; font -1 where the run
  // found no glyph for it.
  Placed Place(const SystemGlyphCache& glyphs, char32_t c);
  int fonts() const { return static_cast<int>(chars_.size()); }
  // Writes font k's glyph procedures and ToUnicode map through the sink,
  // then its dictionary as object `number`.
  using UnicodeMapFn = std::function<std::string(const std::vector<std::pair<int, char32_t>>&)>;
  void WriteFont(RunContext& rc, PdfObjectSink& sink, int k, int number,
                 const UnicodeMapFn& unicodeMap) const;

 private:
  std::unordered_map<char32_t, Placed> placed_;
  std::vector<std::vector<char32_t>> chars_;  // by font, by code - 1
};

}  // namespace velm
