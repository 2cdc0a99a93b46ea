// The papers known by name: to documents (a DSC medium, a PostScript
// operator such as a4 or letter) and to the system (PAPERSIZE,
// /etc/papersize), each with its size and the velm paper that prints it.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/SwitchTable.h"

namespace velm {

struct NamedPaper {
  std::string_view name;  // lower case
  double width;           // points, the paper held upright
  double height;
  // The /PAPer keyword of the same or the nearest size; none when velm
  // has no paper for it.
  std::optional<PaperKw> velmPaper;
};

// The paper of that name, in any case; nullptr when the name is unknown.
const NamedPaper* FindNamedPaper(std::string_view name);

// A velm paper as the help and the console name it ("A4", "Letter").
std::string_view PaperDisplayName(PaperKw paper);

}  // namespace velm
