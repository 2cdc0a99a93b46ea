/*
 * Collects the fonts a PDF document uses and writes them all at its end, when the shown glyphs are
 * known. MarkShownCodes gathers the codes of each run, the choice functions list glyph names by
 * preference, and Add records a font under an object number its caller already holds. Finish then
 * picks one name for each shown code, writes a subset of every font program that was found, and
 * last the font dictionaries that refer to them. Fonts asked for by the same name share one face,
 * hence one program and one subset. A font without a program is still written, by name, for the
 * reader to supply.
 */
#include "device/PdfFontEmbedding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "device/Type1Subset.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The free fonts of the standard PostScript fonts' metrics, as the URW base
// 35 package names them (the faces Ghostscript prints them in).
struct UrwFace {
  // `standard` is the name a document asks for; the next three identify the system's font for
  // ReadSystemFont, and `serif` ends up as a flag in the font descriptor.
  std::string_view standard, family, style, postScriptName;
  bool serif;
};
constexpr UrwFace kUrwFaces[] = {
    {"Courier", "Nimbus Mono PS", "Regular", "NimbusMonoPS-Regular", true},
    {"Courier-Bold", "Nimbus Mono PS", "Bold", "NimbusMonoPS-Bold", true},
    {"Courier-Oblique", "Nimbus Mono PS", "Italic", "NimbusMonoPS-Italic", true},
    {"Courier-BoldOblique", "Nimbus Mono PS", "Bold Italic", "NimbusMonoPS-BoldItalic", true},
    {"Helvetica", "Nimbus Sans", "Regular", "NimbusSans-Regular", false},
    {"Helvetica-Bold", "Nimbus Sans", "Bold", "NimbusSans-Bold", false},
    {"Helvetica-Oblique", "Nimbus Sans", "Italic", "NimbusSans-Italic", false},
    {"Helvetica-BoldOblique", "Nimbus Sans", "Bold Italic", "NimbusSans-BoldItalic", false},
    {"Helvetica-Narrow", "Nimbus Sans Narrow", "Regular", "NimbusSansNarrow-Regular", false},
    {"Helvetica-Narrow-Bold", "Nimbus Sans Narrow", "Bold", "NimbusSansNarrow-Bold", false},
    {"Helvetica-Narrow-Oblique", "Nimbus Sans Narrow", "Oblique", "NimbusSansNarrow-Oblique",
     false},
    {"Helvetica-Narrow-BoldOblique", "Nimbus Sans Narrow", "Bold Oblique",
     "NimbusSansNarrow-BoldOblique", false},
    {"Times-Roman", "Nimbus Roman", "Regular", "NimbusRoman-Regular", true},
    {"Times-Bold", "Nimbus Roman", "Bold", "NimbusRoman-Bold", true},
    {"Times-Italic", "Nimbus Roman", "Italic", "NimbusRoman-Italic", true},
    {"Times-BoldItalic", "Nimbus Roman", "Bold Italic", "NimbusRoman-BoldItalic", true},
    {"Palatino-Roman", "P052", "Roman", "P052-Roman", true},
    {"Palatino-Bold", "P052", "Bold", "P052-Bold", true},
    {"Palatino-Italic", "P052", "Italic", "P052-Italic", true},
    {"Palatino-BoldItalic", "P052", "Bold Italic", "P052-BoldItalic", true},
    {"NewCenturySchlbk-Roman", "C059", "Roman", "C059-Roman", true},
    {"NewCenturySchlbk-Bold", "C059", "Bold", "C059-Bold", true},
    {"NewCenturySchlbk-Italic", "C059", "Italic", "C059-Italic", true},
    {"NewCenturySchlbk-BoldItalic", "C059", "Bold Italic", "C059-BdIta", true},
    {"Bookman-Light", "URW Bookman", "Light", "URWBookman-Light", true},
    {"Bookman-LightItalic", "URW Bookman", "Light Italic", "URWBookman-LightItalic", true},
    {"Bookman-Demi", "URW Bookman", "Demi", "URWBookman-Demi", true},
    {"Bookman-DemiItalic", "URW Bookman", "Demi Italic", "URWBookman-DemiItalic", true},
    {"AvantGarde-Book", "URW Gothic", "Book", "URWGothic-Book", false},
    {"AvantGarde-BookOblique", "URW Gothic", "Book Oblique", "URWGothic-BookOblique", false},
    {"AvantGarde-Demi", "URW Gothic", "Demi", "URWGothic-Demi", false},
    {"AvantGarde-DemiOblique", "URW Gothic", "Demi Oblique", "URWGothic-DemiOblique", false},
    {"ZapfChancery-MediumItalic", "Z003", "Medium Italic", "Z003-MediumItalic", false},
    {"Symbol", "Standard Symbols PS", "Regular", "StandardSymbolsPS", false},
    {"ZapfDingbats", "D050000L", "Regular", "D050000L", false},
};

// The match is exact, including case. Null means the name is not a standard font, and callers rely
// on that as the test.
const UrwFace* UrwFaceOf(std::string_view name) {
  for (const UrwFace& f : kUrwFaces)
    if (f.standard == name) return &f;
  return nullptr;
}

// The standard fonts every PDF reader has the metrics of; the others need
// their widths even when not embedded.
bool IsStandardFourteen(std::string_view name) {
  // Being in the table comes first, so the prefixes can only match its own rows: four Courier,
  // four Times and four Helvetica faces, with Symbol and ZapfDingbats, make fourteen. The Narrow
  // faces share the Helvetica prefix and have to be shut out by name.
  const UrwFace* f = UrwFaceOf(name);
  return f != nullptr && (name.starts_with("Courier") || name.starts_with("Times") ||
                          name == "Symbol" || name == "ZapfDingbats" ||
                          (name.starts_with("Helvetica") && !name.starts_with("Helvetica-Narrow")));
}

void AddNumber(std::string& out, double v) {
  v = std::round(v * 1000) / 1000;
  // Negative zero compares equal to zero, so this drops its sign: -0.0004 rounds to -0 and is
  // written as "0".
  if (v == 0) v = 0;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  // Zeros are cut only as far as the point, which is always there with three decimals: "600.000"
  // becomes "600." and then "600", keeping the zeros of the whole part.
  char* end = r.ptr;
  while (end > buf && end[-1] == '0') --end;
  if (end > buf && end[-1] == '.') --end;
  out.append(buf, static_cast<std::size_t>(end - buf));
}

// A PDF name: characters outside the printable ASCII range and the
// delimiters written as #xx.
std::string PdfName(std::string_view s) {
  std::string out = "/";
  for (unsigned char c : s) {
    // The # is among the escaped characters because it starts an escape itself. A space is caught
    // by the first comparison, so "My Font" becomes "/My#20Font".
    if (c <= ' ' || c > '~' || std::string_view("#()<>[]{}/%").find(static_cast<char>(c)) !=
                                   std::string_view::npos) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "#%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The older names of Cyrillic letters and a few signs, which fonts made
// before the uniXXXX names (the URW fonts among them) use.
std::string AfiiName(char32_t c) {
  // Zero stands for no such name, and the result is then empty. The ranges break where the
  // numbering puts a letter out of code point order: U+0415 gives afii10022, U+0401 takes
  // afii10023, and U+0416 goes on with afii10024.
  int n = 0;
  if (c >= 0x0410 && c <= 0x0415) n = 10017 + static_cast<int>(c - 0x0410);
  else if (c == 0x0401) n = 10023;
  else if (c >= 0x0416 && c <= 0x042F) n = 10024 + static_cast<int>(c - 0x0416);
  else if (c >= 0x0430 && c <= 0x0435) n = 10065 + static_cast<int>(c - 0x0430);
  else if (c == 0x0451) n = 10071;
  else if (c >= 0x0436 && c <= 0x044F) n = 10072 + static_cast<int>(c - 0x0436);
  else if (c >= 0x0402 && c <= 0x040C) n = 10051 + static_cast<int>(c - 0x0402);
  else if (c == 0x040E) n = 10062;
  else if (c == 0x040F) n = 10145;
  else if (c >= 0x0452 && c <= 0x045C) n = 10099 + static_cast<int>(c - 0x0452);
  else if (c == 0x045E) n = 10110;
  else if (c == 0x045F) n = 10193;
  else if (c == 0x0490) n = 10050;
  else if (c == 0x0491) n = 10098;
  else if (c == 0x0462) n = 10146;
  else if (c == 0x0463) n = 10194;
  else if (c == 0x0472) n = 10147;
  else if (c == 0x0473) n = 10195;
  else if (c == 0x0474) n = 10148;
  else if (c == 0x0475) n = 10196;
  else if (c == 0x04D9) n = 10846;
  else if (c == 0x2015) return "afii00208";
  else if (c == 0x2105) return "afii61248";
  else if (c == 0x2113) return "afii61289";
  else if (c == 0x2116) return "afii61352";
  return n == 0 ? std::string() : "afii" + std::to_string(n);
}

// At least four hexadecimal digits up to U+FFFF, with another prefix beyond: U+00E4 gives
// "uni00E4", U+1F600 gives "u1F600".
std::string UniName(char32_t c) {
  char buf[16];
  if (c > 0xFFFF)
    std::snprintf(buf, sizeof buf, "u%X", static_cast<unsigned>(c));
  else
    std::snprintf(buf, sizeof buf, "uni%04X", static_cast<unsigned>(c));
  return buf;
}

// The order of the list is the order of preference, so a name that is already there keeps its
// earlier place. Empty names are dropped, which lets callers pass a failed lookup straight in.
void AddChoice(std::vector<std::string>& to, std::string name) {
  if (!name.empty() && std::find(to.begin(), to.end(), name) == to.end())
    to.push_back(std::move(name));
}

// A subset's tag: six capitals from what it holds, the same for the same
// document.
std::string SubsetTag(std::string_view font, const std::set<std::string, std::less<>>& glyphs) {
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](std::string_view s) {
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    // Closes each string with a byte that ASCII names do not contain, so that "ab", "c" and "a",
    // "bc" give different hashes. The set hands over its names sorted, so the order in which the
    // glyphs were shown does not change the tag.
    h = (h ^ 0xFF) * 0x100000001b3ull;
  };
  mix(font);
  for (const std::string& g : glyphs) mix(g);
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    // Takes the hash's lowest base-26 digit as a letter, 0 being A; the division below moves on to
    // the next digit.
    tag += static_cast<char>('A' + h % 26);
    h /= 26;
  }
  return tag + "+";
}

}  // namespace

// Wider than IsStandardFourteen: Palatino-Roman and Helvetica-Narrow are standard here though not
// there.
bool IsStandardFont(std::string_view name) { return UrwFaceOf(name) != nullptr; }

// Reads a run in its escaped form and adds the codes it shows to `shown`. Nothing is cleared, so
// one record can gather any number of runs.
void MarkShownCodes(std::string_view run, ShownCodes& shown) {
  std::array<bool, 256>& codes = shown.codes;
  // Printable ASCII throughout (a pass over bytes, sixteen at a time): a
  // whole, and the escapes in it give the codes below 32 and 127 (octal)
  // or printable ones.
  unsigned char other = 0;
  // Subtracting 0x20 as an unsigned byte folds both limits into one comparison: 0x1F wraps to 0xFF
  // and 0x7F gives 0x5F, both caught, while 0x7E gives 0x5E and passes. There is no early exit,
  // which keeps the loop free of branches.
  for (char ch : run)
    other |= static_cast<unsigned char>(static_cast<unsigned char>(ch - 0x20) >= 0x5F);
  std::size_t i = 0;
  // Expects `i` on the first digit and leaves it just after the last, taking three at most: \344
  // is 3*64 + 4*8 + 4 = 228.
  auto octal = [&] {
    unsigned v = 0;
    std::size_t k = 0;
    for (; k < 3 && i + k < run.size() && run[i + k] >= '0' && run[i + k] <= '7'; ++k)
      v = v * 8 + static_cast<unsigned>(run[i + k] - '0');
    i += k;
    codes[v & 0xFF] = true;
  };
  if (other == 0) {
    // One flag stands for the printable characters, so they need not be marked one by one; an
    // empty run must not set it.
    shown.ascii = shown.ascii || !run.empty();
    while (i < run.size()) {
      const void* hit = std::memchr(run.data() + i, '\\', run.size() - i);
      if (hit == nullptr) break;
      // Moves to the character after the backslash. It has to be stepped over as well, or the
      // second half of a doubled backslash would be found as the start of another escape.
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - run.data()) + 1;
      if (i < run.size() && run[i] >= '0' && run[i] <= '7')
        octal();
      else
        ++i;  // \\, \( or \): printable
    }
    return;
  }
  for (; i < run.size(); ++i) {
    const auto c = static_cast<unsigned char>(run[i]);
    if (c != '\\') {
      codes[c] = true;
      continue;
    }
    // A backslash that ends the run marks nothing.
    if (++i >= run.size()) break;
    const char e = run[i];
    if (e >= '0' && e <= '7') {
      octal();
      // The octal reader already stands on the next character, and the loop's own increment would
      // skip it.
      --i;
      continue;
    }
    switch (e) {
      case 'n': codes['\n'] = true; break;
      case 'r': codes['\r'] = true; break;
      case 't': codes['\t'] = true; break;
      case 'b': codes['\b'] = true; break;
      case 'f': codes['\f'] = true; break;
      case '\n': case '\r': break;  // a line continued
      // For other characters the backslash just falls away: \( marks the parenthesis.
      default: codes[static_cast<unsigned char>(e)] = true;
    }
  }
}

// Starts from StandardEncoding and lays the document's changes over it. A code without a name
// keeps an empty list, which Finish passes over.
GlyphChoices BaseGlyphChoices(const TextFontSet& fonts) {
  GlyphChoices g;
  for (int c = 0; c < 256; ++c) AddChoice(g[static_cast<std::size_t>(c)], std::string(StandardEncodingName(c)));
  for (const TextFontSet::Slot& s : fonts.baseChanges) {
    // A slot without a name prints what StandardEncoding has at that code, so the entry made above
    // stays.
    if (s.name.empty()) continue;
    std::vector<std::string>& to = g[s.code];
    // The standard name must not stay behind as a second choice: a font lacking the new glyph
    // would then draw a different character instead of .notdef.
    to.clear();
    AddChoice(to, s.name);
    if (s.unicode != 0) AddChoice(to, UniName(s.unicode));
  }
  return g;
}

// Lists the names for one character, the given one first. For U+0416 with the listed name
// "afii10024" the duplicate is dropped and "uni0416" follows; with `c` zero the listed name stands
// alone.
std::vector<std::string> NamedGlyphChoices(std::string_view listedName, char32_t c) {
  std::vector<std::string> to;
  AddChoice(to, std::string(listedName));
  if (c != 0) {
    AddChoice(to, AfiiName(c));
    AddChoice(to, UniName(c));
  }
  return to;
}

// A font program of the system and the glyphs the document's fonts take
// from it.
struct PdfFontEmbedder::Face {
  std::string name;  // as the document asked for it
  Type1Font program;
  // False when the file could not be read as well as when it could not be parsed; the rest of the
  // code treats both alike.
  bool found = false;
  // Filled by the first pass of Finish from all fonts that use this face, before the subset is
  // cut.
  std::set<std::string, std::less<>> glyphs;
  std::string baseFont;  // the subset's name
  // Set once the descriptor is written. It stays 0 for a face without a program, whose fonts get
  // descriptors of their own where they need one.
  int descriptor = 0;
};

struct PdfFontEmbedder::Font {
  // The number comes from the caller, so pages can refer to the font long before Finish writes it.
  int object = 0;
  std::size_t face = 0;
  // The width given to a glyph whose own is not known, in thousandths of the font size.
  double blank = 600;
  GlyphChoices glyphs;
  ShownCodes shown;
  int toUnicode = 0;
  // An empty name means the code is not shown or has no glyph name, and it is left out of the
  // encoding.
  std::array<std::string, 256> chosen;  // the name each shown code is drawn by
};

PdfFontEmbedder::PdfFontEmbedder(FileSystem& files) : files_(files) {}
PdfFontEmbedder::~PdfFontEmbedder() = default;

// Loads a font on first request and remembers it under the name asked for. Failures are remembered
// too, so a font that is not there is looked for once.
PdfFontEmbedder::Face& PdfFontEmbedder::FaceNamed(std::string_view name) {
  for (auto& face : faces_)
    if (face->name == name) return *face;
  faces_.push_back(std::make_unique<Face>());
  Face& face = *faces_.back();
  face.name = std::string(name);
  std::string file;
  const UrwFace* urw = UrwFaceOf(name);
  const bool read =
      urw != nullptr
          ? files_.ReadSystemFont(urw->family, urw->style, urw->postScriptName, file)
          : files_.ReadSystemFont("", "", name, file);
  // Parsing is tried only after a successful read.
  face.found = read && face.program.Parse(file);
  return face;
}

// Without a font program there is nothing to check against, so the answer is true and the caller
// goes on using the font.
bool PdfFontEmbedder::HasGlyph(std::string_view font, const std::vector<std::string>& names) {
  const Face& face = FaceNamed(font);
  if (!face.found) return true;
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return face.program.Has(n); });
}

// Records the font with copies of its glyph choices and shown codes, so later changes to the
// caller's records have no effect. Codes must therefore be complete before the call.
void PdfFontEmbedder::Add(int object, std::string_view name, double blank,
                          const GlyphChoices& glyphs, const ShownCodes& shown, int toUnicode) {
  // Makes sure the face exists, which is what ends the search below.
  FaceNamed(name);
  std::size_t face = 0;
  while (faces_[face]->name != name) ++face;
  Font f;
  f.object = object;
  f.face = face;
  f.blank = blank;
  f.glyphs = glyphs;
  f.shown = shown;
  f.toUnicode = toUnicode;
  fonts_.push_back(std::move(f));
}

// Runs once, after the last Add. The passes cannot be merged: a subset needs the glyphs of every
// font sharing its face, and a font dictionary needs the subset's name and descriptor number.
void PdfFontEmbedder::Finish(RunContext& rc, PdfObjectSink& sink) {
  // The name each shown code is drawn by: the first its font program has;
  // without a program, the one the system's fonts know (the older names
  // of the URW fonts before the glyph list's).
  for (Font& f : fonts_) {
    Face& face = *faces_[f.face];
    for (int c = 0; c < 256; ++c) {
      if (!f.shown.Has(c)) continue;
      const std::vector<std::string>& names = f.glyphs[static_cast<std::size_t>(c)];
      if (names.empty()) continue;
      std::string& chosen = f.chosen[static_cast<std::size_t>(c)];
      if (face.found) {
        for (const std::string& n : names)
          if (face.program.Has(n)) {
            chosen = n;
            break;
          }
        // A glyph the font lacks is its .notdef, never the glyph the
        // font's own encoding has at that code.
        if (chosen.empty()) chosen = ".notdef";
        face.glyphs.insert(chosen);
      } else {
        // Starts from the preferred name, then lets an afii name override it: from "afii10024" and
        // "uni0416" the former is kept, wherever it stands in the list.
        chosen = names.front();
        for (const std::string& n : names)
          if (n.starts_with("afii")) chosen = n;
      }
    }
  }
  for (auto& face : faces_) {
    if (!face->found) continue;
    // The tagged name goes into the font program, its descriptor and the font dictionary, and the
    // three have to agree.
    face->baseFont = SubsetTag(face->program.FontName(), face->glyphs) + face->program.FontName();
    const Type1Font::Program p = face->program.Subset(face->glyphs, face->baseFont);
    const int file = sink.NewObject();
    // As it is: the encrypted part, most of it, does not compress.
    sink.WriteStream(rc, file,
                     "/Length1 " + std::to_string(p.length1) + " /Length2 " +
                         std::to_string(p.length2) + " /Length3 " + std::to_string(p.length3),
                     p.data);
    const Type1Font& t = face->program;
    const UrwFace* urw = UrwFaceOf(face->name);
    // Exactly one of the nonsymbolic (32) and symbolic (4) bits is set, as PDF demands. A
    // fixed-pitch serif italic in standard encoding adds 1, 2 and 64 for a total of 99.
    int flags = t.standardEncoding ? 32 : 4;
    if (t.fixedPitch) flags |= 1;
    if (urw != nullptr && urw->serif) flags |= 2;
    if (t.italicAngle != 0) flags |= 64;
    std::string d = "<< /Type /FontDescriptor /FontName " + PdfName(face->baseFont) +
                    " /Flags " + std::to_string(flags) + " /FontBBox [";
    for (double v : t.bbox) {
      AddNumber(d, v);
      d += ' ';
    }
    d += "] /ItalicAngle ";
    AddNumber(d, t.italicAngle);
    d += " /Ascent ";
    AddNumber(d, t.bbox[3]);
    d += " /Descent ";
    AddNumber(d, t.bbox[1]);
    d += " /CapHeight ";
    AddNumber(d, t.bbox[3]);
    d += " /StemV ";
    AddNumber(d, t.stemV);
    d += " /FontFile " + std::to_string(file) + " 0 R >>";
    // One descriptor serves every font dictionary of the face.
    face->descriptor = sink.NewObject();
    sink.WriteObject(rc, face->descriptor, d);
  }
  // Without a program: a descriptor of the metrics velm lays the text out
  // with, where the reader has none of its own.
  for (Font& f : fonts_) {
    const Face& face = *faces_[f.face];
    // With no code in use, `first` stays above `last`: the loop below does not run and no widths
    // are written.
    int first = 256, last = -1;
    for (int c = 0; c < 256; ++c)
      if (!f.chosen[static_cast<std::size_t>(c)].empty()) {
        first = std::min(first, c);
        last = c;
      }
    std::string differences;
    std::string widths;
    // Starting `previous` at -2 makes even code 0 open a run, since 0 is not -1. Only a gap needs
    // a new number: codes 65, 66 and 70 give " 65 /A /B 70 /F".
    for (int c = first, previous = -2; c <= last; ++c) {
      const std::string& name = f.chosen[static_cast<std::size_t>(c)];
      // Codes in a gap still get an entry, because /Widths must hold one for each code from
      // /FirstChar to /LastChar.
      double w = 0;
      if (!name.empty()) {
        if (c != previous + 1) differences += " " + std::to_string(c);
        differences += " /" + name;
        previous = c;
        // A missing glyph keeps velm's place for it.
        w = face.found && name != ".notdef" ? face.program.Width(name) : f.blank;
        if (w < 0) w = f.blank;
      }
      AddNumber(widths, w);
      widths += ' ';
    }
    std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont " +
                       PdfName(face.found ? face.baseFont : face.name);
    // Unembedded, the widths are velm's blank for every glyph: those of
    // Courier, and of the fonts velm takes as fixed-pitch; the reader has
    // the proportional standard fonts' own.
    const bool metrics =
        face.found || !IsStandardFourteen(face.name) || face.name.starts_with("Courier");
    if (last >= 0 && metrics)
      font += " /FirstChar " + std::to_string(first) + " /LastChar " + std::to_string(last) +
              " /Widths [ " + widths + "]";
    // Unembedded Helvetica, Times, Symbol and ZapfDingbats skip this and go out by name and
    // encoding alone.
    if (metrics) {
      int descriptor = face.descriptor;
      if (!face.found) {
        descriptor = sink.NewObject();
        // With no program to ask for the angle, the name decides. The flags are 33 for nonsymbolic
        // and fixed-pitch, and 97 with the italic bit of 64 added.
        const bool slanted = face.name.find("Oblique") != std::string::npos ||
                             face.name.find("Italic") != std::string::npos;
        std::string d = "<< /Type /FontDescriptor /FontName " + PdfName(face.name) +
                        (slanted ? " /Flags 97" : " /Flags 33") +
                        " /FontBBox [-23 -250 715 805] /ItalicAngle " + (slanted ? "-12" : "0") +
                        " /Ascent 805 /Descent -250 /CapHeight 562 /StemV 80 >>";
        sink.WriteObject(rc, descriptor, d);
      }
      font += " /FontDescriptor " + std::to_string(descriptor) + " 0 R";
    }
    font += " /Encoding << /Type /Encoding /Differences [" + differences + " ] >> /ToUnicode " +
            std::to_string(f.toUnicode) + " 0 R >>";
    sink.WriteObject(rc, f.object, font);
  }
}

}  // namespace velm
