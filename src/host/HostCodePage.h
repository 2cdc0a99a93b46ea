// The code page the host reads text in that is not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velm::host {

constexpr int kDefaultTextCodePage = 1252;

// The number of the single-byte code page a name stands for ("CP437",
// "437", "IBM850", "windows-1252", "ISO-8859-15", "latin1" ...; case,
// "-", "_" and blanks do not matter); 0 for a name velm does not know, also
// for multi-byte sets like UTF-8. ISO 8859-1 is read as Windows-1252, which
// only adds characters in place of its C1 controls.
int CodePageOfName(std::string_view name);

// The number Windows gives UTF-8, for a forced encoding.
constexpr int kUtf8CodePage = 65001;

struct CodePageChoice {
  int codePage = kDefaultTextCodePage;
  // VELM_CODEPAGE chose it (kUtf8CodePage for UTF-8, read with
  // Windows-1252 for its stray bytes): every text file is read so.
  int forced = 0;
  std::string error;  // VELM_CODEPAGE named no code page velm knows, and the ones it does
};

// VELM_CODEPAGE when set (a code page's name, or UTF-8), otherwise the character set of the locale (the
// first of LC_ALL, LC_CTYPE and LANG that is set) when it is a single-byte
// set velm knows, otherwise Windows-1252. Null or empty values are unset.
CodePageChoice ChooseCodePage(const char* velmCodePage, const char* lcAll, const char* lcCtype,
                              const char* lang);

}  // namespace velm::host
