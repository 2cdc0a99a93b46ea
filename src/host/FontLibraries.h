// fontconfig and FreeType, loaded the first time a character needs a glyph
// of the system's fonts: a job of Latin text never maps them.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <string>

namespace velm {

struct FontLibraries {
// clang-format off
#define VELM_FONTCONFIG_FUNCTIONS(X) \
  X(FcInitLoadConfigAndFonts) \
  X(FcConfigDestroy) \
  X(FcPatternCreate) \
  X(FcPatternDestroy) \
  X(FcPatternAddCharSet) \
  X(FcPatternAddInteger) \
  X(FcPatternAddBool) \
  X(FcPatternGetCharSet) \
  X(FcPatternGetString) \
  X(FcPatternGetInteger) \
  X(FcCharSetCreate) \
  X(FcCharSetDestroy) \
  X(FcCharSetAddChar) \
  X(FcCharSetHasChar) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFontMatch)
#define VELM_FREETYPE_FUNCTIONS(X) \
  X(FT_Init_FreeType) \
  X(FT_Done_FreeType) \
  X(FT_New_Face) \
  X(FT_Done_Face) \
  X(FT_Get_Char_Index) \
  X(FT_Load_Glyph) \
  X(FT_Outline_Decompose)
// clang-format on
#define VELM_FONT_POINTER(name) decltype(&::name) name = nullptr;
  VELM_FONTCONFIG_FUNCTIONS(VELM_FONT_POINTER)
  VELM_FREETYPE_FUNCTIONS(VELM_FONT_POINTER)
#undef VELM_FONT_POINTER

  // Both libraries, loaded once per process; null with the reason when
  // either cannot be loaded.
  static const FontLibraries* Get(std::string& why);
};

}  // namespace velm
