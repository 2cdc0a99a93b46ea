// The current date and time, for headers and the settings' dates.
#pragma once

#include "platform/DateTime.h"

namespace velm {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime CurrentDateTime() = 0;
};

}  // namespace velm
