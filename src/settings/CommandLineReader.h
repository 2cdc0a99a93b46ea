// Turns the environment variable VELM and the command tail into settings
// and the file-spec list.
#pragma once

#include <string>
#include <string_view>

namespace velm {

struct RunContext;

// The whole settings step: reads the command text, applies every switch,
// then ResolveSettings. Returns only when the run goes on.
void ReadSettings(RunContext& rc);

// The value of a variable of the program's environment, or empty.
std::string GetEnvironmentValue(RunContext& rc, std::string_view name);

}  // namespace velm
