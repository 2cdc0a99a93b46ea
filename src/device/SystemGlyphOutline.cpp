#include "device/SystemGlyphOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device/GlyphOutline.h"
#include "runtime/CharWidth.h"

namespace velm {

FittedGlyph FitSystemGlyph(const GlyphPath& glyph, char32_t c, double pitchUnits) {
  FittedGlyph f;
  const CharKind kind = ClassifyChar(c);
  const int columns = kind == CharKind::Wide ? 2 : kind == CharKind::Combining ? 0 : 1;
  f.width = GlyphCell::kWidth * columns;
  // Shrunk to the columns, and to the cell above and below the baseline
  // (the line pitch, the baseline a little above its lower fifth) by the
  // glyph's own extent.
  double scale = 1;
  // (A mark's advance says nothing: a monospaced face gives it a column.)
  if (columns > 0 && glyph.advance > f.width) scale = f.width / glyph.advance;
  double low = 0, high = 0;
  for (std::size_t i = 1; i < glyph.xy.size(); i += 2) {
    low = std::min<double>(low, glyph.xy[i]);
    high = std::max<double>(high, glyph.xy[i]);
  }
  const double top = 0.78 * pitchUnits, bottom = -0.22 * pitchUnits;
  if (high * scale > top) scale = top / high;
  if (low * scale < bottom) scale = bottom / low;
  double shift = (f.width - glyph.advance * scale) / 2;
  // A mark takes no column: it is centred on its origin, wherever its face
  // puts it, and shown half a column back, over the column before it; its
  // advance of half a column brings the pen back (and text extraction
  // takes it for part of that character).
  if (columns == 0) {
    double left = 0, right = 0;
    for (std::size_t i = 0; i + 1 < glyph.xy.size(); i += 2) {
      left = i == 0 ? glyph.xy[i] : std::min<double>(left, glyph.xy[i]);
      right = i == 0 ? glyph.xy[i] : std::max<double>(right, glyph.xy[i]);
    }
    shift = -(left + right) / 2 * scale;
  }
  f.path.ops = glyph.ops;
  f.path.xy.resize(glyph.xy.size());
  bool first = true;
  for (std::size_t i = 0; i + 1 < glyph.xy.size(); i += 2) {
    const double x = std::round(glyph.xy[i] * scale + shift);
    const double y = std::round(glyph.xy[i + 1] * scale);
    f.path.xy[i] = static_cast<float>(x);
    f.path.xy[i + 1] = static_cast<float>(y);
    if (first) {
      f.x0 = f.x1 = x;
      f.y0 = f.y1 = y;
      first = false;
    }
    f.x0 = std::min(f.x0, x);
    f.x1 = std::max(f.x1, x);
    f.y0 = std::min(f.y0, y);
    f.y1 = std::max(f.y1, y);
  }
  if (columns == 0) f.width = GlyphCell::kWidth / 2;
  f.path.advance = f.width;
  return f;
}

std::string SystemGlyphName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, c > 0xFFFF ? "u%X" : "uni%04X", static_cast<unsigned>(c));
  return name;
}

char32_t CharacterOfNamePair(const std::string& pair) {
  std::size_t at = 0;
  if (pair.compare(0, 4, "/uni") == 0)
    at = 4;
  else if (pair.compare(0, 2, "/u") == 0)
    at = 2;
  else
    return 0;
  char32_t c = 0;
  int digits = 0;
  for (; at < pair.size() && pair[at] != '/'; ++at, ++digits) {
    const char h = pair[at];
    const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    if (v < 0 || digits >= 6) return 0;
    c = c * 16 + static_cast<char32_t>(v);
  }
  return digits >= 4 ? c : 0;
}

void AppendPathOperators(const GlyphPath& path, std::string& out) {
  std::size_t p = 0;
  bool open = false;
  auto point = [&] {
    char n[32];
    std::snprintf(n, sizeof n, "%d %d ", static_cast<int>(path.xy[p]),
                  static_cast<int>(path.xy[p + 1]));
    out += n;
    p += 2;
  };
  for (const GlyphPath::Op op : path.ops) {
    switch (op) {
      case GlyphPath::Op::kMove:
        if (open) out += "h ";
        point();
        out += "m ";
        open = true;
        break;
      case GlyphPath::Op::kLine:
        point();
        out += "l ";
        break;
      case GlyphPath::Op::kCurve:
        point();
        point();
        point();
        out += "c ";
        break;
    }
  }
  if (open) out += "h ";
  out += "f";
}

}  // namespace velm
