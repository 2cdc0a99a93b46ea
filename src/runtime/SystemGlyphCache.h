// The glyphs of the system's fonts that the run has asked for, by
// character: each character is asked of the platform once, and its outline
// kept for every sheet side that shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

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

  // The characters a PostScript document defines in its setup, before its
  // first page (every page may use them, printed alone or not): those of
  // the run's files read ahead that the system's fonts draw.
  void DefineInSetup(std::vector<char32_t> chars) {
    inSetup_ = std::move(chars);
    for (const char32_t c : inSetup_) {
      if (c / 64 >= setupMask_.size()) setupMask_.resize(c / 64 + 1);
      setupMask_[c / 64] |= uint64_t{1} << (c % 64);
    }
  }
  const std::vector<char32_t>& InSetup() const { return inSetup_; }
  bool IsInSetup(char32_t c) const {
    return c / 64 < setupMask_.size() && (setupMask_[c / 64] >> (c % 64) & 1) != 0;
  }

 private:
  std::vector<char32_t> inSetup_;
  std::vector<uint64_t> setupMask_;
  std::unordered_map<char32_t, std::unique_ptr<GlyphPath>> glyphs_;  // null: none has it
};

}  // namespace velm
