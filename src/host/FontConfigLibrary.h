// fontconfig's C interface, loaded when a PDF document first needs a font
// file: a text job to PostScript never loads it, and one to PDF only at its
// end, when its fonts are written.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct FontConfigLibrary {
// clang-format off
#define VELM_FONTCONFIG_FUNCTIONS(X) \
  X(FcPatternCreate) \
  X(FcPatternDestroy) \
  X(FcPatternAddString) \
  X(FcPatternGetString) \
  X(FcObjectSetCreate) \
  X(FcObjectSetAdd) \
  X(FcObjectSetDestroy) \
  X(FcFontList) \
  X(FcFontSetDestroy)
// clang-format on
#define VELM_FONTCONFIG_POINTER(name) decltype(&::name) name = nullptr;
  VELM_FONTCONFIG_FUNCTIONS(VELM_FONTCONFIG_POINTER)
#undef VELM_FONTCONFIG_POINTER

  // The library, loaded once per process; null when it cannot be loaded
  // (the fonts are then looked for where the system's packages put them).
  static const FontConfigLibrary* Get();

  // The files of the Type 1 fonts of a family and style ("Nimbus Mono PS",
  // "Bold Italic"), sorted; or, with an empty family, of the fonts of the
  // PostScript name in `style`.
  std::vector<std::string> Type1Files(std::string_view family, std::string_view style) const;
};

}  // namespace velm
