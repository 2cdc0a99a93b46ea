// Runs the settings step alone on a simulated DOS machine and shows switch
// entries as short texts, so that tests can hold tables of command texts
// against resulting entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "runtime/SwitchTable.h"
#include "settings/CommandLineReader.h"

namespace velm::test {

// Exactly what FatalError writes for a message.
inline std::string FatalText(std::string_view message) {
  return "\nVELM: " + std::string(message) +
         ".\a\n\nUsage:     VELM /switches filespecs...\nFor help:  VELM /Help\n\n";
}

struct SettingsRun {
  SimulatedDos dos;
  RunContext rc{dos};

  SettingsRun() { rc.switches.WireKeywordLists(); }

  // Reads the settings from the environment value of VELM (none when empty)
  // and the command tail. Returns the exit code with which the run ended,
  // or -1 when the settings step returned for the run to go on.
  int Read(std::string_view tail, std::string_view velm = {}) {
    if (!velm.empty()) dos.SetEnvironment({"VELM=" + std::string(velm)});
    dos.SetCommandTail(tail);
    try {
      ReadSettings(rc);
    } catch (const RunEnded& e) {
      return e.exitCode;
    }
    return -1;
  }

  const std::string& Console() const { return dos.Transcript(); }

  // An entry as "on 8:0", "off NONE", "on \"PRN\"", "off".
  std::string Show(Sw s) const {
    const SwitchTable& t = rc.switches;
    std::string r = t.On(s) ? "on" : "off";
    switch (t.Kind(static_cast<std::size_t>(s))) {
      case SwitchKind::Number:
        r += " " + std::to_string(t.Value1(s));
        if (t.ValuesAccepted(s) == 2) r += ":" + std::to_string(t.Value2(s));
        break;
      case SwitchKind::Keyword:
        r += " " + KeywordName(t.KeywordList(s), t.Keyword(s));
        break;
      case SwitchKind::Text:
        r += " \"" + std::string(t.Text(s)) + "\"";
        break;
      default:
        break;
    }
    return r;
  }

  static std::string KeywordName(std::string_view list, int ordinal) {
    for (std::size_t i = 0; i + 2 < list.size();) {
      std::size_t end = list.find('.', i + 2);
      if (static_cast<uint8_t>(list[i]) == ordinal)
        return std::string(list.substr(i + 2, end - i - 2));
      i = end + 1;
    }
    return "#" + std::to_string(ordinal);
  }
};

}  // namespace velm::test
