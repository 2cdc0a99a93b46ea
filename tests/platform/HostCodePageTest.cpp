// The host's code page for text that is not UTF-8: VELM_CODEPAGE, else the
// locale's character set, else Windows-1252.
#include <gtest/gtest.h>

#include "host/HostCodePage.h"
#include "runtime/CodePages.h"

namespace velm::host {
namespace {

TEST(HostCodePage, NamesOfTheCodePagesVelmKnows) {
  struct Case {
    const char* name;
    int codePage;
  };
  const Case kCases[] = {
      {"437", 437},
      {"CP437", 437},
      {"cp437", 437},
      {"IBM437", 437},
      {"ibm-850", 850},
      {"CP858", 858},
      {"865", 865},
      {"1252", 1252},
      {"windows-1252", 1252},
      {"WIN1252", 1252},
      {"ISO-8859-1", 1252},
      {"iso_8859-1", 1252},
      {"latin1", 1252},
      {"ISO-8859-15", 28605},
      {"Latin-9", 28605},
      {"28605", 28605},
      {"UTF-8", 0},
      {"utf8", 0},
      {"KOI8-R", 0},
      {"852", 0},
      {"", 0},
      {"CP", 0},
      {"437x", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(CodePageOfName(c.name), c.codePage) << c.name;
}

TEST(HostCodePage, EveryNameGivesACodePageWithATable) {
  for (const char* name : {"437", "850", "858", "860", "863", "865", "1252", "latin1", "latin9"})
    EXPECT_NE(CodePageHighHalf(CodePageOfName(name)), nullptr) << name;
}

TEST(HostCodePage, ChoiceFromTheEnvironmentAndTheLocale) {
  struct Case {
    const char* velm;
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    int codePage;
    int forced;  // VELM_CODEPAGE's choice holds for every file, without looking
  };
  const Case kCases[] = {
      {nullptr, nullptr, nullptr, nullptr, 1252, 0},
      {"CP437", "de_DE.ISO-8859-15", nullptr, nullptr, 437, 437},  // the user's choice first
      {nullptr, "de_DE.ISO-8859-15", "C.UTF-8", nullptr, 28605, 0},  // LC_ALL before LC_CTYPE
      {nullptr, "", "en_US.ISO-8859-1", "de_DE.UTF-8", 1252, 0},
      {nullptr, nullptr, nullptr, "fr_FR@euro", 28605, 0},   // glibc's euro locales
      {nullptr, nullptr, nullptr, "en_US.UTF-8", 1252, 0},   // not a single-byte set
      {nullptr, nullptr, nullptr, "ru_RU.KOI8-R", 1252, 0},  // one velm does not know
      {nullptr, nullptr, nullptr, "C", 1252, 0},
      {"", nullptr, nullptr, "en_GB.CP850", 850, 0},
      {"latin1", nullptr, nullptr, "en_GB.CP850", 1252, 1252},
      // UTF-8 forced: its stray bytes are Windows-1252 ones.
      {"UTF-8", nullptr, nullptr, "en_GB.CP850", 1252, kUtf8CodePage},
      {"utf8", nullptr, nullptr, nullptr, 1252, kUtf8CodePage},
  };
  for (const Case& c : kCases) {
    const CodePageChoice choice = ChooseCodePage(c.velm, c.lcAll, c.lcCtype, c.lang);
    EXPECT_EQ(choice.codePage, c.codePage) << (c.lang ? c.lang : "-");
    EXPECT_EQ(choice.forced, c.forced) << (c.velm ? c.velm : "-");
    EXPECT_EQ(choice.error, "");
  }
}

TEST(HostCodePage, AnUnknownChoiceIsAnError) {
  const CodePageChoice choice = ChooseCodePage("EBCDIC", nullptr, nullptr, "de_DE.ISO-8859-15");
  EXPECT_EQ(choice.error,
            "VELM_CODEPAGE names no code page velm knows: EBCDIC (it takes 437, 850, 858, 860, "
            "863, 865, 1252, ISO-8859-1, ISO-8859-15 or UTF-8)");
}

}  // namespace
}  // namespace velm::host
