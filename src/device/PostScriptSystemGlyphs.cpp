#include "device/PostScriptSystemGlyphs.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "device/GlyphOutline.h"
#include "device/SystemGlyphOutline.h"
#include "runtime/CharWidth.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The characters of a packed outline: printable, none that a string must
// escape, and no "%" (a line of the string beginning "%%" would read as a
// comment of the document's structure). The first 45 are the numbers -22
// to 22; the next 40 add 45 times -20 to -1 and 1 to 20 to the number
// before them (two characters for a number up to 922 either way, most of
// an outline's steps); then rmoveto, rlineto, a curve, closepath, and
// "w", which makes the two numbers before it one (the first times 1845
// plus the second).
#define ALPHABET \
  "!\"#$&'*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{|}~"
constexpr std::string_view kAlphabet = ALPHABET;
static_assert(kAlphabet.size() == 90);
constexpr int kOnes = 22;                      // -22 to 22 in one character
constexpr int kStep = 2 * kOnes + 1;           // 45
constexpr int kSteps = 20;                     // 45 times -20 to 20 added
constexpr int kPair = kSteps * kStep + kOnes;  // 922
constexpr int kWide = 2 * kPair + 1;           // 1845
constexpr char kMove = kAlphabet[85], kLine = kAlphabet[86], kCurve = kAlphabet[87],
               kClose = kAlphabet[88], kWider = kAlphabet[89];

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
    // VELM$yd draws an outline packed in a string, a character to a small
    // number or an operator (see PackOutline): VELM$yt maps each character
    // to what it pushes or runs, line ends to nothing.
    "/VELM$yt 256 array def 0 1 255 {VELM$yt exch {} put} for",
    "0 1 44 {VELM$yt (" ALPHABET ") 2 index get 3 -1 roll 22 sub put} for",
    "0 1 39 {VELM$yt (" ALPHABET ") 2 index 45 add get 3 -1 roll dup 20 lt {20 sub} {19 sub}",
    " ifelse 45 mul /add load 2 array astore cvx put} for",
    "/VELM$yc {exch 3 index add 5 index add exch 2 index add 4 index add 4 2 roll",
    " 4 index add exch 5 index add exch 4 2 roll rcurveto} bind def",
    "VELM$yt (" ALPHABET ") 85 get /rmoveto load put",
    "VELM$yt (" ALPHABET ") 86 get /rlineto load put",
    "VELM$yt (" ALPHABET ") 87 get /VELM$yc load put",
    "VELM$yt (" ALPHABET ") 88 get /closepath load put",
    "VELM$yt (" ALPHABET ") 89 get {exch 1845 mul add} put",
    // The setup's glyphs: "/name {outline} VELM$yp" keeps one.
    "/VELM$yp {VELM$ycp 3 1 roll put} bind def",
    "/VELM$yd {0 0 moveto {VELM$yt exch get exec} forall fill} bind def",
    "} ifelse end",
};
// Where the setup defines glyphs, a side's definitions of named glyphs
// (VELM$nd) give those of the setup their codes too (once: the side's
// procedures may stand from a side before).
constexpr std::string_view kSetupGlyphCodes[] = {
    "userdict begin /VELM$ndo where {pop} {/VELM$ndo /VELM$nd load def",
    "/VELM$nd {2 copy VELM$ndo exch userdict /VELM$yS 3 -1 roll put dup length 1 sub 0 3 3 -1 roll",
    " {1 index exch 2 getinterval aload pop VELM$ycp 1 index known",
    " {VELM$yS 3 1 roll VELM$ycp 1 index get VELM$yg} {pop pop} ifelse} for pop} bind def} ifelse",
    "end",
};
// Written on every side that shows such glyphs, after the side's own
// procedures of named glyphs.
constexpr std::string_view kSystemGlyphShow[] = {
    "userdict begin /VELM$xr {VELM$tw dup 1 get {0 get currentfont exch setfont exch show setfont} "
    "{exch",
    " {1 index 2 get 1 index get 0 ne {VELM$ysh} {1 string dup 0 4 -1 roll put",
    " 1 index 0 get currentfont exch setfont exch show setfont} ifelse} forall pop} ifelse} bind "
    "def end",
};

void PackNumber(int v, std::string& out) {
  if (v > kPair || v < -kPair) {
    const int high = (v + (v > 0 ? kPair : -kPair)) / kWide;
    PackNumber(high, out);
    PackNumber(v - high * kWide, out);
    out += kWider;
    return;
  }
  if (v >= -kOnes && v <= kOnes) {
    out += kAlphabet[static_cast<std::size_t>(v + kOnes)];
    return;
  }
  const int steps = (v + (v > 0 ? kOnes : -kOnes)) / kStep;  // 1 to 20, or -20 to -1
  out += kAlphabet[static_cast<std::size_t>(v - steps * kStep + kOnes)];
  out += kAlphabet[static_cast<std::size_t>(kStep + steps + (steps < 0 ? kSteps : kSteps - 1))];
}

// The fitted outline (whole numbers) as VELM$yd reads it: each point
// relative to the one before (the start of the contour after a close), a
// curve's three points each relative to the one before it.
void PackOutline(const GlyphPath& path, std::string& out) {
  int x = 0, y = 0, startX = 0, startY = 0;
  std::size_t p = 0;
  bool open = false;
  auto point = [&] {
    const int nx = static_cast<int>(path.xy[p]), ny = static_cast<int>(path.xy[p + 1]);
    p += 2;
    PackNumber(nx - x, out);
    PackNumber(ny - y, out);
    x = nx;
    y = ny;
  };
  for (const GlyphPath::Op op : path.ops) {
    switch (op) {
      case GlyphPath::Op::kMove:
        if (open) {
          out += kClose;
          x = startX;
          y = startY;
        }
        point();
        out += kMove;
        startX = x;
        startY = y;
        open = true;
        break;
      case GlyphPath::Op::kLine:
        point();
        out += kLine;
        break;
      case GlyphPath::Op::kCurve:
        point();
        point();
        point();
        out += kCurve;
        break;
    }
  }
  if (open) out += kClose;
}

}  // namespace

namespace {

// Writes "prefix/name {outline} word" for the fitted glyph of c, in lines
// of at most about 200 characters, broken in the packed string (whose
// line ends VELM$yd passes over).
void WriteGlyph(RunContext& rc, std::string line, const GlyphPath& glyph, char32_t c, double pitch,
                const char* word) {
  const FittedGlyph f = FitSystemGlyph(glyph, c, pitch);
  line += '/';
  line += SystemGlyphName(c);
  line += " {" + std::to_string(static_cast<int>(f.width)) + " 0 " +
          std::to_string(static_cast<int>(f.x0)) + " " + std::to_string(static_cast<int>(f.y0)) +
          " " + std::to_string(static_cast<int>(f.x1)) + " " +
          std::to_string(static_cast<int>(f.y1)) + " setcachedevice";
  if (f.path.ops.empty()) {
    rc.output.WriteLine(rc, line + "} " + word);
    return;
  }
  line += " (";
  const std::size_t open = line.size();
  PackOutline(f.path, line);
  const std::size_t close = line.size();
  line += ") VELM$yd} ";
  line += word;
  constexpr std::size_t kWidth = 200;
  std::size_t at = 0;
  while (line.size() - at > kWidth) {
    const std::size_t cut = std::min(at + kWidth, close);
    if (cut <= at || cut < open) break;
    rc.output.WriteLine(rc, std::string_view(line).substr(at, cut - at));
    at = cut;
  }
  rc.output.WriteLine(rc, std::string_view(line).substr(at));
}

double PitchUnits(const RunContext& rc) { return 1000 * rc.geometry.lineHeight / kBodyFontSize; }

}  // namespace

void WriteSystemGlyphProcedures(RunContext& rc, bool& proceduresWritten) {
  if (proceduresWritten) return;
  const bool setup = !rc.systemGlyphs.InSetup().empty();
  if (!setup)
    for (std::string_view l : kSystemGlyphProcedures) rc.output.WriteLine(rc, l);
  for (std::string_view l : kSystemGlyphShow) rc.output.WriteLine(rc, l);
  if (setup)
    for (std::string_view l : kSetupGlyphCodes) rc.output.WriteLine(rc, l);
  proceduresWritten = true;
}

void WriteSystemGlyphDefinitions(RunContext& rc, std::span<const uint16_t> slots,
                                 bool& proceduresWritten) {
  const double pitch = PitchUnits(rc);
  for (const uint16_t slot : slots) {
    if (slot >= rc.namedGlyphs.names.size()) continue;
    const char32_t c = CharacterOfNamePair(rc.namedGlyphs.names[slot]);
    // (A glyph of the setup took its code with the slot's definition.)
    if (c == 0 || rc.systemGlyphs.IsInSetup(c)) continue;
    const GlyphPath* glyph = rc.systemGlyphs.Known(c);
    if (glyph == nullptr) continue;
    WriteSystemGlyphProcedures(rc, proceduresWritten);
    const bool mark = ClassifyChar(c) == CharKind::Combining;
    WriteGlyph(rc, std::to_string(slot >> 8) + " " + std::to_string(slot & 0xFF) + " ", *glyph, c,
               pitch, mark ? "VELM$ygm" : "VELM$yg");
  }
}

void WriteSetupSystemGlyphs(RunContext& rc) {
  const std::vector<char32_t>& chars = rc.systemGlyphs.InSetup();
  if (chars.empty()) return;
  for (std::string_view l : kSystemGlyphProcedures) rc.output.WriteLine(rc, l);
  const double pitch = PitchUnits(rc);
  for (const char32_t c : chars)
    if (const GlyphPath* glyph = rc.systemGlyphs.Known(c))
      WriteGlyph(rc, {}, *glyph, c, pitch, "VELM$yp");
}

}  // namespace velm
