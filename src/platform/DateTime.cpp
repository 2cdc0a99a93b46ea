/*
 * Shifts calendar fields into a 32-bit DOS stamp and masks them out again, odd seconds rounded
 * down.
 */
#include "platform/DateTime.h"

namespace velm {

uint32_t PackDosDateTime(const DateTime& dt) {
  // Seven bits hold the year, 1980 to 2107: 2024 becomes 44.
  uint32_t date = (static_cast<uint32_t>(dt.year - 1980) << 9) |
                  (static_cast<uint32_t>(dt.month) << 5) | static_cast<uint32_t>(dt.day);
  uint32_t time = (static_cast<uint32_t>(dt.hour) << 11) | (static_cast<uint32_t>(dt.minute) << 5) |
                  static_cast<uint32_t>(dt.second / 2);
  // With the date on top, in-range stamps compare in time order.
  return (date << 16) | (time & 0xFFFF);
}

DateTime UnpackDosDateTime(uint32_t packed) {
  DateTime dt;
  uint32_t date = packed >> 16;
  uint32_t time = packed & 0xFFFF;
  dt.year = 1980 + static_cast<int>((date >> 9) & 0x7F);
  dt.month = static_cast<int>((date >> 5) & 0x0F);
  dt.day = static_cast<int>(date & 0x1F);
  dt.hour = static_cast<int>((time >> 11) & 0x1F);
  dt.minute = static_cast<int>((time >> 5) & 0x3F);
  // Second 59 was stored as 29 and returns as 58.
  dt.second = static_cast<int>(time & 0x1F) * 2;
  return dt;
}

}  // namespace velm
