#include "device/PostScriptTextStyle.h"

#include <string>

#include "device/NumberFormat.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The names of the faces of the body font, each as the list of names to
// try in turn: Courier gives Courier-Bold, Courier-Oblique or -Italic ...;
// Times-Roman and NimbusMonoPS-Regular lose their suffix first.
std::string FaceCandidates(std::string_view font) {
  std::string_view stem = font;
  for (std::string_view suffix : {"-Roman", "-Regular", "-Book", "-Medium", "-Normal", "-Light"}) {
    if (stem.size() > suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix) {
      stem.remove_suffix(suffix.size());
      break;
    }
  }
  const std::string s(stem);
  const std::string f(font);
  return "[[/" + f + "] [/" + s + "-Bold] [/" + s + "-Oblique /" + s + "-Italic] [/" + s +
         "-BoldOblique /" + s + "-BoldItalic]]";
}

constexpr std::string_view kStyleProcedures[] = {
    "/VELM$rgb {dup -16 bitshift 255 div exch dup -8 bitshift 255 and 255 div exch 255 and 255 div}"
    " bind def",
    "/VELM$box {4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath fill}"
    " bind def",
    "/VELM$hasfont {/resourcestatus where {pop /Font resourcestatus {pop pop true} {false} ifelse}"
    " {FontDirectory exch known} ifelse} bind def",
    "/VELM$sty {VELM$dict /VELM$st get begin /bg exch def /fg exch def /ul exch 1 eq def",
    " faces exch get setfont fg 0 lt {0 setgray} {fg VELM$rgb setrgbcolor} ifelse end} bind def",
    // The background fills the line's cell, the underline lies under the
    // baseline; both are drawn before the text over them.
    "/VELM$deco {VELM$dict /VELM$st get begin /w exch def",
    " bg 0 ge {gsave bg VELM$rgb setrgbcolor currentpoint lo add w lh VELM$box grestore} if",
    " ul {gsave currentpoint 1.5 sub w 0.6 VELM$box grestore} if end} bind def",
    "/VELM$sshow {VELM$dict /VELM$st get /faces get 0 get currentfont exch setfont",
    " 1 index stringwidth pop exch setfont dup VELM$deco 1 index stringwidth pop sub",
    " 1 index length dup 0 eq {pop pop 0} {div} ifelse 0 3 -1 roll ashow} bind def",
    "/VELM$sgshow {dup length ( ) stringwidth pop mul VELM$deco VELM$gshow} bind def",
    // A pair of glyph names: the first the font has, else the substitute.
    "/VELM$x1 {currentfont /CharStrings known /glyphshow where {pop true} {false} ifelse and",
    " {currentfont /CharStrings get dup 3 index known {pop pop glyphshow}",
    " {1 index known {exch pop glyphshow} {pop pop (\\300) VELM$gshow} ifelse} ifelse}",
    " {pop pop (\\300) VELM$gshow} ifelse} bind def",
    "/VELM$x {{token {exch token pop exch 3 1 roll VELM$x1} {exit} ifelse} loop} bind def",
    "/VELM$sx {dup 0 exch {47 eq {1 add} if} forall 2 idiv ( ) stringwidth pop mul VELM$deco",
    " VELM$x} bind def",
};

// The operators that close a run, by face: as composition writes them
// between runs, and as a styled line shows them.
constexpr std::string_view kPlainClosings[] = {") show", ") VELM$gshow", ") VELM$x"};
constexpr std::string_view kStyledClosings[] = {") VELM$sshow", ") VELM$sgshow", ") VELM$sx"};

}  // namespace

void WriteTextStyleProcedures(RunContext& rc, std::string_view bodyFont) {
  if (rc.textLine.extrasWritten) return;
  rc.textLine.extrasWritten = true;
  OutputChannel& out = rc.output;
  out.WriteLine(rc, "userdict begin /VELM$sty where {pop} {");
  for (std::string_view l : kStyleProcedures) out.WriteLine(rc, l);
  // The background fills the line's cell as velm's own glyphs do: the
  // line pitch, from a little above the lower fifth down.
  const double pitch = rc.geometry.lineHeight;
  LineBuilder line;
  line.Add("VELM$dict begin /VELM$st 12 dict def VELM$st begin /lh ")
      .Real(pitch, 0, 3)
      .Add(" def /lo ")
      .Real(-0.22 * pitch, 0, 3)
      .Add(" def /bg -1 def /fg -1 def /ul false def");
  out.WriteLine(rc, line.View());
  out.WriteLine(rc, "/faces [" + FaceCandidates(bodyFont) + " {/" + std::string(bodyFont) +
                        " exch {dup VELM$hasfont {exch pop exit} {pop} ifelse} forall");
  line.Clear();
  line.Add(" dup VELM$reencode findfont ").Real(kBodyFontSize, 0, 0).Add(" scalefont} forall] def");
  out.WriteLine(rc, line.View());
  out.WriteLine(rc, "end end} ifelse end");
}

void WriteTextStyle(RunContext& rc, std::string_view bodyFont, const TextStyle& style) {
  WriteTextStyleProcedures(rc, bodyFont);
  LineBuilder line;
  const int face = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
  auto color = [&line](uint32_t c) -> LineBuilder& {
    if (c == kNoColor) return line.Add("-1");
    static constexpr char kHex[] = "0123456789ABCDEF";
    line.Add("16#");
    for (int shift = 20; shift >= 0; shift -= 4) line.Add(kHex[(c >> shift) & 15]);
    return line;
  };
  line.Int(face).Add(style.underline ? " 1 " : " 0 ");
  color(style.color).Add(' ');
  color(style.background).Add(" VELM$sty");
  rc.output.WriteLine(rc, line.View());
}

void WriteStyledRuns(RunContext& rc, std::string_view runs, Face face) {
  // An unescaped ")" only ever closes a run.
  std::string out = "(";
  out.reserve(runs.size() + 64);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const char c = runs[i];
    if (c == '\\' && i + 1 < runs.size()) {
      out += c;
      out += runs[++i];
      continue;
    }
    if (c == ')') {
      bool replaced = false;
      for (int f = 0; f < 3 && !replaced; ++f) {
        const std::string_view plain = kPlainClosings[f];
        if (runs.compare(i, plain.size(), plain) == 0 && i + plain.size() < runs.size() &&
            runs[i + plain.size()] == ' ') {
          out += kStyledClosings[f];
          i += plain.size() - 1;
          replaced = true;
        }
      }
      if (replaced) continue;
    }
    out += c;
  }
  out += kStyledClosings[static_cast<int>(face)];
  rc.output.WriteLine(rc, out);
}

}  // namespace velm
