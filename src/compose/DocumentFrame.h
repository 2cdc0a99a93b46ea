// The output document: header with its redefinitions, the /PRologue copy,
// and the trailer.
#pragma once

namespace velm {

struct RunContext;

void OpenOutputDocument(RunContext& rc);
void WriteTrailer(RunContext& rc);

// The lines around the parts of a PostScript input, which use the header's
// definitions. Before the input's prologue: the device's own space, and the
// stacks taken as they are.
void WriteInputDocumentStart(RunContext& rc);
// After its prologue: the matrix it left, which every page gets in its cell.
void WriteInputUserMatrix(RunContext& rc);
// After its trailer: the dictionaries and operands it left are dropped.
void WriteInputDocumentEnd(RunContext& rc);
// In a cell set up for a page: the current matrix becomes the cell's ...
void WriteCellMatrix(RunContext& rc);
// ... and, right before the page, the input's matrix in the cell, and the
// clip to it.
void WritePageEntry(RunContext& rc);

}  // namespace velm
