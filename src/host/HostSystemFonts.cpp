/*
 * Turns a character into a glyph path drawn from the fonts installed on the host, scaled to 1000
 * units to the em. SystemGlyph first asks the monospaced faces that have already served, then lets
 * fontconfig pick a file, opens it with FreeType and decomposes the glyph into the caller's path.
 * Start must have succeeded before FindFace, Face or Outline runs, because they use the library
 * table without a null check. Opened faces stay in faces_ until the destructor, and
 * monospacedFaces_ only points into that map.
 */
#include "host/HostSystemFonts.h"

#include <algorithm>

#include "host/FontLibraries.h"

namespace velm::host {
namespace {

// The reason for a failed load is dropped: callers here only tell null from a usable table.
const FontLibraries* Libraries() {
  std::string why;
  return FontLibraries::Get(why);
}

// FreeType's contours in units of 1000 to the em, its quadratic curves as
// the cubic ones that draw the same.
struct OutlineSink {
  GlyphPath* path;
  double scale;
  // Kept unscaled because FreeType passes a curve's control and end points but not its start,
  // which ConicTo needs.
  double x = 0, y = 0;  // the current point, in font units
  void Point(double px, double py) {
    path->xy.push_back(static_cast<float>(px * scale));
    path->xy.push_back(static_cast<float>(py * scale));
  }
};

// Like the other three callbacks it returns 0, since any other value makes FT_Outline_Decompose
// stop with an error.
int MoveTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->path->ops.push_back(GlyphPath::Op::kMove);
  s->Point(to->x, to->y);
  s->x = to->x;
  s->y = to->y;
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->path->ops.push_back(GlyphPath::Op::kLine);
  s->Point(to->x, to->y);
  s->x = to->x;
  s->y = to->y;
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->path->ops.push_back(GlyphPath::Op::kCurve);
  s->Point(c1->x, c1->y);
  s->Point(c2->x, c2->y);
  s->Point(to->x, to->y);
  s->x = to->x;
  s->y = to->y;
  return 0;
}
// Raises the quadratic to a cubic: each new control point lies two thirds of the way from an end
// point to the old control. From (0,0) with control (300,600) to (600,0), the cubic's controls are
// (200,400) and (400,400).
int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<OutlineSink*>(user);
  s->path->ops.push_back(GlyphPath::Op::kCurve);
  const double qx = static_cast<double>(control->x), qy = static_cast<double>(control->y);
  const double ex = static_cast<double>(to->x), ey = static_cast<double>(to->y);
  s->Point(s->x + 2.0 / 3.0 * (qx - s->x), s->y + 2.0 / 3.0 * (qy - s->y));
  s->Point(ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey));
  s->Point(ex, ey);
  s->x = ex;
  s->y = ey;
  return 0;
}

}  // namespace

HostSystemFonts::~HostSystemFonts() {
  const FontLibraries* lib = usable_ ? Libraries() : nullptr;
  if (lib == nullptr) return;
  // Faces go before the library that made them: FT_Done_FreeType frees its remaining faces, and
  // closing one after that would touch freed memory.
  for (auto& [key, face] : faces_)
    if (face != nullptr) lib->FT_Done_Face(static_cast<FT_Face>(face));
  if (freetype_ != nullptr) lib->FT_Done_FreeType(static_cast<FT_Library>(freetype_));
  if (config_ != nullptr) lib->FcConfigDestroy(static_cast<FcConfig*>(config_));
}

bool HostSystemFonts::Start() {
  if (started_) return usable_;
  // Set before anything is tried, so a failed start is final and is not repeated for each
  // character.
  started_ = true;
  const FontLibraries* lib = Libraries();
  if (lib == nullptr) return false;
  config_ = lib->FcInitLoadConfigAndFonts();
  if (config_ == nullptr) return false;
  FT_Library ft = nullptr;
  if (lib->FT_Init_FreeType(&ft) != 0) return false;
  freetype_ = ft;
  usable_ = true;
  return true;
}

bool HostSystemFonts::FindFace(char32_t c, bool monospaced, std::string& file, int& index) {
  const FontLibraries& lib = *Libraries();
  auto* config = static_cast<FcConfig*>(config_);
  FcPattern* pattern = lib.FcPatternCreate();
  FcCharSet* wanted = lib.FcCharSetCreate();
  lib.FcCharSetAddChar(wanted, c);
  lib.FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  // The pattern holds its own reference to the set, so this one can be given up here.
  lib.FcCharSetDestroy(wanted);
  lib.FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (monospaced) lib.FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  // FcFontMatch expects both substitutions, the configuration's and the defaults, to have been
  // applied to the pattern.
  lib.FcConfigSubstitute(config, pattern, FcMatchPattern);
  lib.FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = lib.FcFontMatch(config, pattern, &result);
  lib.FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  bool found = false;
  FcCharSet* has = nullptr;
  FcChar8* path = nullptr;
  int spacing = FC_PROPORTIONAL;
  // fontconfig returns the nearest font, not necessarily one that meets the request, so the
  // character and the spacing are checked again on the match.
  if (lib.FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
      lib.FcCharSetHasChar(has, c) &&
      lib.FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
    if (lib.FcPatternGetInteger(match, FC_SPACING, 0, &spacing) != FcResultMatch)
      spacing = FC_PROPORTIONAL;
    if (!monospaced || spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL) {
      // The path belongs to the match, so it is copied before the match is destroyed below.
      file = reinterpret_cast<const char*>(path);
      if (lib.FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      found = true;
    }
  }
  lib.FcPatternDestroy(match);
  return found;
}

// Keyed by file and index because a collection file holds several faces. A failure is stored as
// null, so an unusable file is not opened again.
void* HostSystemFonts::Face(const std::string& file, int index) {
  const auto key = std::make_pair(file, index);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  FT_Face face = nullptr;
  if (Libraries()->FT_New_Face(static_cast<FT_Library>(freetype_), file.c_str(), index, &face) != 0)
    face = nullptr;
  // Outline divides by units_per_EM and needs contours, which a bitmap-only face does not have.
  if (face != nullptr && (face->units_per_EM == 0 || !FT_IS_SCALABLE(face))) {
    Libraries()->FT_Done_Face(face);
    face = nullptr;
  }
  faces_.emplace(key, face);
  return face;
}

bool HostSystemFonts::Outline(void* faceHandle, char32_t c, GlyphPath& path) {
  const FontLibraries& lib = *Libraries();
  auto face = static_cast<FT_Face>(faceHandle);
  const FT_UInt glyph = lib.FT_Get_Char_Index(face, c);
  // Glyph 0 is the font's "missing character" shape; drawing it would hide that another face may
  // have the character.
  if (glyph == 0) return false;
  // Without scaling the points arrive in font units, so no size has to be set on the face first.
  if (lib.FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) !=
      0)
    return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  // Emptied here because an earlier face may have failed halfway and left part of its contours.
  path = GlyphPath{};
  // With 2048 units to the em the scale is about 0.488, so an advance of 1229 becomes about 600.
  const double scale = 1000.0 / face->units_per_EM;
  OutlineSink sink{&path, scale};
  FT_Outline_Funcs funcs{};
  funcs.move_to = MoveTo;
  funcs.line_to = LineTo;
  funcs.conic_to = ConicTo;
  funcs.cubic_to = CubicTo;
  if (lib.FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink) != 0) return false;
  path.advance = static_cast<double>(face->glyph->metrics.horiAdvance) * scale;
  path.ascent = face->ascender * scale;
  path.descent = face->descender * scale;
  return true;
}

bool HostSystemFonts::SystemGlyph(char32_t c, GlyphPath& path) {
  if (!Start()) return false;
  for (void* face : monospacedFaces_)
    if (Outline(face, c, path)) return true;
  // The monospaced search comes first; any scalable face will do only when that gives no outline.
  for (const bool monospaced : {true, false}) {
    std::string file;
    int index = 0;
    if (!FindFace(c, monospaced, file, index)) continue;
    void* face = Face(file, index);
    if (face == nullptr || !Outline(face, c, path)) continue;
    // A proportional face is not remembered, or it would be asked ahead of the monospaced search
    // for later characters.
    if (monospaced &&
        std::find(monospacedFaces_.begin(), monospacedFaces_.end(), face) == monospacedFaces_.end())
      monospacedFaces_.push_back(face);
    return true;
  }
  return false;
}

}  // namespace velm::host
