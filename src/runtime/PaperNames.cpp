/*
 * Looks up a paper by name in a fixed table of sizes, and turns a velm paper keyword back into the
 * name shown to people.
 */
#include "runtime/PaperNames.h"

namespace velm {
namespace {

// Names have to be in lower case here, since the lookup folds only the name it is given. Entries
// with nullopt carry a size alone, so velmPaper needs a check before it is read.
constexpr NamedPaper kNamedPapers[] = {
    {"letter", 612, 792, PaperKw::Letter},
    {"legal", 612, 1008, PaperKw::Legal},
    {"tabloid", 792, 1224, PaperKw::Double},
    {"11x17", 792, 1224, PaperKw::Double},
    {"ledger", 1224, 792, PaperKw::Double},
    {"statement", 396, 612, PaperKw::Half},
    {"halfletter", 396, 612, PaperKw::Half},
    {"a4", 595.2744, 841.88808, PaperKw::A4},
    {"a5", 419.53, 595.28, PaperKw::Half},
    {"b5", 498.89664, 708.66, PaperKw::B5},
    {"a3", 841.89, 1190.55, std::nullopt},
    {"a6", 297.64, 419.53, std::nullopt},
    {"b4", 708.66, 1000.63, std::nullopt},
    {"executive", 522, 756, std::nullopt},
};

bool SameNameIgnoringCase(std::string_view lower, std::string_view given) {
  if (lower.size() != given.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = given[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

const NamedPaper* FindNamedPaper(std::string_view name) {
  for (const NamedPaper& p : kNamedPapers)
    if (SameNameIgnoringCase(p.name, name)) return &p;
  return nullptr;
}

std::string_view PaperDisplayName(PaperKw paper) {
  switch (paper) {
    case PaperKw::Letter:
      return "Letter";
    case PaperKw::Legal:
      return "Legal";
    case PaperKw::Double:
      return "Double";
    case PaperKw::Half:
      return "Half";
    case PaperKw::A4:
      return "A4";
    case PaperKw::B5:
      return "B5";
  }
  // Reached by a value outside the enum: SwitchTable::paper() casts the stored byte as it is, so a
  // 9 there is shown as "Letter".
  return "Letter";
}

}  // namespace velm
