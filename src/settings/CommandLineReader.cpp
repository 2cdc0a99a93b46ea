// Placeholder until the real implementation lands.
#include "settings/CommandLineReader.h"
#include "job/RunContext.h"
#include "settings/SettingsResolution.h"

namespace velm {

void ReadSettings(RunContext& rc) {
  std::string tail = rc.platform.CommandTail();
  std::size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    std::size_t j = i;
    while (j < tail.size() && tail[j] != ' ') ++j;
    std::string w = tail.substr(i, j - i);
    i = j;
    if (w.empty()) continue;
    if (w.size() > 2 && (w[1] == 'O' || w[1] == 'o') && w[0] == '/') {
      std::size_t c = w.find(':');
      rc.switches.SetText(Sw::Output, c == std::string::npos ? "" : w.substr(c + 1));
    } else if (w[0] != '/') {
      if (!rc.fileSpecList.empty()) rc.fileSpecList += '|';
      rc.fileSpecList += w;
    }
  }
  ResolveSettings(rc);
}

std::string GetEnvironmentValue(RunContext&, std::string_view) { return {}; }

}  // namespace velm
