#include "compose/DateTemplates.h"

#include <cstddef>
#include <string>

#include "runtime/StringHelpers.h"

namespace velm {
namespace {

constexpr std::size_t kMaxLength = 40;

constexpr std::string_view kDayNames[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                           "thursday", "friday", "saturday"};
constexpr std::string_view kMonthNames[13] = {
    "",     "january", "february",  "march",   "april",    "may",     "june",
    "july", "august",  "september", "october", "november", "december"};

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The day of the week, 0 = Sunday, of any date of the Gregorian calendar,
// from its day count since 1 January 1970 (a Thursday). Clocks report years
// before 1980 (a reproducible build's epoch is 1970), and 2100 is no leap
// year, so the count is not the DOS one, which starts in 1980 and takes
// every fourth year as a leap year.
int Weekday(const DateTime& dt) {
  const int64_t y = dt.month <= 2 ? int64_t{dt.year} - 1 : dt.year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t m = dt.month;
  const int64_t dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + dt.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = era * 146097 + dayOfEra - 719468;
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

// Position of the first case-blind occurrence of an upper-case word.
std::size_t FindWord(const std::string& t, std::string_view word) {
  if (word.size() > t.size()) return std::string::npos;
  for (std::size_t i = 0; i + word.size() <= t.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && UpcaseChar(t[i + k]) == word[k]) ++k;
    if (k == word.size()) return i;
  }
  return std::string::npos;
}

void Cut(std::string& t) {
  if (t.size() > kMaxLength) t.resize(kMaxLength);
}

// Replaces every occurrence of a number word by the value in as many
// digits; with `blankRule`, an upper-case first letter turns a leading zero
// into a blank.
void ReplaceNumber(std::string& t, std::string_view word, int value, bool blankRule) {
  const int width = static_cast<int>(word.size());
  int modulus = width == 4 ? 10000 : 100;
  std::string digits = ZeroPadded(value < 0 ? 0 : value % modulus, width);
  for (std::size_t at; (at = FindWord(t, word)) != std::string::npos;) {
    std::string r = digits;
    if (blankRule && IsUpper(t[at]) && r[0] == '0') r[0] = ' ';
    t.replace(at, word.size(), r);
  }
}

// The name in the case the word is written in: second letter upper case
// gives all capitals, else a capital first letter gives a capital initial.
std::string CasedName(std::string_view name, char first, char second) {
  std::string r(name);
  if (IsUpper(second)) {
    UpcaseInPlace(r);
  } else if (IsUpper(first) && !r.empty()) {
    r[0] = UpcaseChar(r[0]);
  }
  return r;
}

// Replaces every occurrence of MON or DOW; when `longSuffix` follows, it is
// removed and the full name is used, else the first 3 letters.
void ReplaceName(std::string& t, std::string_view word, std::string_view longSuffix,
                 std::string_view name) {
  for (std::size_t at; (at = FindWord(t, word)) != std::string::npos;) {
    std::size_t after = at + word.size();
    bool full = true;
    for (std::size_t k = 0; k < longSuffix.size(); ++k)
      if (after + k >= t.size() || UpcaseChar(t[after + k]) != longSuffix[k]) full = false;
    std::string_view chosen = name;
    if (full) {
      t.erase(after, longSuffix.size());
    } else {
      chosen = name.substr(0, 3);
    }
    t.replace(at, word.size(), CasedName(chosen, t[at], t[at + 1]));
    Cut(t);
  }
}

}  // namespace

std::string FormatDateTimeParts(const DateTime& dt, std::string_view dateTemplate) {
  std::string t(dateTemplate.substr(0, kMaxLength));

  // Any P in the template is the am/pm marker and asks for the 12-hour clock.
  const std::size_t marker = t.find_first_of("Pp");
  int hour = dt.hour;
  bool pm = false;
  if (marker != std::string::npos) {
    pm = hour >= 12;
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
  }

  // Four-letter years first, so that YYYY is never taken as two YY words.
  ReplaceNumber(t, "YYYY", dt.year, false);
  ReplaceNumber(t, "YY", dt.year % 100, false);
  ReplaceNumber(t, "MM", dt.month, true);
  ReplaceNumber(t, "DD", dt.day, true);
  ReplaceNumber(t, "HH", hour, true);
  ReplaceNumber(t, "MI", dt.minute, true);
  ReplaceNumber(t, "SS", dt.second, true);

  // Every replacement so far kept its length, so the marker is still there.
  if (marker != std::string::npos) {
    char first = pm ? 'p' : 'a';
    if (IsUpper(t[marker])) first = UpcaseChar(first);
    t[marker] = first;
    if (marker + 1 < t.size() && UpcaseChar(t[marker + 1]) == 'M')
      t[marker + 1] = IsUpper(t[marker + 1]) ? 'M' : 'm';
  }

  std::string_view month =
      dt.month >= 1 && dt.month <= 12 ? kMonthNames[dt.month] : std::string_view("???");
  ReplaceName(t, "MON", "TH", month);

  ReplaceName(t, "DOW", "EEK", kDayNames[Weekday(dt)]);
  return t;
}

std::string FormatDateTime(Clock& clock, uint32_t packed, std::string_view dateTemplate) {
  DateTime dt = packed == kCurrentDateTime ? clock.CurrentDateTime() : UnpackDosDateTime(packed);
  return FormatDateTimeParts(dt, dateTemplate);
}

}  // namespace velm
