#include "device/PostScriptTextStyle.h"

#include <cstring>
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
    // Glyphs asked by name are codes of a twin of the current font, one
    // twin to a set of 255 codes: "set [code /name1 /name2 ...] VELM$nd"
    // defines codes, each to the first of its names the font has, else to
    // the substitute; a twin is made again when definitions have come since.
    "/VELM$nd {VELM$dict /VELM$st get /nm get begin exch sets 1 index known not",
    " {sets 1 index 256 array put} if sets exch get exch 0 3 2 index length 1 sub",
    " {1 index exch 3 getinterval aload pop 2 array astore 3 index 3 1 roll put} for pop pop",
    " /gen gen 1 add def end} bind def",
    "/VELM$mk {/s exch def currentfont dup length 1 add dict /D exch def",
    " {1 index /FID ne {D 3 1 roll put} {pop pop} ifelse} forall",
    " /E 256 array def 0 1 255 {E exch /.notdef put} for /M 256 string def /ok true def",
    " /CS currentfont /CharStrings known currentfont /FontType get 0 ne and",
    " {currentfont /CharStrings get} {0 dict} ifelse def",
    " sets s known {0 1 255 {/i exch def sets s get i get dup null eq {pop} {",
    " dup 0 get CS 1 index known {exch pop} {pop 1 get CS 1 index known not {pop null} if} ifelse",
    " dup null eq {pop M i 1 put /ok false def} {E i 3 -1 roll put} ifelse} ifelse} for} if",
    " CS length 0 eq {currentfont} {D /Encoding E put /VELM$twin D definefont} ifelse",
    " ok M gen 4 array astore twins currentfont known not {twins length 8 ge {/twins 8 dict def} if",
    " twins currentfont 8 dict put} if dup twins currentfont get exch s exch put} bind def",
    "/VELM$tw {/s exch def twins currentfont known {twins currentfont get dup s known",
    " {s get dup 3 get gen ne {pop s VELM$mk} if} {pop s VELM$mk} ifelse} {s VELM$mk} ifelse} bind def",
    "/VELM$xr {VELM$tw dup 1 get {0 get currentfont exch setfont exch show setfont} {exch",
    " {1 index 2 get 1 index get 0 ne {pop (\\300) VELM$gshow} {1 string dup 0 4 -1 roll put",
    " 1 index 0 get currentfont exch setfont exch show setfont} ifelse} forall pop} ifelse} bind def",
    // A zero byte and the number of a set (plus one) switch to that set.
    "/VELM$x {VELM$dict /VELM$st get /nm get begin 0 exch {(\\000) search",
    " {exch pop 3 -1 roll VELM$xr dup 0 get 1 sub exch dup length 1 sub 1 exch getinterval}",
    " {exch VELM$xr exit} ifelse} loop end} bind def",
    "/VELM$sx {dup length 1 index {0 eq {2 sub} if} forall ( ) stringwidth pop mul VELM$deco",
    " VELM$x} bind def",
};

// The operators that close a run, by face: as composition writes them
// between runs, and as a styled line shows them.
constexpr std::string_view kPlainClosings[] = {") show", ") VELM$gshow", ") VELM$x"};
// Padded for the output's fixed-size copy of a closing.
constexpr char kStyledClosings[3][OutputChannel::kClosingRoom] = {") VELM$sshow", ") VELM$sgshow",
                                                                   ") VELM$sx"};

}  // namespace

void WriteTextStyleProcedures(RunContext& rc, std::string_view bodyFont) {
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
  out.WriteLine(rc, "/nm 12 dict def nm begin /sets 64 dict def /gen 0 def /twins 8 dict def end");
  out.WriteLine(rc, "/faces [" + FaceCandidates(bodyFont) + " {/" + std::string(bodyFont) +
                        " exch {dup VELM$hasfont {exch pop exit} {pop} ifelse} forall");
  line.Clear();
  line.Add(" dup VELM$reencode findfont ").Real(kBodyFontSize, 0, 0).Add(" scalefont} forall] def");
  out.WriteLine(rc, line.View());
  out.WriteLine(rc, "end end} ifelse end");
}

void WriteTextStyle(RunContext& rc, const TextStyle& style) {
  // "face underline ink background VELM$sty", put together in place: a
  // source listing changes its style every few words.
  char line[40];
  int n = 0;
  line[n++] = static_cast<char>('0' + (style.bold ? 1 : 0) + (style.italic ? 2 : 0));
  line[n++] = ' ';
  line[n++] = style.underline ? '1' : '0';
  auto color = [&line, &n](uint32_t c) {
    line[n++] = ' ';
    if (c == kNoColor) {
      line[n++] = '-';
      line[n++] = '1';
      return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    line[n++] = '1';
    line[n++] = '6';
    line[n++] = '#';
    for (int shift = 20; shift >= 0; shift -= 4) line[n++] = kHex[(c >> shift) & 15];
  };
  color(style.color);
  color(style.background);
  constexpr std::string_view kOperator = " VELM$sty";
  std::memcpy(line + n, kOperator.data(), kOperator.size());
  n += static_cast<int>(kOperator.size());
  rc.output.WriteLine(rc, std::string_view(line, static_cast<std::size_t>(n)));
}

void WriteNamedGlyphDefinitions(RunContext& rc, std::span<const uint16_t> slots) {
  const NamedGlyphSlots& named = rc.namedGlyphs;
  // A line per set and per few dozen codes, kept short as lines of a
  // document are.
  LineBuilder line;
  int set = -1;
  auto end = [&] {
    if (set < 0) return;
    line.Add("] VELM$nd");
    rc.output.WriteLine(rc, line.View());
    line.Clear();
    set = -1;
  };
  for (const uint16_t slot : slots) {
    if (set != slot >> 8 || line.size() > 180) {
      end();
      set = slot >> 8;
      line.Int(set).Add(" [");
    } else {
      line.Add(' ');
    }
    line.Int(slot & 0xFF).Add(named.names[slot]);
  }
  end();
}

void WriteStyledRuns(RunContext& rc, std::string_view runs, Face face) {
  // An unescaped ")" only ever closes a run. A line of one run (a listing's
  // keyword, comment or string) goes out as it is, with the styled closing.
  bool oneRun = true;
  for (std::size_t i = 0; i < runs.size() && oneRun; ++i) {
    if (runs[i] == '\\') ++i;
    else oneRun = runs[i] != ')';
  }
  if (oneRun) {
    const char(&closing)[OutputChannel::kClosingRoom] = kStyledClosings[static_cast<int>(face)];
    rc.output.WriteShowLine(rc, runs, closing, std::string_view(closing).size());
    return;
  }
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
