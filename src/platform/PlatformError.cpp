#include "platform/PlatformError.h"

#include <cstring>

namespace velm {

std::string PlatformError::Cause() const {
  std::string cause = !reason.empty()    ? reason
                      : systemError != 0 ? std::string(std::strerror(systemError))
                                         : std::string();
  if (cause.empty() || path.empty()) return cause;
  return path + ": " + cause;
}

}  // namespace velm
