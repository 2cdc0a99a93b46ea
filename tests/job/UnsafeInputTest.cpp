// Inputs and values that would destroy a file or break the document, on the
// simulated DOS machine: an input that is the output file, font names that
// are no plain PostScript names.
#include <gtest/gtest.h>

#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::FatalMessageSince;
using test::RunOnSim;

TEST(UnsafeInput, InputThatIsTheOutputIsRefusedBeforeTheOutputIsTouched) {
  struct Case {
    const char* tail;
    const char* message;
  };
  const Case cases[] = {
      {"/O:A.TXT A.TXT", "Input file is the output file: C:\\DOCS\\A.TXT"},
      {"/O:C:\\DOCS\\A.TXT a.txt", "Input file is the output file: C:\\DOCS\\A.TXT"},
      {"/O:A.TXT ..\\DOCS\\A.TXT", "Input file is the output file: C:\\DOCS\\A.TXT"},
      {"/O:a.txt B.TXT .\\A.TXT", "Input file is the output file: C:\\DOCS\\A.TXT"},
      {"/O:A.TXT /PR:A.TXT B.TXT", "Prologue file is the output file: C:\\DOCS\\A.TXT"},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case keeps files and console text of one run from deciding the
    // next.
    SimulatedDos dos;
    dos.AddFile("C:\\DOCS\\A.TXT", "mine\n");
    dos.AddFile("C:\\DOCS\\B.TXT", "other\n");
    dos.SetCurrentDirectory("C:\\DOCS");
    auto r = RunOnSim(dos, c.tail, "C:\\DOCS\\A.TXT");
    EXPECT_EQ(r.exitCode, 1) << c.tail;
    EXPECT_EQ(FatalMessageSince(dos, 0), c.message) << c.tail;
    // Exit code and message alone would also pass if the file had been emptied first; the old
    // content proves it was not.
    EXPECT_EQ(dos.FileContent("C:\\DOCS\\A.TXT"), "mine\n") << c.tail;
  }
}

TEST(UnsafeInput, WildcardPassesOverTheOutputAndDevicesAreNoFile) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "a\n");
  dos.AddFile("C:\\ALL.TXT", "an earlier document\n");
  dos.AddFile("C:\\B.TXT", "b\n");
  auto r = RunOnSim(dos, "/O:ALL.TXT *.TXT", "C:\\ALL.TXT");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  // Three files match *.TXT and the output is one of them, which leaves two. The leading line end
  // pins the number, so "12 files processed." would not match.
  EXPECT_NE(r.console.find("\n2 files processed.\n"), std::string::npos) << r.console;
  EXPECT_EQ(r.console.find("C:\\ALL.TXT (ASCII)"), std::string::npos) << r.console;
  // Text read as input would stand in the PostScript as a shown string.
  EXPECT_EQ(r.output.find("(an earlier document) show"), std::string::npos);

  // NUL is input and output at once, yet the run succeeds.
  r = RunOnSim(dos, "/O:NUL NUL");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  EXPECT_NE(r.console.find("\n1 file processed.\n"), std::string::npos) << r.console;
}

TEST(UnsafeInput, FontNamesMustBePlainPostScriptNames) {
  struct Case {
    const char* tail;
    const char* message;  // empty: accepted
  };
  // Blanks, parentheses, percent signs, slashes, braces and angle brackets end a PostScript name
  // or start other syntax; hyphen, underscore, period and digits do not.
  const Case cases[] = {
      {"/FOnt:Courier-Bold A.TXT", ""},
      {"/HFont:Times-Roman_2.0 A.TXT", ""},
      {"/FOnt:\"Courier Bold\" A.TXT", "Invalid value on /FONT"},
      {"/FOnt:Courier(x) A.TXT", "Invalid value on /FONT"},
      {"/FOnt:Cour%ier A.TXT", "Invalid value on /FONT"},
      {"/FOnt:\"Cour/ier\" A.TXT", "Invalid value on /FONT"},
      {"/FOnt:{Courier} A.TXT", "Invalid value on /FONT"},
      {"/HFont:\"Helvetica Bold\" A.TXT", "Invalid value on /HFONT"},
      {"/HFont:Helv) A.TXT", "Invalid value on /HFONT"},
      // Switched off, the font is still selected: still refused.
      {"/FOnt:<x> /FOnt- A.TXT", "Invalid value on /FONT"},
      // A /CLone never stores a name that would break every later run.
      {"/HFont:a%b /CLone", "Invalid value on /HFONT"},
  };
  for (const Case& c : cases) {
    SimulatedDos dos;
    dos.AddFile("C:\\A.TXT", "a\n");
    auto r = RunOnSim(dos, c.tail);
    EXPECT_EQ(FatalMessageSince(dos, 0), c.message) << c.tail;
    if (*c.message != '\0') {
      EXPECT_EQ(r.exitCode, 1) << c.tail;
      // A refused name must leave no partial PostScript behind.
      EXPECT_EQ(r.output, "") << c.tail;
    } else {
      EXPECT_EQ(r.exitCode, 0) << c.tail << "\n" << r.console;
    }
  }
}

}  // namespace
}  // namespace velm
