// The text fonts of a PDF document as every viewer draws them alike: each
// with its widths and font descriptor, and embedded as a subset of the
// system's free font of the same metrics (the URW base 35 fonts, which
// Ghostscript uses for the standard PostScript fonts). Where the system
// has no such font the font is named as before, with its widths.
//
// The glyphs shown are marked per font while the pages are written (a flag
// per code); the fonts are written at the end, after every page.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/Device.h"
#include "platform/FileSystem.h"

namespace velm {

// The codes a font of the document showed. Printable ASCII is marked as a
// whole: most text is nothing else, and a run of it is told by a pass the
// compiler makes wide, where marking each byte's code would cost a text
// job a twentieth of its time; every other code is marked alone.
struct ShownCodes {
  std::array<bool, 256> codes{};
  bool ascii = false;  // codes 32 to 126
  bool Has(int code) const {
    return codes[static_cast<std::size_t>(code)] || (ascii && code >= 32 && code < 127);
  }
};

// Marks the codes of a run, a PostScript string text (its escapes read).
void MarkShownCodes(std::string_view run, ShownCodes& shown);

// For each code of a font's encoding, the names its glyph may have in a
// font program, the preferred first (empty: no glyph).
using GlyphChoices = std::array<std::vector<std::string>, 256>;

// The names of velm's encoding of the base fonts: StandardEncoding with
// the run's changes.
GlyphChoices BaseGlyphChoices(const TextFontSet& fonts);
// The names a glyph asked by name may have: its glyph list name, the
// older "afii" name that the URW fonts give Cyrillic, the "uniXXXX" name.
std::vector<std::string> NamedGlyphChoices(std::string_view listedName, char32_t c);

// Whether the font of this name is one of the 35 standard PostScript fonts
// (Courier-Oblique, Palatino-Italic ...).
bool IsStandardFont(std::string_view name);

class PdfFontEmbedder {
 public:
  // The system's fonts are read from `files`, each once, when first needed.
  explicit PdfFontEmbedder(FileSystem& files);
  ~PdfFontEmbedder();
  PdfFontEmbedder(const PdfFontEmbedder&) = delete;
  PdfFontEmbedder& operator=(const PdfFontEmbedder&) = delete;

  // A font of the document to be written as the object `object`: the font
  // it asked for by name, the advance velm gives a blank in it (1000ths of
  // the size), its glyphs' names, the codes shown, its ToUnicode map.
  void Add(int object, std::string_view name, double blank, const GlyphChoices& glyphs,
           const ShownCodes& shown, int toUnicode);
  // Writes every font added, each system font embedded once with the
  // glyphs of all the fonts that use it.
  void Finish(RunContext& rc, PdfObjectSink& sink);

  // Whether the font embedded for the font of this name has a glyph of one
  // of these names; true where none is embedded (the reader's own font is
  // asked for it then).
  bool HasGlyph(std::string_view font, const std::vector<std::string>& names);

 private:
  struct Face;
  struct Font;
  Face& FaceNamed(std::string_view name);
  FileSystem& files_;
  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<Font> fonts_;
};

}  // namespace velm
