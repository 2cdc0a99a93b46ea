/*
 * Opens the qpdf shared library on the first request and looks up each function by name, from the
 * same list that declares the pointers in the header.
 */
#include "platform/QpdfLibrary.h"

#include <dlfcn.h>

namespace velm {
namespace {

// The run-time package's library (Debian: libqpdf29).
constexpr const char* kLibraryName = "libqpdf.so.29";

struct Loaded {
  QpdfLibrary library;
  bool ok = false;
  std::string why;
  Loaded() {
    void* handle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = dlerror();
      why = std::string("PDF input needs the qpdf library (") + kLibraryName +
            ", package libqpdf29): " + (e != nullptr ? e : "not found");
      return;
    }
// One missing function ends the load with ok still false, so a table with null pointers in it is
// not handed out.
#define VELM_QPDF_LOAD(name)                                                      \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
  if (library.name == nullptr) {                                                  \
    why = std::string("the qpdf library lacks ") + #name;                         \
    return;                                                                       \
  }
    VELM_QPDF_FUNCTIONS(VELM_QPDF_LOAD)
#undef VELM_QPDF_LOAD
    ok = true;
  }
};

}  // namespace

const QpdfLibrary* QpdfLibrary::Get(std::string& why) {
  // Immutable once loaded: the process's one copy of a shared library.
  static const Loaded loaded;
  // The first attempt decides for the whole process: a failed load is not tried again, and later
  // calls get the same reason.
  if (!loaded.ok) {
    why = loaded.why;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace velm
