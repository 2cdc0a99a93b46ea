// Placeholder until the real implementation lands.
#include "compose/VirtualPage.h"
#include "job/RunContext.h"

namespace velm {

void StartVirtualPage(RunContext& rc) {
  rc.output.WriteLine(rc, "%%Page: VELM-1 1");
}
void WriteFontSelection(RunContext&, std::string_view, double) {}
void WriteMoveTo(RunContext&, double, double) {}

}  // namespace velm
