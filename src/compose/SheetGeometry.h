// Paper, orientation, cells, spreads, the physical header and the text
// coordinate system, computed once per run.
#pragma once

namespace velm {

struct RunContext;

void ComputeSheetGeometry(RunContext& rc);

// Refuses, with "Invalid value on /" and the switch's stored name, values
// that leave the geometry or the formatter without room (/COlumns, /Lines
// and /TAbsize below 1; margins or spreads for which a character width, a
// line pitch, a text scale or a cell would be zero or negative). Called by
// the job driver once the settings are read, before any output is opened.
void ValidateLayoutValues(RunContext& rc);

}  // namespace velm
