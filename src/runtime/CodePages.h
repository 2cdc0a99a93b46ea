// The single-byte code pages that text which is not UTF-8 is read in.
#pragma once

#include <string_view>

namespace velm {

// The characters of bytes 128 to 255 in the code page with this number (as
// DOS and Windows number them: 437, 850, 1252, 28605 for ISO 8859-15 ...),
// or nullptr for a code page the program does not know. Bytes 0 to 127 are
// ASCII in every one of them. A byte the code page leaves undefined gives
// U+FFFD, and the C1 controls of ISO 8859-15 stay controls.
const char16_t* CodePageHighHalf(int codePage);

// The name text is said to be read in ("CP437", "Windows-1252"); a code
// page the program does not know is read as DOS's own.
std::string_view CodePageName(int codePage);

// The code pages known, for messages and tests.
inline constexpr int kKnownCodePages[] = {437, 850, 858, 860, 863, 865, 1252, 28605};

// The code page of a machine that reports none the program knows: DOS's own.
constexpr int kFallbackCodePage = 437;

}  // namespace velm
