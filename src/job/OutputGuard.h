// An input that is the output file is never read: the document would take
// itself as input, and the user's file would be lost when it is replaced.
#pragma once

#include <string>

namespace velm {

struct RunContext;

// Inputs named explicitly (a file spec without wildcards, standard input,
// the /PRologue file) that are the output file end the run with a message
// naming the file, before the output is opened.
void RefuseInputsThatAreTheOutput(RunContext& rc);

// A match of a wildcard that is the output file (or the document being
// written for it) is passed over.
bool IsTheOutput(RunContext& rc, const std::string& path);

}  // namespace velm
