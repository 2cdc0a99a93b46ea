// The output document: header with its redefinitions, the /PRologue copy,
// and the trailer.
#pragma once

namespace velm {

struct RunContext;

void OpenOutputDocument(RunContext& rc);
void WriteTrailer(RunContext& rc);

}  // namespace velm
