// Placeholder until the real implementation lands.
#include "text/TextFormatter.h"
#include "job/RunContext.h"
#include "compose/VirtualPage.h"

namespace velm {

void PutTextChar(RunContext&, unsigned char) {}
void PutTextString(RunContext&, std::string_view) {}
void FlushTextLine(RunContext&) {}
void TypesetText(RunContext& rc, int) {
  StartVirtualPage(rc);
  rc.output.WriteLine(rc, "(placeholder page) show");
  rc.composer.cellIndex = 1;
}
void CountTextPages(RunContext&) {}

}  // namespace velm
