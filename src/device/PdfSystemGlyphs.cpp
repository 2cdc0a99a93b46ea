/*
 * Gives each character that has a system glyph a font and a code when it is first placed, and
 * later writes those fonts as Type 3 fonts. Place fills the lists of characters that WriteFont
 * reads, so a font is written only after its last character has been placed. A character's
 * position in its list is its code less one, and the widths, the encoding and the Unicode map all
 * rest on that order.
 */
#include "device/PdfSystemGlyphs.h"

#include <algorithm>
#include <cmath>

#include "device/Device.h"
#include "device/SystemGlyphOutline.h"
#include "runtime/CharWidth.h"
#include "runtime/RightToLeft.h"
#include "runtime/RunContext.h"

namespace velm {

PdfSystemGlyphs::Placed PdfSystemGlyphs::Place(const SystemGlyphCache& glyphs, char32_t c) {
  // A character without a glyph is remembered too, with font -1, and is not looked up again.
  auto [it, fresh] = placed_.try_emplace(c);
  if (!fresh) return it->second;
  if (glyphs.Known(c) == nullptr) return it->second;
  // A font is full at 255 characters, as code 0 is kept for the "m": the 256th character opens
  // font 1 and gets code 1 there.
  if (chars_.empty() || chars_.back().size() >= 255) chars_.emplace_back();
  chars_.back().push_back(c);
  it->second.font = static_cast<int>(chars_.size()) - 1;
  it->second.code = static_cast<int>(chars_.back().size());
  const CharKind kind = ClassifyChar(c);
  it->second.columns = kind == CharKind::Wide ? 2 : kind == CharKind::Combining ? 0 : 1;
  return it->second;
}

// k must be below fonts(), and the caller has already allotted number. The streams are written
// first because the dictionary names their objects.
void PdfSystemGlyphs::WriteFont(RunContext& rc, PdfObjectSink& sink, int k, int number,
                                const UnicodeMapFn& unicodeMap) const {
  const double pitch = 1000 * rc.geometry.lineHeight / kBodyFontSize;
  const std::vector<char32_t>& chars = chars_[static_cast<std::size_t>(k)];
  std::string procs, encoding, widths;
  std::vector<std::pair<int, char32_t>> codes;
  double left = 0, bottom = 0, top = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    const int code = static_cast<int>(i) + 1;
    const GlyphPath* glyph = rc.systemGlyphs.Known(c);
    FittedGlyph f;
    // A glyph no longer known still takes its code with a width of 600, so that the codes after it
    // keep their places.
    if (glyph != nullptr)
      f = FitSystemGlyph(*glyph, c, pitch);
    else
      f.width = 600;
    std::string proc = std::to_string(static_cast<int>(f.width)) + " 0 " +
                       std::to_string(static_cast<int>(f.x0)) + " " +
                       std::to_string(static_cast<int>(f.y0)) + " " +
                       std::to_string(static_cast<int>(f.x1)) + " " +
                       std::to_string(static_cast<int>(f.y1)) + " d1\n";
    if (!f.path.ops.empty()) AppendPathOperators(f.path, proc);
    // The bounds start at 0, so the font's box always holds the origin; it is rounded outwards
    // when written.
    left = std::min(left, f.x0);
    bottom = std::min(bottom, f.y0);
    top = std::max(top, f.y1);
    const int object = sink.NewObject();
    sink.WriteCompressedStream(rc, object, "", proc);
    const std::string name = SystemGlyphName(c);
    procs += " /" + name + " " + std::to_string(object) + " 0 R";
    encoding += " " + std::to_string(code) + " /" + name;
    widths += std::to_string(static_cast<int>(f.width)) + " ";
    // A joined Arabic form is searched for as its letter.
    codes.emplace_back(code, LetterOfPresentationForm(c));
  }
  // An "m" of a column at code 0, which no text shows: poppler measures a
  // Type 3 font's size by its "m", else by its first glyph (a wide one
  // would make every glyph's box twice as high as its line).
  const int m = sink.NewObject();
  // d0 sets the width alone, and nothing is painted.
  sink.WriteCompressedStream(rc, m, "", "600 0 d0\n");
  procs += " /m " + std::to_string(m) + " 0 R";
  const int toUnicode = sink.NewObject();
  sink.WriteCompressedStream(rc, toUnicode, "", unicodeMap(codes));
  // Code 0 is counted in the widths: three characters give /LastChar 3 and four widths, the first
  // being the 600 of the "m".
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [" +
      std::to_string(static_cast<int>(std::floor(left))) + " " +
      std::to_string(static_cast<int>(std::floor(bottom))) + " 1200 " +
      std::to_string(static_cast<int>(std::ceil(top))) + "] /Resources << >> /CharProcs <<" +
      procs + " >> /Encoding << /Type /Encoding /Differences [0 /m" + encoding +
      " ] >> /FirstChar 0 /LastChar " + std::to_string(chars.size()) + " /Widths [600 " + widths +
      "] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>";
  sink.WriteObject(rc, number, font);
}

}  // namespace velm
