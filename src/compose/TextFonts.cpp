#include "compose/TextFonts.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compose/GlyphSet.h"
#include "compose/OwnGlyphs.h"
#include "compose/VirtualPage.h"
#include "device/NumberFormat.h"
#include "runtime/CodePages.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// A font is re-encoded under its own name with velm's encoding, so that
// the pages' "findfont" lines stay as they are; Type 0 and CID fonts keep
// their own encodings.
constexpr std::string_view kReencodeProcedure[] = {
    "/VELM$reencode {dup findfont dup /FontType get dup 1 eq exch 42 eq or {",
    " dup length 1 add dict begin {1 index /FID ne {def} {pop pop} ifelse} forall",
    " /Encoding VELM$dict /VELM$encoding get def currentdict end definefont pop} {pop pop} ifelse}",
    " bind def",
};

// Shows a string in velm's own font, scaled so that its 600-unit advance is
// the current font's advance of a blank; the scaled font is kept for as
// long as the current font stays the same.
constexpr std::string_view kOwnFontShowProcedure[] = {
    "/VELM$gshow {VELM$dict /VELM$gcache get begin",
    " currentfont currentdict /base known {dup base eq} {false} ifelse",
    " not {/base 1 index def",
    "  VELM$dict /VELM$glyphs get ( ) stringwidth pop 600 div dup 0 0 3 -1 roll 0 0 6 array astore",
    "  makefont /font exch def} if",
    " exch font end setfont show setfont} bind def",
};

// velm's encoding: StandardEncoding with the Latin characters it lacks put
// into its empty codes.
void WriteEncoding(RunContext& rc) {
  rc.output.WriteLine(rc, "/VELM$encoding StandardEncoding 256 array copy def");
  LineBuilder line;
  line.Add('[');
  for (const EncodingSlot& slot : BaseEncodingChanges()) {
    if (line.size() > 90) {
      rc.output.WriteLine(rc, line.View());
      line.Clear();
    }
    line.Int(slot.code).Add('/').Add(slot.name).Add(' ');
  }
  line.Add("] aload length 2 idiv {VELM$encoding 3 1 roll put} repeat");
  rc.output.WriteLine(rc, line.View());
}

// Coordinates of rectangle corners are coded as one character each: an
// index into the font's X or Y table, from "0" on, passing over "\\".
class CoordinateTable {
 public:
  void Note(double v) { values_.insert(Key(v)); }
  void Freeze() {
    int index = 0;
    for (long key : values_) {
      if ('0' + index == '\\') ++index;
      codes_[key] = static_cast<char>('0' + index);
      ++index;
    }
  }
  char Code(double v) const { return codes_.at(Key(v)); }
  std::string Array(std::string_view name) const {
    std::string out = "/" + std::string(name) + " [";
    int index = 0;
    for (long key : values_) {
      if ('0' + index == '\\') {
        out += "0 ";
        ++index;
      }
      LineBuilder n;
      n.Real(key / 10.0, 0, 1);
      out.append(n.View());
      out += ' ';
      ++index;
    }
    out += "] def";
    return out;
  }

 private:
  static long Key(double v) { return std::lround(v * 10); }
  std::set<long> values_;
  std::map<long, char> codes_;
};

std::string Number(double v) {
  LineBuilder n;
  n.Real(v, 0, 1);
  return std::string(n.View());
}

// One CharProcs entry, by code: "code {…} def".
std::string GlyphProcedure(int code, const OwnGlyphShape& shape, const CoordinateTable& x,
                           const CoordinateTable& y) {
  std::string body =
      shape.advance == GlyphCell::kWidth ? "W" : Number(shape.advance) + " 0 setcharwidth";
  if (shape.gray >= 0) {
    LineBuilder gray;
    gray.Real(shape.gray, 0, 2);
    body += " " + std::string(gray.View()) + " setgray";
  }
  if (!shape.rects.empty()) {
    body += " (";
    for (const FillRect& r : shape.rects) {
      body += x.Code(r.x0);
      body += y.Code(r.y0);
      body += x.Code(r.x1);
      body += y.Code(r.y1);
    }
    body += ")Q";
  }
  if (!shape.strokes.empty()) {
    body += " " + Number(shape.strokeWidth) + " setlinewidth";
    for (const StrokeLine& s : shape.strokes) {
      body += " " + Number(s.x0) + " " + Number(s.y0) + " moveto";
      if (s.radius > 0)
        body += " " + Number(s.cx) + " " + Number(s.cy) + " " + Number(s.x1) + " " + Number(s.y1) +
                " " + Number(s.radius) + " arcto 4 {pop} repeat";
      else
        body += " 2 setlinecap";
      body += " " + Number(s.x1) + " " + Number(s.y1) + " lineto stroke";
    }
  }
  return std::to_string(code) + " {" + body + "} def";
}

// The PostScript of velm's own font for a line pitch (text units, the body
// font at 12 points): definitions only, no output.
std::string OwnFontDefinition(const SheetGeometry& geometry) {
  const GlyphCell cell = CellForPitch(geometry.lineHeight, kBodyFontSize);
  struct Entry {
    int code;
    OwnGlyphShape shape;
  };
  std::vector<Entry> glyphs;
  CoordinateTable x, y;
  for (int code = 0; code < 256; ++code) {
    if (OwnGlyphName(static_cast<uint8_t>(code)).empty()) continue;
    Entry e{code, ShapeOfOwnGlyph(static_cast<uint8_t>(code), cell)};
    for (const FillRect& r : e.shape.rects) {
      x.Note(r.x0);
      x.Note(r.x1);
      y.Note(r.y0);
      y.Note(r.y1);
    }
    glyphs.push_back(std::move(e));
  }
  x.Freeze();
  y.Freeze();

  std::string ps;
  auto line = [&ps](std::string_view l) {
    ps.append(l);
    ps.append("\r\n");
  };
  line("/VELM$glyphs 12 dict dup begin");
  line("/FontType 3 def /FontMatrix [1 0 0 1 0 0] def");
  line("/FontBBox [0 " + Number(std::floor(cell.bottom)) + " 1200 " +
       Number(std::ceil(cell.Top())) + "] def");
  line("/Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for");
  line(
      "0 1 159 {dup 32 add exch 16#2500 add 16 4 string cvrs (uni    ) dup 3 4 -1 roll putinterval"
      " cvn Encoding 3 1 roll put} for");
  line("Encoding dup 192 /uniFFFD put dup 193 /uniFFFD put 194 /uni25A0 put");
  line(x.Array("X"));
  line(y.Array("Y"));
  line("/W {600 0 setcharwidth} bind def");
  line(
      "/R {3 index 3 index moveto 1 index 3 index lineto 1 index 1 index lineto"
      " 3 index 1 index lineto closepath pop pop pop pop} bind def");
  line(
      "/Q {dup length 4 sub 0 4 3 -1 roll {1 index exch 4 getinterval {48 sub} forall"
      " Y exch get 4 1 roll X exch get 4 1 roll Y exch get 4 1 roll X exch get 4 1 roll R}"
      " for pop fill} bind def");
  line("/CharProcs " + std::to_string(glyphs.size() + 1) + " dict def CharProcs begin");
  line("0 {W} def");
  for (const Entry& e : glyphs) line(GlyphProcedure(e.code, e.shape, x, y));
  line("end");
  // By code: the names are for text extraction, and the two substitutes
  // share theirs.
  line("/BuildChar {exch begin CharProcs exch 2 copy known not {pop 0} if get exec end} bind def");
  line("end /VELM$glyphs exch definefont /VELM$glyphs exch def");
  line("/VELM$gcache 2 dict def");
  return ps;
}

}  // namespace

TextFontSet TextFontsOfRun(const RunContext& rc) {
  TextFontSet set;
  // The characters the base font's codes above ASCII print, found from the
  // glyph table itself, so that text extraction gets back what was typed.
  // The characters of Windows-1252 first: a code that also prints a
  // look-alike (a figure dash for the en dash) stands for the common one.
  char32_t shown[256] = {};
  if (const char16_t* western = CodePageHighHalf(1252); western != nullptr)
    for (int k = 0; k < 128; ++k)
      if (const uint8_t code = CommonBaseCode(western[k]); code >= 0x80 && shown[code] == 0)
        shown[code] = western[k];
  for (char32_t c = 0xA0; c < 0x3000; ++c) {
    Glyph g;
    if (FindGlyph(c, g) && g.face == Face::Base && g.code >= 0x80 && shown[g.code] == 0)
      shown[g.code] = c;
  }
  for (const EncodingSlot& slot : BaseEncodingChanges())
    set.baseChanges.push_back({slot.code, slot.name, slot.code < 0x80 ? slot.code : shown[slot.code]});
  for (int code = 0x80; code < 256; ++code) {
    if (shown[code] == 0) continue;
    bool listed = false;
    for (const TextFontSet::Slot& s : set.baseChanges) listed = listed || s.code == code;
    if (!listed) set.baseChanges.push_back({static_cast<uint8_t>(code), {}, shown[code]});
  }
  set.ownCell = CellForPitch(rc.geometry.lineHeight, kBodyFontSize);
  for (int code = 0; code < 256; ++code) {
    const std::string name = OwnGlyphName(static_cast<uint8_t>(code));
    if (name.empty()) continue;
    const char32_t c = static_cast<char32_t>(std::stoul(name.substr(3), nullptr, 16));
    set.ownGlyphs.push_back({static_cast<uint8_t>(code), name, c,
                             ShapeOfOwnGlyph(static_cast<uint8_t>(code), set.ownCell)});
  }
  return set;
}

// The encoding, the own font and its cache are velm's own state and live
// in VELM$dict; the two procedures are in userdict.
void WriteTextFonts(RunContext& rc) {
  rc.output.WriteLine(rc, "VELM$dict begin");
  WriteEncoding(rc);
  rc.output.Write(rc, OwnFontDefinition(rc.geometry));
  rc.output.WriteLine(rc, "end");
  for (std::string_view l : kReencodeProcedure) rc.output.WriteLine(rc, l);
  for (std::string_view l : kOwnFontShowProcedure) rc.output.WriteLine(rc, l);
  const std::string_view body = rc.switches.Text(Sw::Font).substr(0, kFontNameMax);
  const std::string_view header = rc.switches.Text(Sw::HFont).substr(0, kFontNameMax);
  rc.output.WriteLine(rc, "/" + std::string(body) + " VELM$reencode");
  if (header != body) rc.output.WriteLine(rc, "/" + std::string(header) + " VELM$reencode");
}

}  // namespace velm
