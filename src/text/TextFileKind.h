// What the first bytes of a text file say about how it is to be read: a
// file that is no text at all, and a file whose lines end with a carriage
// return alone (an old Macintosh file).
#pragma once

#include "platform/UnicodeText.h"

namespace velm {

struct RunContext;

// The open file's first block holds a NUL byte, or more than one byte in
// ten is a control code that text does not use. The reading position
// stays where it is.
bool LooksBinary(RunContext& rc);

// The UTF-16 or UTF-32 form that the open file's byte-order mark
// announces, where its first block reads as text in it (kNone otherwise).
// The reading position stays where it is.
UnicodeForm MarkedUnicodeForm(RunContext& rc);

// From the reading position on, the file holds carriage returns and not
// one line feed. Stops reading at the first line feed, so that ordinary
// files cost a line.
bool HasCarriageReturnLinesOnly(RunContext& rc);

}  // namespace velm
