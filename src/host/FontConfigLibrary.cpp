/*
 * Opens fontconfig with dlopen once per process and asks it for Type 1 font files. A
 * function-local static fills the table of function pointers as it is constructed, and Get hands
 * the table out only when every symbol was found. Type1Files calls through that table, so the
 * fontconfig functions named in it are the struct's members, not linked symbols.
 */
#include "host/FontConfigLibrary.h"

#include <dlfcn.h>

#include <algorithm>

namespace velm {
namespace {

// The run-time package's library (Debian: libfontconfig1).
constexpr const char* kLibraryName = "libfontconfig.so.1";

struct Loaded {
  FontConfigLibrary library;
  bool ok = false;
  Loaded() {
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
// A missing symbol leaves the constructor early with ok still false, so Get returns null rather
// than a partly filled table.
#define VELM_FONTCONFIG_LOAD(name)                                                \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
  if (library.name == nullptr) return;
    VELM_FONTCONFIG_FUNCTIONS(VELM_FONTCONFIG_LOAD)
#undef VELM_FONTCONFIG_LOAD
    ok = true;
  }
};

const FcChar8* Chars(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

}  // namespace

const FontConfigLibrary* FontConfigLibrary::Get() {
  // Immutable once loaded: the process's one copy of a shared library.
  static const Loaded loaded;
  return loaded.ok ? &loaded.library : nullptr;
}

std::vector<std::string> FontConfigLibrary::Type1Files(std::string_view family,
                                                       std::string_view style) const {
  std::vector<std::string> files;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetCreate();
  if (pattern != nullptr && objects != nullptr) {
    // A string_view need not end in a zero byte, which fontconfig's strings must, hence the
    // copies.
    const std::string f(family), s(style);
    if (family.empty()) {
      FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, Chars(s));
    } else {
      FcPatternAddString(pattern, FC_FAMILY, Chars(f));
      FcPatternAddString(pattern, FC_STYLE, Chars(s));
    }
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("Type 1"));
    FcObjectSetAdd(objects, FC_FILE);
    // The default configuration, which the library sets up on first use.
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects); set != nullptr) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        // The pattern owns the string behind file, so it is copied into files before the set is
        // destroyed.
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
          files.emplace_back(reinterpret_cast<const char*>(file));
      }
      FcFontSetDestroy(set);
    }
  }
  // Also reached when only one of the two could be created: that one is released and files stays
  // empty.
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  // The same answer whatever order the library's caches list them in.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace velm
