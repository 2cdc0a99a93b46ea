// Dates and times filled into templates such as "yy-Mon-dd hh:mi".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"

namespace velm {

constexpr uint32_t kCurrentDateTime = 0xFFFFFFFFu;

// packed: a packed DOS date and time, or kCurrentDateTime for the clock's
// current moment. The result holds at most 40 characters.
std::string FormatDateTime(Clock& clock, uint32_t packed, std::string_view dateTemplate);
// The same for a given moment (no clock).
std::string FormatDateTimeParts(const DateTime& dt, std::string_view dateTemplate);

}  // namespace velm
