// The host's fonts through fontconfig (which face has a character) and
// FreeType (its outline), both loaded at the first character that needs
// them. Faces once opened stay open for the run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/SystemFonts.h"

namespace velm::host {

class HostSystemFonts final : public SystemFonts {
 public:
  HostSystemFonts() = default;
  ~HostSystemFonts() override;
  HostSystemFonts(const HostSystemFonts&) = delete;
  HostSystemFonts& operator=(const HostSystemFonts&) = delete;

  bool SystemGlyph(char32_t c, GlyphPath& path) override;

 private:
  bool Start();
  // The file and face index of a face that has c: a monospaced one when
  // `monospaced`; false when fontconfig finds none.
  bool FindFace(char32_t c, bool monospaced, std::string& file, int& index);
  void* Face(const std::string& file, int index);  // FT_Face, or null
  // The outline of c from the face; false where it has no glyph of it.
  bool Outline(void* face, char32_t c, GlyphPath& path);

  bool started_ = false;
  bool usable_ = false;
  void* config_ = nullptr;                              // FcConfig*
  void* freetype_ = nullptr;                            // FT_Library
  std::map<std::pair<std::string, int>, void*> faces_;  // FT_Face, null: unusable
  // The monospaced faces found so far, asked first: a text in one script
  // asks fontconfig once or twice rather than once a character.
  std::vector<void*> monospacedFaces_;
};

}  // namespace velm::host
