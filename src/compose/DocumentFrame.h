// The output document: header with its redefinitions, the /PRologue copy,
// and the trailer.
#pragma once

#include "runtime/PageBox.h"

namespace velm {

struct RunContext;

void OpenOutputDocument(RunContext& rc);
void WriteTrailer(RunContext& rc);

// A print job ends where nothing more can print before the operator acts
// (the reload prompt on a spooler): the document so far is finished with
// its trailer and handed over, and the next job begins as a document of its
// own with the header and the /PRologue copy.
void EndPrintJob(RunContext& rc);
void BeginPrintJob(RunContext& rc);

// The lines around the parts of a PostScript input, which use the header's
// definitions. Before the input's prologue: the device's own space, and the
// stacks taken as they are.
void WriteInputDocumentStart(RunContext& rc);
// After its prologue: the matrix it left, which every page gets in its cell.
void WriteInputUserMatrix(RunContext& rc);
// After its trailer: the dictionaries and operands it left are dropped.
void WriteInputDocumentEnd(RunContext& rc);
// In a cell set up for a page: the state the input's set-up left, and the
// matrix (from the device's default space to the page's, as PostScript's
// concat takes it) becomes the cell's; the page's own rectangle is what it
// is clipped to ...
void WriteCellMatrix(RunContext& rc, const double (&matrix)[6], const PageBox& box);
// ... and, right before the page, the input's matrix in the cell, and the
// clip to it.
void WritePageEntry(RunContext& rc);

}  // namespace velm
