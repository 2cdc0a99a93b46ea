// Pieces the PDF writer's files share: numbers and operators of content
// streams, the compression levels and the resource name of velm's own glyphs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "device/NumberFormat.h"

namespace velm {

constexpr std::string_view kOwnResource = "/VelmG";

inline void AddNum(std::string& out, double v) { AppendFixed4(out, v); }

inline std::string Nums(std::initializer_list<double> values, std::string_view op) {
  std::string out;
  for (double v : values) {
    AddNum(out, v);
    out += ' ';
  }
  out.append(op);
  out += '\n';
  return out;
}

// The fill colour of a 0xRRGGBB value.
inline std::string RgbColor(uint32_t c) {
  return Nums({((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0}, "rg");
}

// velm's own content streams are compressed fast: text compresses well at
// any level, and the time of a text job is that of the compression. A
// placed page's contents are kept small, as their document had them.
constexpr int kOwnLevel = 1;
constexpr int kCopiedLevel = 6;

}  // namespace velm
