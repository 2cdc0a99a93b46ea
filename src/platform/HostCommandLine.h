// The host's arguments mapped onto the DOS command tail. The shell has split
// and unquoted them already; the tail rebuilt here gives the command-line
// reader one word per argument, and the host's own conventions (--help,
// --version, "-", "--", path values that keep their slashes) are settled
// here, so that the reader keeps the DOS rules.
#pragma once

#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace velm::host {

struct MappedCommandLine {
  std::string tail;   // each word preceded by a blank, as DOS passes it
  std::string error;  // an argument the tail cannot carry (the first), else empty
  CommandRequest request = CommandRequest::kNone;
};

// Maps argv[1..]:
// - "--help" or "-h", "--version": the request (the first one wins); they
//   take no part in the tail.
// - "--": every later argument is a file spec, whatever it begins with.
// - "-": standard input, as the word STDIN.
// - an argument beginning with "//", or with "/" and no second "/" before its
//   first ':' or '=': switches. A switch that takes a file name or a text
//   (`takesText` says which typed names select one) takes the rest of the
//   argument as its value, slashes included; the value goes in double
//   quotes, after '=' so that a '=' inside it stays. Other switches chain
//   at each "/" as on DOS (/N:4/B); a part holding a blank or a quote is
//   quoted after its ':' or '='.
// - anything else: one file spec, in double quotes. A name holding '|' (the
//   separator of the file-spec list) is left out and named in `error`.
MappedCommandLine MapArguments(int argc, char** argv, TextSwitchTest takesText);

}  // namespace velm::host
