// Placeholder until the real implementation lands.
#include "compose/DateTemplates.h"

namespace velm {

std::string FormatDateTime(Platform&, uint32_t, std::string_view t) { return std::string(t); }
std::string FormatDateTimeParts(const DateTime&, std::string_view t) { return std::string(t); }

}  // namespace velm
