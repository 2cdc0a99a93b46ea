/*
 * Loads fontconfig and FreeType together, once per process, into one table of function pointers.
 * The static's constructor either fills the whole table or stops at the first failure and keeps
 * the reason as text. Get passes that reason on and returns null, on later calls too, since
 * loading is not tried again.
 */
#include "host/FontLibraries.h"

#include <dlfcn.h>

namespace velm {
namespace {

// The run-time packages' libraries (Debian: libfontconfig1, libfreetype6).
constexpr const char* kFontconfigName = "libfontconfig.so.1";
constexpr const char* kFreetypeName = "libfreetype.so.6";

struct Loaded {
  FontLibraries library;
  bool ok = false;
  std::string why;
  Loaded() {
    void* fc = dlopen(kFontconfigName, RTLD_NOW | RTLD_LOCAL);
    // FreeType is tried only once fontconfig has opened, so the dlerror text below belongs to the
    // library the message names.
    void* ft = fc != nullptr ? dlopen(kFreetypeName, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (fc == nullptr || ft == nullptr) {
      const char* e = dlerror();
      why = std::string("the system's fonts need ") +
            (fc == nullptr ? kFontconfigName : kFreetypeName) + ": " +
            (e != nullptr ? e : "not found");
      return;
    }
#define VELM_FONT_LOAD_FROM(handle, name)                                        \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
  if (library.name == nullptr) {                                                 \
    why = std::string("the font libraries lack ") + #name;                       \
    return;                                                                      \
  }
#define VELM_FONT_LOAD_FC(name) VELM_FONT_LOAD_FROM(fc, name)
#define VELM_FONT_LOAD_FT(name) VELM_FONT_LOAD_FROM(ft, name)
    VELM_FONTCONFIG_FUNCTIONS(VELM_FONT_LOAD_FC)
    VELM_FREETYPE_FUNCTIONS(VELM_FONT_LOAD_FT)
#undef VELM_FONT_LOAD_FT
#undef VELM_FONT_LOAD_FC
#undef VELM_FONT_LOAD_FROM
    ok = true;
  }
};

}  // namespace

const FontLibraries* FontLibraries::Get(std::string& why) {
  // Immutable once loaded: the process's one copy of the libraries.
  static const Loaded loaded;
  // The caller's string is written only on failure; on success it keeps what it held.
  if (!loaded.ok) {
    why = loaded.why;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace velm
