// Placeholder until the real implementation lands.
#include "compose/HeaderMacros.h"
#include "job/RunContext.h"

namespace velm {

void PrintHeaderLine(RunContext&, std::string_view, int) {}
std::string ExpandHeader(RunContext&, std::string_view t, int) { return std::string(t); }

}  // namespace velm
