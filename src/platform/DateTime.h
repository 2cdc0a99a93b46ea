// A calendar moment, and the packed form DOS keeps it in (file times, the
// settings block's dates).
#pragma once

#include <cstdint>

namespace velm {

struct DateTime {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateTime&) const = default;
};

// Packed DOS date (high 16 bits) and time (low 16 bits).
uint32_t PackDosDateTime(const DateTime& dt);
DateTime UnpackDosDateTime(uint32_t packed);

}  // namespace velm
