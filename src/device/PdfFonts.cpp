// The document's font resources: the base fonts and their styled faces,
// the encodings and ToUnicode maps, glyphs asked by name, velm's own
// glyphs as a Type 3 font, and the font dictionary written at the end.
#include "device/PdfWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "device/PdfSyntax.h"
#include "device/SystemGlyphOutline.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The advance of a blank in the standard fonts, in 1000ths of the size:
// velm's own glyphs are scaled to it, as the PostScript output scales them
// to the current font's blank. Other fonts are taken as fixed-pitch.
double BlankWidth(std::string_view font) {
  if (font.starts_with("Helvetica") || font == "ZapfDingbats") return 278;
  if (font.starts_with("Times") || font == "Symbol") return 250;
  return 600;
}

std::string Hex4(char32_t c) {
  char buf[16];
  if (c > 0xFFFF) {
    const char32_t v = c - 0x10000;
    std::snprintf(buf, sizeof buf, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                  static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
  } else {
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
  }
  return buf;
}

// A ToUnicode map of single-byte codes, so that the text is found and
// copied as the characters it was typed as.
std::string UnicodeMap(const std::vector<std::pair<int, char32_t>>& codes) {
  std::string m =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (std::size_t i = 0; i < codes.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, codes.size() - i);
    m += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02X>", codes[k].first);
      m += code;
      m += " <" + Hex4(codes[k].second) + ">\n";
    }
    m += "endbfchar\n";
  }
  m += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return m;
}

// One stroke of an own glyph: a straight line, or a line round a corner
// with a quarter circle (the arc as a Bezier curve).
void AddStroke(std::string& out, const StrokeLine& s) {
  out += Nums({s.x0, s.y0}, "m");
  if (s.radius > 0) {
    auto towards = [&](double px, double py, double& tx, double& ty) {
      const double dx = px - s.cx, dy = py - s.cy;
      const double len = std::hypot(dx, dy);
      tx = s.cx + (len > 0 ? dx / len * s.radius : 0);
      ty = s.cy + (len > 0 ? dy / len * s.radius : 0);
    };
    double ax, ay, bx, by;
    towards(s.x0, s.y0, ax, ay);
    towards(s.x1, s.y1, bx, by);
    constexpr double k = 0.5523;
    out += Nums({ax, ay}, "l");
    out += Nums({ax + k * (s.cx - ax), ay + k * (s.cy - ay), bx + k * (s.cx - bx),
                 by + k * (s.cy - by), bx, by},
                "c");
  } else {
    out += "2 J\n";
  }
  out += Nums({s.x1, s.y1}, "l");
  out += "S\n";
}

std::string GlyphProcedure(const OwnGlyphShape& shape) {
  std::string p = Nums({shape.advance, 0}, "d0");
  if (shape.gray >= 0) p += Nums({shape.gray}, "g");
  for (const FillRect& r : shape.rects) p += Nums({r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0}, "re");
  if (!shape.rects.empty()) p += "f\n";
  if (!shape.strokes.empty()) {
    p += Nums({shape.strokeWidth}, "w");
    for (const StrokeLine& s : shape.strokes) AddStroke(p, s);
  }
  return p;
}

}  // namespace

const PdfWriter::FontRef* PdfWriter::FontNamed(std::string_view name) {
  auto it = baseFonts_.find(name);
  if (it == baseFonts_.end()) {
    FontRef f;
    f.resource = "/VelmF" + std::to_string(baseFonts_.size() + 1);
    f.object = NewObject();
    f.blank = BlankWidth(name);
    it = baseFonts_.emplace(std::string(name), f).first;
  }
  return &it->second;
}

// The fonts are written at the end, only those the document used.
void PdfWriter::WriteBaseEncoding(RunContext& rc) {
  std::vector<std::pair<int, char32_t>> codes;
  std::set<int> listed;
  for (const TextFontSet::Slot& s : fontSet_.baseChanges)
    if (s.unicode != 0 && listed.insert(s.code).second) codes.emplace_back(s.code, s.unicode);
  for (int c = 32; c < 127; ++c)
    if (listed.insert(c).second) codes.emplace_back(c, static_cast<char32_t>(c));
  std::sort(codes.begin(), codes.end());
  baseUnicodeObject_ = NewObject();
  WriteStream(rc, baseUnicodeObject_, "", UnicodeMap(codes));
}

const PdfWriter::FontRef* PdfWriter::NamedTwin(const FontRef* font) {
  auto it = namedFonts_.find(font->resource);
  if (it == namedFonts_.end()) {
    FontRef f;
    f.resource = font->resource + "n";
    f.object = NewObject();
    it = namedFonts_.emplace(font->resource, f).first;
  }
  return &it->second;
}

void PdfWriter::WriteNamedEncoding(RunContext& rc) {
  std::sort(namedUnicode_.begin(), namedUnicode_.end());
  namedUnicodeObject_ = NewObject();
  WriteStream(rc, namedUnicodeObject_, "", UnicodeMap(namedUnicode_));
}

void PdfWriter::WriteOwnFont(RunContext& rc) {
  // velm's own glyphs: a Type 3 font, one procedure a glyph.
  std::string procs, widths, encoding;
  std::set<std::string> names;
  std::vector<std::pair<int, char32_t>> ownCodes;
  int first = 255, last = 0;
  for (const TextFontSet::OwnGlyph& g : fontSet_.ownGlyphs) {
    first = std::min<int>(first, g.code);
    last = std::max<int>(last, g.code);
  }
  std::vector<double> advance(256, 0);
  for (const TextFontSet::OwnGlyph& g : fontSet_.ownGlyphs) {
    std::string name = g.name;
    while (!names.insert(name).second) name += ".alt";  // the two substitutes
    const int proc = NewObject();
    WriteStream(rc, proc, "", GlyphProcedure(g.shape));
    procs += " /" + name + " " + std::to_string(proc) + " 0 R";
    encoding += " " + std::to_string(g.code) + " /" + name;
    advance[g.code] = g.shape.advance;
    ownCodes.emplace_back(g.code, g.unicode);
  }
  if (first > last) first = last = 32;
  for (int c = first; c <= last; ++c)
    AddNum(widths, advance[static_cast<std::size_t>(c)]), widths += ' ';
  const int ownUnicode = NewObject();
  WriteStream(rc, ownUnicode, "", UnicodeMap(ownCodes));
  ownFont_.object = NewObject();
  const GlyphCell& cell = fontSet_.ownCell;
  std::string box = "[0 ";
  AddNum(box, std::floor(cell.bottom));
  box += " 1200 ";
  AddNum(box, std::ceil(cell.Top()));
  box += "]";
  const int descriptor = NewObject();
  std::string d = "<< /Type /FontDescriptor /FontName /VelmGlyphs /Flags 4 /FontBBox " + box +
                  " /ItalicAngle 0 /Ascent ";
  AddNum(d, std::ceil(cell.Top()));
  d += " /Descent ";
  AddNum(d, std::floor(cell.bottom));
  d += " /CapHeight ";
  AddNum(d, std::ceil(cell.Top()));
  d += " /StemV 80 >>";
  WriteObject(rc, descriptor, d);
  std::string font =
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox " + box +
      " /FontDescriptor " + std::to_string(descriptor) + " 0 R /Resources << >> /CharProcs <<" +
      procs + " >> /Encoding << /Type /Encoding /Differences [" + encoding + " ] >> /FirstChar " +
      std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [" + widths +
      "] /ToUnicode " + std::to_string(ownUnicode) + " 0 R >>";
  WriteObject(rc, ownFont_.object, font);
  if (missingFont_.object == 0) return;
  // The glyphs asked by name that the embedded fonts lack: velm's
  // substitute under each one's code, which the ToUnicode map of the glyphs
  // asked by name gives its character.
  int substitute = 0;
  for (const TextFontSet::OwnGlyph& g : fontSet_.ownGlyphs)
    if (g.unicode == 0xFFFD && g.shape.advance == GlyphCell::kWidth && substitute == 0) {
      substitute = NewObject();
      WriteStream(rc, substitute, "", GlyphProcedure(g.shape));
    }
  std::string missing, missingWidths;
  int from = 256, to = 0;
  for (int c = 1; c < 256; ++c)
    if (missingFont_.shown.Has(c)) {
      from = std::min(from, c);
      to = c;
    }
  if (from > to || substitute == 0) from = to = 32;
  for (int c = from; c <= to; ++c) {
    const bool used = missingFont_.shown.Has(c) && substitute != 0;
    if (used) missing += " " + std::to_string(c) + " /substitute";
    AddNum(missingWidths, used ? GlyphCell::kWidth : 0);
    missingWidths += ' ';
  }
  WriteObject(
      rc, missingFont_.object,
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox " + box +
          " /FontDescriptor " + std::to_string(descriptor) + " 0 R /Resources << >> /CharProcs <<" +
          (substitute == 0 ? "" : " /substitute " + std::to_string(substitute) + " 0 R") +
          " >> /Encoding << /Type /Encoding /Differences [" + missing + " ] >> /FirstChar " +
          std::to_string(from) + " /LastChar " + std::to_string(to) + " /Widths [" + missingWidths +
          "] /ToUnicode " + std::to_string(namedUnicodeObject_) + " 0 R >>");
}

void PdfWriter::WriteFonts(RunContext& rc) {
  std::string resources = "<<";
  // The glyphs asked by name share their ToUnicode map with velm's
  // substitutes for those the embedded fonts lack.
  if (!namedFonts_.empty() || missingUsed_) WriteNamedEncoding(rc);
  if (missingUsed_) missingFont_.object = NewObject();
  if (ownUsed_ || missingUsed_) {
    WriteOwnFont(rc);
    resources += " " + ownFont_.resource + " " + std::to_string(ownFont_.object) + " 0 R";
  }
  if (missingUsed_)
    resources += " " + missingFont_.resource + " " + std::to_string(missingFont_.object) + " 0 R";
  PdfFontEmbedder& embedder = *embedder_;
  if (!baseFonts_.empty()) WriteBaseEncoding(rc);
  const GlyphChoices baseGlyphs = BaseGlyphChoices(fontSet_);
  for (const auto& [name, f] : baseFonts_) {
    embedder.Add(f.object, name, f.blank, baseGlyphs, f.shown, baseUnicodeObject_);
    resources += " " + f.resource + " " + std::to_string(f.object) + " 0 R";
  }
  GlyphChoices namedGlyphs;
  std::sort(namedUnicode_.begin(), namedUnicode_.end());
  for (const auto& [name, code] : namedCodes_) {
    const auto u = std::lower_bound(namedUnicode_.begin(), namedUnicode_.end(),
                                    std::pair<int, char32_t>(code, 0));
    const char32_t c = u != namedUnicode_.end() && u->first == code ? u->second : 0;
    namedGlyphs[static_cast<std::size_t>(code)] = NamedGlyphChoices(name, c);
  }
  for (const auto& named : namedFonts_) {
    const std::string& base = named.first;
    const FontRef& f = named.second;
    const auto it = std::find_if(baseFonts_.begin(), baseFonts_.end(),
                                 [&b = base](const auto& e) { return e.second.resource == b; });
    if (it == baseFonts_.end()) continue;
    embedder.Add(f.object, it->first, it->second.blank, namedGlyphs, f.shown, namedUnicodeObject_);
    resources += " " + f.resource + " " + std::to_string(f.object) + " 0 R";
  }
  for (std::size_t k = 0; k < systemFonts_.size(); ++k) {
    systemGlyphs_.WriteFont(rc, *this, static_cast<int>(k), systemFonts_[k].object, UnicodeMap);
    resources +=
        " " + systemFonts_[k].resource + " " + std::to_string(systemFonts_[k].object) + " 0 R";
  }
  embedder.Finish(rc, *this);
  resources += " >>";
  WriteObject(rc, fontsObject_, resources);
}

// The face of a font for a style: Courier-Bold, Times-Italic,
// Helvetica-BoldOblique, Palatino-Italic ... The names tried are those the
// PostScript output tries; a standard font without such a face (Bookman-Light
// has no Bookman-Bold) keeps its regular face there, and so it does here.
std::string StyledFontName(std::string_view font, bool bold, bool italic) {
  if (!bold && !italic) return std::string(font);
  std::string_view stem = font;
  for (std::string_view suffix : {"-Roman", "-Regular", "-Book", "-Medium", "-Normal", "-Light"})
    if (stem.size() > suffix.size() && stem.ends_with(suffix)) {
      stem.remove_suffix(suffix.size());
      break;
    }
  const std::string_view oblique = bold && italic ? "-BoldOblique" : bold ? "-Bold" : "-Oblique";
  const std::string_view slanted = bold && italic ? "-BoldItalic" : bold ? "-Bold" : "-Italic";
  for (std::string_view face : {oblique, slanted}) {
    std::string name = std::string(stem) + std::string(face);
    if (IsStandardFont(name)) return name;
  }
  if (IsStandardFont(font)) return std::string(font);
  // A font of the reader's own: its faces named as the standard ones are.
  return std::string(stem) + std::string(stem.starts_with("Times") ? slanted : oblique);
}

// The face of the selected font that the current style asks for.
const PdfWriter::FontRef* PdfWriter::StyledFont(const FontRef* font) {
  if (!style_.bold && !style_.italic) return font;
  const FontRef*& face = font->faces[style_.bold && style_.italic ? 2 : style_.bold ? 0 : 1];
  if (face != nullptr) return face;
  const auto it = std::find_if(baseFonts_.begin(), baseFonts_.end(),
                               [&](const auto& e) { return &e.second == font; });
  if (it == baseFonts_.end()) return font;
  face = FontNamed(StyledFontName(it->first, style_.bold, style_.italic));
  return face;
}

// Glyphs asked by name come as codes of the run's slots, whose
// "/uniXXXX/name" pairs are looked up; the glyph list's
// name (the second) is what the standard fonts know them by, and the
// first gives the character for the ToUnicode map. Past the 255 codes of
// the encoding a glyph prints as velm's substitute.
// A glyph's code in the second encoding, from its pair of names
// ("/uniXXXX/name"): the glyph list's name (the second) is what the
// standard fonts know it by, the first gives the character for the
// ToUnicode map. kNoGlyph for a pair without names, kSubstitute past the
// encoding's 255 codes, kMissing added where the font embedded for `font`
// has no such glyph (drawn as the PostScript output draws it where the
// printer's font has none).
int PdfWriter::AssignNamedCode(std::string_view pair, const FontRef* font) {
  const std::size_t i = pair.find('/');
  const std::size_t second = i == std::string_view::npos ? i : pair.find('/', i + 1);
  if (second == std::string_view::npos) return kNoGlyph;
  const std::string_view first = pair.substr(i + 1, second - i - 1);
  std::size_t end = second + 1;
  while (end < pair.size() && pair[end] != '/' && pair[end] != ' ') ++end;
  std::string_view name = pair.substr(second + 1, end - second - 1);
  if (name.empty()) name = first;
  const auto it = namedCodes_.find(name);
  if (it != namedCodes_.end()) return it->second;
  const int code = static_cast<int>(namedCodes_.size()) + 1;
  if (code > 255) return kSubstitute;
  char32_t c = 0;
  const std::string_view hex = first.starts_with("uni") ? first.substr(3) : first.substr(1);
  for (char h : hex) {
    const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (v < 0) break;
    c = c * 16 + static_cast<char32_t>(v);
  }
  bool missing = false;
  for (const auto& [fontName, f] : baseFonts_)
    if (&f == font) missing = !embedder_->HasGlyph(fontName, NamedGlyphChoices(name, c));
  namedCodes_.emplace(std::string(name), code);
  namedUnicode_.emplace_back(code, c);
  return missing ? kMissing + code : code;
}

}  // namespace velm
