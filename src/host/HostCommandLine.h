// The host's arguments mapped onto the DOS command tail. The shell has split
// and unquoted them already; the tail rebuilt here gives the command-line
// reader one word per argument, and the host's own conventions (--help,
// --version, long options, -o, -q, "-", "--", path values that keep their
// slashes) are settled here, so that the reader keeps the DOS rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace velm::host {

struct MappedCommandLine {
  std::string tail;     // each word preceded by a blank, as DOS passes it
  std::string refusal;  // the first argument refused, with the hint; else empty
  CommandRequest request = CommandRequest::kNone;
  bool quiet = false;  // -q or --quiet
  // --lp-option KEY=VALUE (or --lp-option=KEY=VALUE), each time given: the
  // spooler's -o options for every print job.
  std::vector<std::string> lpOptions;
  // --title TEXT (or --title=TEXT), as enscript takes it: the name of
  // standard input in headers and the print job's title; control
  // characters made blanks. The last one given wins.
  std::string title;
};

// The hint after a refused argument, in velm's own terms.
constexpr std::string_view kOptionHint =
    "/O:FILE or -o FILE writes to FILE, /N:4 or --npages=4 prints 4 pages a side; "
    "velm --help lists the switches";

// Maps argv[1..]:
// - "--help" or "-h", "--version": the request (the first one wins); they
//   take no part in the tail.
// - "--": every later argument is a file spec, whatever it begins with.
// - "-": standard input, as the word STDIN.
// - "--NAME[=VALUE]", "--no-NAME": the switch of that full name (lower
//   case), its value after '=' as after ':' ("--npages=4" is /NPAGES:4);
//   "--pages=N-M" pages N to M and "--pages=N" page N alone, as the Unix
//   tools count them (the DOS form n:m stays);
//   "-o FILE" (or "-oFILE") the output; "-q", "--quiet" quiet mode;
//   "--lp-option KEY=VALUE" an option for the spooler; "--title TEXT" the
//   name of standard input.
// - one-letter options of enscript, a2ps and lp ("-P QUEUE", "-2", "-r",
//   "-#2"), as the switch table pairs them with long options: each is
//   exactly its long option.
// - any other argument beginning with '-': refused, as is a switch that
//   takes a value and is given an empty one ("/O:", "--npages=") and a
//   text switch that needs a value and has none ("--font").
// - an argument beginning with "//", or with "/" and no second "/" before its
//   first ':' or '=': switches. A switch that takes a file name or a text
//   takes the rest of the argument as its value, slashes included; the
//   value goes in double quotes, after '=' so that a '=' inside it stays.
//   Other switches chain at each "/" as on DOS (/N:4/B); a part holding a
//   blank or a quote is quoted after its ':' or '='.
// - anything else: one file spec, in double quotes.
MappedCommandLine MapArguments(int argc, char** argv, SwitchLookup lookup,
                               ShortOptionLookup shortOptions = nullptr);

}  // namespace velm::host
