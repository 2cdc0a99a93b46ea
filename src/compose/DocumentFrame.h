// The output document: header with its redefinitions, the /PRologue copy,
// and the trailer.
#pragma once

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

}  // namespace velm
