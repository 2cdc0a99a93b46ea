// The glyphs of the system's fonts that the run has asked for, by
// character: each character is asked of the platform once, and its outline
// kept for every sheet side that shows it.
#pragma once

#include <memory>
#include <unordered_map>

#include "platform/SystemFonts.h"

namespace velm {

class SystemGlyphCache {
 public:
  // The outline of c, asked of the fonts the first time; null where no
  // font of the system has it.
  const GlyphPath* Find(SystemFonts& fonts, char32_t c) {
    auto [it, fresh] = glyphs_.try_emplace(c);
    if (fresh) {
      auto path = std::make_unique<GlyphPath>();
      if (fonts.SystemGlyph(c, *path)) it->second = std::move(path);
    }
    return it->second.get();
  }
  // The outline of c when it was found before; null otherwise (nothing is
  // asked).
  const GlyphPath* Known(char32_t c) const {
    const auto it = glyphs_.find(c);
    return it == glyphs_.end() ? nullptr : it->second.get();
  }

 private:
  std::unordered_map<char32_t, std::unique_ptr<GlyphPath>> glyphs_;  // null: none has it
};

}  // namespace velm
