// The "(" text ") show" line that prints text on a page, for the body lines
// of the formatter and for headers alike.
#pragma once

#include <string_view>

#include "runtime/Composition.h"

namespace velm {

struct RunContext;

// Adds one character as it stands inside the parentheses: "(", ")" and
// "\\" escaped, control codes dropped.
inline void AppendShowChar(LineBuffer& line, unsigned char c) {
  if (c == '(' || c == ')' || c == '\\') line.Append('\\');
  if (c >= 32) line.Append(static_cast<char>(c));
}

// Writes the pending line, if any, as one show line.
void WriteShowLine(RunContext& rc, const LineBuffer& line);

// Shows a whole text on the current line: in pieces of at most
// kShowFlushAt escaped characters, when the page is selected.
void ShowText(RunContext& rc, std::string_view text);

}  // namespace velm
