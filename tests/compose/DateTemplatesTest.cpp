#include <gtest/gtest.h>

#include <string>

#include "compose/DateTemplates.h"
#include "platform/SimulatedDos.h"

namespace velm {
namespace {

DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return DateTime{year, month, day, hour, minute, second};
}

struct Case {
  DateTime when;
  const char* dateTemplate;
  const char* expected;
};

const DateTime kMarch1 = At(1994, 3, 1, 9, 5, 7);  // a Tuesday

const Case kCases[] = {
    // The templates in use.
    {kMarch1, "yy-Mon-dd hh:mi", "94-Mar-01 09:05"},
    {kMarch1, "Doweek, Month dd, yyyy  hh:mi:ss", "Tuesday, March 01, 1994  09:05:07"},
    {At(1998, 9, 30, 23, 59, 59), "Doweek, Month dd, yyyy  hh:mi:ss",
     "Wednesday, September 30, 1998  23:59:59"},  // 39 characters, not cut
    // An upper-case first letter turns a leading zero into a blank; the
    // years keep theirs.
    {kMarch1, "YY-MON-DD HH:MI", "94-MAR- 1  9: 5"},
    {At(2005, 3, 1), "YYYY YY yy", "2005 05 05"},
    {kMarch1, "yyyy", "1994"},  // never two YY words
    {kMarch1, "mm/dd/yy Mm/Dd", "03/01/94  3/ 1"},
    {At(1994, 3, 1, 0, 0, 0), "HH:MI:SS hh:mi:ss", " 0: 0: 0 00:00:00"},
    {At(1994, 12, 31, 0, 0, 0), "MM", "12"},
    // The am/pm marker and the 12-hour clock.
    {At(1994, 3, 1, 0, 30), "hh:mi pm", "12:30 am"},
    {At(1994, 3, 1, 12, 0), "hh:mi pm", "12:00 pm"},
    {At(1994, 3, 1, 13, 15), "hh:mi pm", "01:15 pm"},
    {At(1994, 3, 1, 13, 15), "HH:MI P", " 1:15 P"},
    {At(1994, 3, 1, 13, 15), "hh PM", "01 PM"},
    {At(1994, 3, 1, 9, 15), "hh Pm", "09 Am"},
    {At(1994, 3, 1, 23, 15), "hh pM", "11 pM"},
    {At(1994, 3, 1, 11, 59), "hh p", "11 a"},
    {At(1994, 3, 1, 9, 0), "Printed hh:mi", "Arinted 09:00"},
    {At(1994, 3, 1, 14, 0), "Printed hh:mi", "Printed 02:00"},
    {kMarch1, "hh:mi", "09:05"},
    {At(1994, 3, 1, 23, 0), "hh", "23"},  // no P: the 24-hour clock
    {kMarch1, "Pass hh", "Aa07 09"},      // the SS of Pass, and its P
    // Names and their case.
    {kMarch1, "Doweek", "Tuesday"},
    {kMarch1, "DOWEEK", "TUESDAY"},
    {kMarch1, "doweek", "tuesday"},
    {kMarch1, "dOweek", "TUESDAY"},
    {kMarch1, "Dow", "Tue"},
    {kMarch1, "DOW dow", "TUE tue"},
    {kMarch1, "Dowe", "Tuee"},  // DOWEEK needs all of EEK
    {kMarch1, "Month", "March"},
    {kMarch1, "MONTH", "MARCH"},
    {kMarch1, "Mon", "Mar"},
    {kMarch1, "mon", "mar"},
    {kMarch1, "mOn", "MAR"},
    {kMarch1, "Monthly", "Marchly"},
    {kMarch1, "Mont", "Mart"},
    {At(1994, 0, 1), "Mon Month", "??? ???"},
    {At(1994, 13, 1), "Mon", "???"},
    {At(1994, 5, 17), "Month MONTH mon", "May MAY may"},
    // Weekdays across the range the simple leap rule gets right.
    {At(1980, 1, 1), "Doweek", "Tuesday"},
    {At(1980, 1, 2), "Doweek", "Wednesday"},
    {At(1996, 2, 29), "Doweek", "Thursday"},
    {At(2000, 3, 1), "Doweek", "Wednesday"},
    {At(2099, 12, 31), "Doweek", "Thursday"},
    {At(2100, 2, 28), "Doweek", "Sunday"},
    // Before 1980, as a host clock reports them, and after February 2100
    // (no leap year): the weekday is still right.
    {At(1970, 1, 1), "Doweek, Month dd, yyyy", "Thursday, January 01, 1970"},
    {At(1979, 12, 31), "Dow", "Mon"},
    {At(1900, 3, 1), "Doweek", "Thursday"},
    {At(2100, 3, 1), "Doweek", "Monday"},
    {At(2107, 12, 31), "Doweek", "Saturday"},
    // At most 40 characters: the template is cut on entry, the text after
    // every replacement.
    {kMarch1, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxyyyy",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx94"},
    {At(1998, 9, 30), "Doweek, Doweek, Doweek, Month", "Wednesday, Wednesday, Wednesday, Septemb"},
    {At(1998, 9, 30), "123456789012345678901234567890123 Month",
     "123456789012345678901234567890123 Septem"},
    {kMarch1, "", ""},
    {kMarch1, "no words here", "no words here"},
};

TEST(DateTemplates, EveryRuleInOneTable) {
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatDateTimeParts(c.when, c.dateTemplate), c.expected)
        << '"' << c.dateTemplate << '"';
  }
}

TEST(DateTemplates, PackedValuesAndTheClock) {
  SimulatedDos dos;  // the clock starts at Tuesday 1 March 1994 09:05:07
  EXPECT_EQ(FormatDateTime(dos, kCurrentDateTime, "Doweek, Month dd, yyyy  hh:mi:ss"),
            "Tuesday, March 01, 1994  09:05:07");
  dos.SetClock(At(2023, 12, 31, 18, 7, 3));
  EXPECT_EQ(FormatDateTime(dos, kCurrentDateTime, "yy-Mon-dd hh:mi"), "23-Dec-31 18:07");
  EXPECT_EQ(FormatDateTime(dos, kCurrentDateTime, "Dow HH:MI PM"), "Sun  6: 7 PM");

  // A packed file date keeps seconds in steps of two.
  uint32_t packed = PackDosDateTime(At(1998, 9, 30, 23, 59, 59));
  EXPECT_EQ(FormatDateTime(dos, packed, "Doweek, Month dd, yyyy  hh:mi:ss"),
            "Wednesday, September 30, 1998  23:59:58");
  // A packed value with month 0, as a damaged directory entry may hold.
  EXPECT_EQ(FormatDateTime(dos, (14u << 9 | 0u << 5 | 1u) << 16, "yy-Mon-dd Month"),
            "94-?\?\?-01 ???");
}

}  // namespace
}  // namespace velm
