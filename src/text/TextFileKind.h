// What the first bytes of a text file say about how it is to be read: a
// file that is no text at all, and a file whose lines end with a carriage
// return alone (an old Macintosh file).
#pragma once

namespace velm {

struct RunContext;

// The open file's first block holds a NUL byte, or more than one byte in
// ten is a control code that text does not use. The reading position
// stays where it is.
bool LooksBinary(RunContext& rc);

// From the reading position on, the file holds carriage returns and not
// one line feed. Stops reading at the first line feed, so that ordinary
// files cost a line.
bool HasCarriageReturnLinesOnly(RunContext& rc);

}  // namespace velm
