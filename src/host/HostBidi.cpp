/*
 * Puts one run of characters into visual order by passing it through FriBidi's steps in a fixed
 * sequence. Character types come first, then brackets, levels, joining, shaping and reordering,
 * and each step reads arrays that earlier ones filled. The library's functions are looked up by
 * name on the first call and kept in one static table. If the table is incomplete or a step
 * reports failure, the caller gets false.
 */
#include "host/HostBidi.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace velm::host {
namespace {

// FriBidi's types and flags, as its interface (version 1) defines them.
using FriBidiChar = uint32_t;
using FriBidiCharType = uint32_t;
using FriBidiBracketType = uint32_t;
using FriBidiParType = uint32_t;
using FriBidiLevel = signed char;
using FriBidiStrIndex = int;
using FriBidiFlags = uint32_t;
using FriBidiJoiningType = uint8_t;
using FriBidiArabicProp = uint8_t;
constexpr FriBidiParType kParagraphLeftToRight = 0x00000110;
constexpr FriBidiFlags kShapeMirroring = 0x00000001;
constexpr FriBidiFlags kReorderMarks = 0x00000002;
// The presentation forms alone: ligatures would join two characters into
// one glyph and cost a column.
constexpr FriBidiFlags kShapeArabicForms = 0x00000100;

// The run-time package's library (Debian: libfribidi0).
constexpr const char* kFribidiName = "libfribidi.so.0";

struct Fribidi {
  void (*getBidiTypes)(const FriBidiChar*, FriBidiStrIndex, FriBidiCharType*) = nullptr;
  void (*getBracketTypes)(const FriBidiChar*, FriBidiStrIndex, const FriBidiCharType*,
                          FriBidiBracketType*) = nullptr;
  FriBidiLevel (*getLevels)(const FriBidiCharType*, const FriBidiBracketType*, FriBidiStrIndex,
                            FriBidiParType*, FriBidiLevel*) = nullptr;
  void (*getJoiningTypes)(const FriBidiChar*, FriBidiStrIndex, FriBidiJoiningType*) = nullptr;
  void (*joinArabic)(const FriBidiCharType*, FriBidiStrIndex, const FriBidiLevel*,
                     FriBidiArabicProp*) = nullptr;
  void (*shape)(FriBidiFlags, const FriBidiLevel*, FriBidiStrIndex, FriBidiArabicProp*,
                FriBidiChar*) = nullptr;
  FriBidiLevel (*reorderLine)(FriBidiFlags, const FriBidiCharType*, FriBidiStrIndex,
                              FriBidiStrIndex, FriBidiParType, FriBidiLevel*, FriBidiChar*,
                              FriBidiStrIndex*) = nullptr;
  // Set only when every pointer above was found, so it must be checked before any of them is
  // called.
  bool ok = false;

  Fribidi() {
    void* lib = dlopen(kFribidiName, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    auto load = [lib](auto& fn, const char* name) {
      // The cast takes its type from the member passed in. dlsym checks no signature, so each
      // declaration above must match the library's own.
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      return fn != nullptr;
    };
    ok = load(getBidiTypes, "fribidi_get_bidi_types") &&
         load(getBracketTypes, "fribidi_get_bracket_types") &&
         load(getLevels, "fribidi_get_par_embedding_levels_ex") &&
         load(getJoiningTypes, "fribidi_get_joining_types") &&
         load(joinArabic, "fribidi_join_arabic") && load(shape, "fribidi_shape") &&
         load(reorderLine, "fribidi_reorder_line");
  }
};

}  // namespace

bool RightToLeftVisualOrder(const char32_t* logical, int n, char32_t* visual) {
  // Immutable once loaded: the process's one copy of the library.
  static const Fribidi fribidi;
  if (!fribidi.ok || n <= 0) return false;
  // Bounds the fixed arrays below: 256 characters fit, 257 are refused.
  if (n > kMostRunChars) return false;
  const auto count = static_cast<std::size_t>(n);
  // On the stack: a run is at most a line's characters.
  FriBidiChar text[kMostRunChars];
  FriBidiCharType types[kMostRunChars];
  FriBidiBracketType brackets[kMostRunChars];
  FriBidiLevel levels[kMostRunChars];
  FriBidiJoiningType joining[kMostRunChars];
  FriBidiArabicProp arabic[kMostRunChars];
  std::copy(logical, logical + n, text);
  fribidi.getBidiTypes(text, n, types);
  fribidi.getBracketTypes(text, n, types, brackets);
  // Read and written by getLevels: the direction asked for goes in, the resolved one comes out and
  // is handed to reorderLine.
  FriBidiParType direction = kParagraphLeftToRight;
  // The result is the highest level plus one, so 0 can only mean failure.
  if (fribidi.getLevels(types, brackets, n, &direction, levels) == 0) return false;
  fribidi.getJoiningTypes(text, n, joining);
  // joinArabic works in place, starting from the joining types.
  for (std::size_t i = 0; i < count; ++i) arabic[i] = joining[i];
  fribidi.joinArabic(types, n, levels, arabic);
  // Must come before the reordering: levels and arabic are indexed by logical position, which text
  // no longer follows once reversed. Three letters 1 2 3 at level 1 become 3 2 1.
  fribidi.shape(kShapeMirroring | kShapeArabicForms, levels, n, arabic, text);
  if (fribidi.reorderLine(kReorderMarks, types, n, 0, direction, levels, text, nullptr) == 0)
    return false;
  // Copied out only after the last step that can fail. As the work is done in text, logical and
  // visual may be the same buffer.
  for (std::size_t i = 0; i < count; ++i) visual[i] = text[i];
  return true;
}

}  // namespace velm::host
