#include "device/PostScriptSystemGlyphs.h"

#include <string>
#include <string_view>

#include "device/GlyphOutline.h"
#include "device/SystemGlyphOutline.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// VELM$ycp holds the outlines by glyph name, VELM$ysf the Type 3 font of
// each set; "set code /name {outline} VELM$yg" defines one. A combining
// mark, defined by VELM$ygm, is shown half a column back. VELM$xr, the
// show of a named run's codes that the page's font lacks, is made to draw
// from the set's font before it falls back to the substitute.
constexpr std::string_view kSystemGlyphProcedures[] = {
    "userdict begin /VELM$ysh where {pop} {",
    "/VELM$ycp 64 dict def VELM$ycp /.notdef {600 0 setcharwidth} put",
    "/VELM$yo 5 dict def VELM$yo begin /m /moveto load def /l /lineto load def",
    " /c /curveto load def /h /closepath load def /f /fill load def end",
    "/VELM$ysf 8 dict def",
    "/VELM$ymk {10 dict begin /FontType 3 def /FontMatrix [1 0 0 1 0 0] def",
    " /FontBBox [-600 -500 1200 1200] def /Encoding 256 array def",
    " 0 1 255 {Encoding exch /.notdef put} for /CharProcs VELM$ycp def",
    " /BuildGlyph {exch /CharProcs get exch 2 copy known not {pop /.notdef} if get exec} bind def",
    " /BuildChar {1 index /Encoding get exch get 1 index /BuildGlyph get exec} bind def",
    " currentdict end /VELM$ys exch definefont VELM$ysf 3 1 roll put} bind def",
    "/VELM$yg {VELM$ycp 2 index 3 -1 roll put 2 index VELM$ysf exch known not",
    " {2 index VELM$ymk} if VELM$ysf 3 index get /Encoding get 3 1 roll put pop} bind def",
    "/VELM$ymark 16 dict def /VELM$ygm {VELM$ymark 2 index true put VELM$yg} bind def",
    "/VELM$ysh {VELM$ysf s known {VELM$ysf s get /Encoding get 1 index get /.notdef ne}",
    " {false} ifelse {dup VELM$ysf s get /Encoding get exch get VELM$ymark exch known exch",
    " 1 string dup 0 4 -1 roll put currentfont ( ) stringwidth pop 600 div",
    " VELM$ysf s get 1 index scalefont setfont 4 -1 roll {300 mul neg 0 rmoveto} {pop} ifelse",
    " exch show setfont} {pop (\\300) VELM$gshow} ifelse} bind def",
    "/VELM$xr {VELM$tw dup 1 get {0 get currentfont exch setfont exch show setfont} {exch",
    " {1 index 2 get 1 index get 0 ne {VELM$ysh} {1 string dup 0 4 -1 roll put",
    " 1 index 0 get currentfont exch setfont exch show setfont} ifelse} forall pop} ifelse} bind "
    "def",
    "} ifelse end",
};

// Writes the text as lines of at most about 200 characters, broken at
// spaces, as the lines of a document are kept.
void WriteBroken(RunContext& rc, const std::string& text) {
  constexpr std::size_t kWidth = 200;
  std::size_t start = 0;
  while (text.size() - start > kWidth) {
    std::size_t cut = text.rfind(' ', start + kWidth);
    if (cut == std::string::npos || cut <= start) cut = text.find(' ', start + kWidth);
    if (cut == std::string::npos) break;
    rc.output.WriteLine(rc, std::string_view(text).substr(start, cut - start));
    start = cut + 1;
  }
  rc.output.WriteLine(rc, std::string_view(text).substr(start));
}

}  // namespace

void WriteSystemGlyphDefinitions(RunContext& rc, std::span<const uint16_t> slots,
                                 bool& proceduresWritten) {
  const double pitch = 1000 * rc.geometry.lineHeight / kBodyFontSize;
  for (const uint16_t slot : slots) {
    if (slot >= rc.namedGlyphs.names.size()) continue;
    const char32_t c = CharacterOfNamePair(rc.namedGlyphs.names[slot]);
    const GlyphPath* glyph = c != 0 ? rc.systemGlyphs.Known(c) : nullptr;
    if (glyph == nullptr) continue;
    if (!proceduresWritten) {
      for (std::string_view l : kSystemGlyphProcedures) rc.output.WriteLine(rc, l);
      proceduresWritten = true;
    }
    const FittedGlyph f = FitSystemGlyph(*glyph, c, pitch);
    std::string line = std::to_string(slot >> 8) + " " + std::to_string(slot & 0xFF) + " /" +
                       SystemGlyphName(c) + " {" + std::to_string(static_cast<int>(f.width)) +
                       " 0 " + std::to_string(static_cast<int>(f.x0)) + " " +
                       std::to_string(static_cast<int>(f.y0)) + " " +
                       std::to_string(static_cast<int>(f.x1)) + " " +
                       std::to_string(static_cast<int>(f.y1)) + " setcachedevice";
    if (!f.path.ops.empty()) {
      line += " VELM$yo begin ";
      AppendPathOperators(f.path, line);
      line += " end";
    }
    line += f.width < GlyphCell::kWidth ? "} VELM$ygm" : "} VELM$yg";
    WriteBroken(rc, line);
  }
}

}  // namespace velm
