/*
 * Turns code page names, taken from VELM_CODEPAGE or from a locale, into numbers and picks the one
 * text is read in. ChooseCodePage tries the variable first and, once it is set, returns without
 * looking at the locale, even when the name is unknown. Names other than UTF-8 go through
 * CodePageOfName, whose 0 becomes an error for the variable but leaves the default in place for a
 * locale. No state is kept between calls.
 */
#include "host/HostCodePage.h"

#include <algorithm>
#include <charconv>

namespace velm::host {
namespace {

std::string Normalised(std::string_view name) {
  std::string n;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    n.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return n;
}

// The code pages known by number; ISO 8859-1 and -15 by their names too.
constexpr int kNumberedCodePages[] = {437, 850, 858, 860, 863, 865, 1252};

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// The character set of a locale name ("de_DE.ISO-8859-1@euro" gives
// "ISO-8859-1"); glibc's "@euro" locales without one use ISO 8859-15.
std::string LocaleCharset(std::string_view locale) {
  const std::size_t at = locale.find('@');
  const std::string_view modifier =
      at == std::string_view::npos ? std::string_view{} : locale.substr(at + 1);
  const std::string_view base = locale.substr(0, at);
  const std::size_t dot = base.find('.');
  // A character set written after the dot wins over "@euro", which counts only when there is no
  // dot.
  if (dot != std::string_view::npos) return std::string(base.substr(dot + 1));
  if (modifier == "euro") return "ISO-8859-15";
  return {};
}

}  // namespace

int CodePageOfName(std::string_view name) {
  std::string n = Normalised(name);
  for (std::string_view prefix : {"WINDOWS", "WIN", "IBM", "CP"}) {
    // A prefix goes only when a digit follows it: "cp-437" is "CP437" here and becomes "437".
    if (n.size() > prefix.size() && n.compare(0, prefix.size(), prefix) == 0 &&
        n[prefix.size()] >= '0' && n[prefix.size()] <= '9') {
      n.erase(0, prefix.size());
      break;
    }
  }
  if (n == "ISO88591" || n == "ISO885911987" || n == "LATIN1" || n == "L1" || n == "88591" ||
      n == "819" || n == "28591")
    return 1252;
  // 28605 is not in kNumberedCodePages, so it has to be returned before the number is looked up
  // there.
  if (n == "ISO885915" || n == "LATIN9" || n == "L9" || n == "885915" || n == "28605") return 28605;
  int number = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), number);
  // The whole rest must be a number: "437X" stops short of the end and gives 0, as does an empty
  // name.
  if (ec != std::errc() || end != n.data() + n.size()) return 0;
  return std::find(std::begin(kNumberedCodePages), std::end(kNumberedCodePages), number) !=
                 std::end(kNumberedCodePages)
             ? number
             : 0;
}

CodePageChoice ChooseCodePage(const char* velmCodePage, const char* lcAll, const char* lcCtype,
                              const char* lang) {
  CodePageChoice choice;
  if (Set(velmCodePage)) {
    const std::string name = Normalised(velmCodePage);
    const int chosen = name == "UTF8" || name == "65001" || name == "CP65001"
                           ? kUtf8CodePage
                           : CodePageOfName(velmCodePage);
    if (chosen == kUtf8CodePage) {
      choice.forced = kUtf8CodePage;
    } else if (chosen != 0) {
      choice.codePage = choice.forced = chosen;
    } else {
      std::string known;
      for (int page : kNumberedCodePages) known += std::to_string(page) + ", ";
      choice.error = "VELM_CODEPAGE names no code page velm knows: " +
                     std::string(std::string_view(velmCodePage).substr(0, 30)) + " (it takes " +
                     known + "ISO-8859-1, ISO-8859-15 or UTF-8)";
    }
    return choice;
  }
  // Only the first variable set counts: LC_ALL=C with LANG=de_DE.ISO-8859-15 stays at 1252, as
  // LANG is not consulted.
  const char* locale = Set(lcAll) ? lcAll : Set(lcCtype) ? lcCtype : Set(lang) ? lang : nullptr;
  if (locale != nullptr) {
    const int fromLocale = CodePageOfName(LocaleCharset(locale));
    if (fromLocale != 0) choice.codePage = fromLocale;
  }
  return choice;
}

}  // namespace velm::host
