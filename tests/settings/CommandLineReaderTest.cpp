#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "job/JobDriver.h"
#include "settings/CommandLineReader.h"
#include "settings/SettingsHarness.h"
#include "support/HostRun.h"

namespace velm {
namespace {

using test::FatalText;
using test::SettingsRun;

// Without a file spec the run ends silently right after the reader, so the
// entries show exactly what the reader made of the command text.
struct EntryCase {
  const char* velm;  // the environment variable, "" for none
  const char* tail;
  Sw sw;
  const char* expected;
};

const EntryCase kEntryCases[] = {
    // The command line wins over the environment; "//" discards the
    // environment's switches; a lone "/" joins the next switch into "//".
    {"/N:2 /BOR:NONE", " /N:8", Sw::Npages, "on 8:0"},
    {"/N:2 /BOR:NONE", " /N:8", Sw::Border, "on NONE"},
    {"/N:2 /BOR:NONE", " // /N:8", Sw::Border, "off DROPSHADOW"},
    {"/N:2 /BOR:NONE", " // /N:8", Sw::Npages, "on 8:0"},
    {"/BOR:NONE", " / /N:8", Sw::Border, "off DROPSHADOW"},
    {"/BOR:NONE", " / /N:8", Sw::Npages, "on 8:0"},
    {"", " /BOR:BOX /N:2//N:8", Sw::Border, "off DROPSHADOW"},
    {"", " /BOR:BOX //", Sw::Border, "off DROPSHADOW"},
    // Quotes: both kinds, doubled quotes, quoted and unquoted "/".
    {"", " /PHeader:\"Page @VPage@\"", Sw::PHeader, "on \"Page @VPage@\""},
    {"", " /PHeader:'a/b'", Sw::PHeader, "on \"a/b\""},
    {"", " /PHeader:'don''t'", Sw::PHeader, "on \"don't\""},
    {"", " /PHeader:\"say \"\"hi\"\" 'x'\"", Sw::PHeader, "on \"say \"hi\" 'x'\""},
    {"", " /PH:a'b c'd\"/e\"", Sw::PHeader, "on \"ab cd/e\""},
    {"", " /PHeader:\"open to the end", Sw::PHeader, "on \"open to the end\""},
    {"", " /PHeader:\"a//b\"", Sw::PHeader, "on \"a//b\""},  // quoted "//" discards nothing
    {"", " /PHeader:a/b", Sw::PHeader, "on \"a\""},
    {"", " /PHeader:a/b", Sw::Booklet, "on CUSTOM"},
    // The first "=" stands for ":" wherever it is.
    {"", " /PHeader:x=y", Sw::PHeader, "on \"x:y\""},
    {"", " /N=2:3", Sw::Npages, "on 2:3"},
    {"", " /PH=a=b", Sw::PHeader, "on \"a=b\""},
    // Abbreviations select the first entry in table order.
    {"", " /P-", Sw::Pages, "off 1:0"},
    {"", " /PR", Sw::Prologue, "on \"\""},
    {"", " /PRE", Sw::Prescan, "on"},
    {"", " /BO", Sw::Booklet, "on CUSTOM"},
    {"", " /BOR", Sw::Border, "on DROPSHADOW"},
    {"", " /N", Sw::Npages, "on 4:0"},
    {"", " /T", Sw::Truncate, "on"},
    {"", " /?", Sw::Help, "on"},
    {"", " /H", Sw::Help, "on"},
    {"", " /netaccess:w", Sw::NetAccess, "on WAIT"},
    {"", " /n-", Sw::Npages, "off 4:0"},
    // Keywords: the first in list order that begins with the text.
    {"", " /Feed:B", Sw::Feed, "on BOTH"},
    {"", " /Feed:BA", Sw::Feed, "on BACKS"},
    {"", " /Feed:BOTHF", Sw::Feed, "on BOTHFILE"},
    {"", " /Feed:2", Sw::Feed, "on 2PASS"},
    {"", " /Mode:W", Sw::Mode, "on WP5"},
    {"", " /Mode:WI", Sw::Mode, "on WINDOWS"},
    {"", " /Mode:p", Sw::Mode, "on PS"},
    {"", " /PAPer:LE", Sw::Paper, "on LETTER"},
    {"", " /PAPer:LEG", Sw::Paper, "on LEGAL"},
    {"", " /BORder::", Sw::Border, "on NONE"},
    {"", " /BORder-", Sw::Border, "off DROPSHADOW"},
    // Numbers.
    {"", " /PMargins:10", Sw::PMargins, "on 10:46"},
    {"", " /PMargins:10:20", Sw::PMargins, "on 10:20"},
    {"", " /Lines:$42", Sw::Lines, "on 66"},
    {"", " /Lines:$a", Sw::Lines, "on 10"},
    {"", " /Lines:-5", Sw::Lines, "on -5"},
    {"", " /Lines:+12", Sw::Lines, "on 12"},
    {"", " /Lines:\"  7\"", Sw::Lines, "on 7"},
    {"", " /Lines:32767", Sw::Lines, "on 32767"},
    {"", " /Lines:-32768", Sw::Lines, "on -32768"},
    {"", " /Lines:-$8000", Sw::Lines, "on -32768"},
    {"", " /Npages:64:64", Sw::Npages, "on 64:64"},
    {"", " /Lines:", Sw::Lines, "on 66"},  // no value: only switched on
    // Flags and texts.
    {"", " /IDler-", Sw::Idler, "off"},
    {"", " /Output", Sw::Output, "on \"PRN\""},
    {"", " /FOnt:Times-Roman", Sw::Font, "on \"Times-Roman\""},
    {"", " /FOnt:1234567890123456789012345678901234567890", Sw::Font,
     "on \"1234567890123456789012345678901234567890\""},
    {"", " /Output:C:\\OUT\\A.PS", Sw::Output, "on \"C:\\OUT\\A.PS\""},
};

TEST(SettingsReader, CommandTextsSetEntries) {
  for (const EntryCase& c : kEntryCases) {
    SettingsRun run;
    run.dos.QueueKeys("xx");  // for the help screen of /? and /H
    int exit = run.Read(c.tail, c.velm);
    SCOPED_TRACE(std::string("VELM=") + c.velm + " tail=" + c.tail);
    EXPECT_EQ(exit, 1);
    EXPECT_EQ(run.Console().find("VELM: "), std::string::npos) << run.Console();
    EXPECT_EQ(run.Show(c.sw), c.expected);
  }
}

struct FailCase {
  const char* velm;
  const char* tail;
  const char* message;
};

const FailCase kFailCases[] = {
    {"", " /:x", "Invalid switch: /"},
    {"", " /N:8 /", "Invalid switch: /"},
    {"", " /=3", "Invalid switch: /"},
    {"", " /NE", "Invalid switch: /NE"},
    {"", " /TO", "Invalid switch: /TO"},
    {"", " /xyz:1", "Invalid switch: /XYZ"},
    {"", " /xy-", "Invalid switch: /XY"},
    {"", " /ACrossx", "Invalid switch: /ACROSSX"},
    {"", " /'a/b'", "Invalid switch: /A/B"},
    {"/Q", " A.TXT", "Invalid switch: /Q"},  // the environment is read too
    {"", " /BORder:NONE:BOX", "Invalid value on /BORDER"},
    {"", " /Feed:X", "Invalid value on /FEED"},
    {"", " /Feed:BOTHFILES", "Invalid value on /FEED"},
    {"", " /PMargins::20", "Invalid value on /PMARGINS"},
    {"", " /Lines:66:2", "Invalid value on /LINES"},
    {"", " /Lines:70000", "Invalid value on /LINES"},
    {"", " /Lines:32768", "Invalid value on /LINES"},
    {"", " /Lines:-32769", "Invalid value on /LINES"},
    {"", " /Lines:-70000", "Invalid value on /LINES"},  // would wrap to -4464
    {"", " /Lines:$10000", "Invalid value on /LINES"},  // would wrap to 0
    {"", " /Lines:12x", "Invalid value on /LINES"},
    {"", " /Lines:$", "Invalid value on /LINES"},
    {"", " /Lines:-", "Invalid value on /LINES"},
    {"", " /Lines:\"1 2\"", "Invalid value on /LINES"},
    {"", " /NUmber:41", "Invalid value on /NUMBER"},
    {"", " /Npages:65", "Invalid value on /NPAGES"},
    {"", " /Npages:4:65", "Invalid value on /NPAGES"},
    {"", " /Npages:4:x", "Invalid value on /NPAGES"},
    {"", " /Npages:1:2:3", "Invalid value on /NPAGES"},
    {"", " /IDler:x", "Invalid value on /IDLER"},
    {"", " /FOnt", "Invalid value on /FONT"},
    {"", " /FOnt:12345678901234567890123456789012345678901", "Invalid value on /FONT"},
};

TEST(SettingsReader, BadSwitchesEndTheRunWithTheirMessage) {
  for (const FailCase& c : kFailCases) {
    SettingsRun run;
    SCOPED_TRACE(std::string("VELM=") + c.velm + " tail=" + c.tail);
    EXPECT_EQ(run.Read(c.tail, c.velm), 1);
    EXPECT_EQ(run.Console(), FatalText(c.message));
  }
}

TEST(SettingsReader, EmptyCommandTextEndsSilently) {
  for (const char* tail : {"", "   "}) {
    SettingsRun run;
    EXPECT_EQ(run.Read(tail), 1) << '"' << tail << '"';
    EXPECT_EQ(run.Console(), "");
  }
}

TEST(SettingsReader, FileWordsAreCollected) {
  struct Case {
    const char* tail;
    const char* fileSpecs;
  };
  const Case cases[] = {
      {" A.TXT B.TXT", "A.TXT|B.TXT"},
      {" A.TXT/N:2", "A.TXT"},
      {"   *.TXT   C:\\DOCS\\R?.DOC  ", "*.TXT|C:\\DOCS\\R?.DOC"},
      {" STDIN", "STDIN"},
      // Quotes protect blanks and "/" in a file word; they are not part of it.
      {" \"My File.txt\" \"docs/a.txt\" \"/tmp/b.txt\"", "My File.txt|docs/a.txt|/tmp/b.txt"},
      {" 'it''s.txt' x\"a b\"y", "it's.txt|xa by"},
      {" A.TXT \"\" B.TXT", "A.TXT|B.TXT"},  // an empty word names no file
  };
  for (const Case& c : cases) {
    SettingsRun run;
    EXPECT_EQ(run.Read(c.tail), -1) << c.tail << run.Console();
    EXPECT_EQ(run.rc.fileSpecList, c.fileSpecs) << c.tail;
  }
}

// What the host makes of: velm "/PHeader:Page @VPage@" "My File.txt"
// docs/a.txt /tmp/b.txt
TEST(SettingsReader, HostStyleTailWithQuotedWords) {
  SettingsRun run;
  EXPECT_EQ(run.Read(" /PHeader:\"Page @VPage@\" \"My File.txt\" \"docs/a.txt\" \"/tmp/b.txt\""),
            -1);
  EXPECT_EQ(run.Show(Sw::PHeader), "on \"Page @VPage@\"");
  EXPECT_EQ(run.rc.fileSpecList, "My File.txt|docs/a.txt|/tmp/b.txt");

  SettingsRun two;
  EXPECT_EQ(two.Read(" /N:4/T \"a.txt\""), -1);
  EXPECT_EQ(two.Show(Sw::Npages), "on 4:0");
  EXPECT_EQ(two.Show(Sw::Truncate), "on");
  EXPECT_EQ(two.rc.fileSpecList, "a.txt");
}

TEST(SettingsReader, ContinuationLines) {
  // A trailing "," asks for the next line; "//" there discards the
  // switches of the earlier lines.
  SettingsRun run;
  run.dos.QueueInputLine("// /N:8 B.TXT");
  EXPECT_EQ(run.Read(" /BOR:BOX A.TXT,"), -1);
  EXPECT_EQ(run.Console(), "VELM> // /N:8 B.TXT\n");
  EXPECT_EQ(run.Show(Sw::Border), "off DROPSHADOW");
  EXPECT_EQ(run.Show(Sw::Npages), "on 8:0");
  EXPECT_EQ(run.rc.fileSpecList, "A.TXT|B.TXT");

  // A continuation line that ends in ", " keeps its blank and does not
  // continue; a third line would stall the simulated console.
  SettingsRun once;
  once.dos.QueueInputLine("/N:2 B.TXT, ");
  once.dos.QueueInputLine("/N:16");
  EXPECT_EQ(once.Read(" A.TXT ,"), -1);
  EXPECT_EQ(once.Console(), "VELM> /N:2 B.TXT, \n");
  EXPECT_EQ(once.Show(Sw::Npages), "on 2:0");
  EXPECT_EQ(once.rc.fileSpecList, "A.TXT|B.TXT,");  // the "," is part of the word

  // Lines go on as long as each ends in ",".
  SettingsRun chain;
  chain.dos.QueueInputLine("/N:2,");
  chain.dos.QueueInputLine("B.TXT");
  EXPECT_EQ(chain.Read(" A.TXT,"), -1);
  EXPECT_EQ(chain.Console(), "VELM> /N:2,\nVELM> B.TXT\n");
  EXPECT_EQ(chain.rc.fileSpecList, "A.TXT|B.TXT");
}

TEST(SettingsReader, TextsOverCapacityAreRefused) {
  const std::string tooLong = FatalText("Command line too long");
  struct Case {
    std::string velm;
    std::string tail;
    std::string line;  // a continuation line, when the tail ends in ","
    bool refused;
  };
  const std::string word255(255, 'F');
  const Case cases[] = {
      {"", " " + word255, "", false},                                 // 255 characters
      {"", " " + word255 + "G", "", true},                            // 256
      {"", "   " + word255 + "     ", "", false},                     // blanks around do not count
      {std::string(200, 'E'), " " + std::string(60, 'F'), "", true},  // 200 + 1 + 61
      {"", " /PH:" + std::string(200, 'x') + " ,", "/FOnt:" + std::string(60, 'y'), true},
      {"", " " + std::string(200, 'A') + ",", std::string(60, 'B'), true},   // the file-spec list
      {"", " /PH:" + std::string(200, 'x') + " ,", "// /N:8 A.TXT", false},  // "//" shortened it
      {"", " A.TXT,", std::string(256, 'C'), true},  // the continuation line itself
  };
  for (const Case& c : cases) {
    SettingsRun run;
    if (!c.line.empty()) run.dos.QueueInputLine(c.line);
    int exit = run.Read(c.tail, c.velm);
    SCOPED_TRACE(c.velm.size() + c.tail.size());
    if (c.refused) {
      EXPECT_EQ(exit, 1);
      EXPECT_NE(run.Console().find(tooLong), std::string::npos) << run.Console();
    } else {
      EXPECT_EQ(run.Console().find("VELM: "), std::string::npos) << run.Console();
    }
  }

  // The host's capacity is large: many files on one command line.
  SettingsRun host;
  host.dos.SetTextCapacity(1 << 16);
  std::string tail;
  for (int i = 0; i < 500; ++i) tail += " FILE" + std::to_string(i) + ".TXT";
  EXPECT_EQ(host.Read(tail), -1) << host.Console();
  EXPECT_EQ(std::count(host.rc.fileSpecList.begin(), host.rc.fileSpecList.end(), '|'), 499);
}

// A host platform that refused an argument before the run.
class RefusedTailDos : public SimulatedDos {
 public:
  std::string CommandLineRefusal() override { return "velm: unknown option '-4'\nthe hint"; }
};

TEST(SettingsReader, RefusedCommandLineEndsTheRunBeforeAnything) {
  RefusedTailDos dos;
  dos.SetCommandTail(" /N:8 /O:OUT.PS A.TXT");
  dos.AddFile("C:\\A.TXT", "text\r\n");
  EXPECT_EQ(RunVelm(dos), 2);
  // No banner, no usage lines, no output.
  EXPECT_EQ(dos.Transcript(), "velm: unknown option '-4'\nthe hint\n");
  EXPECT_FALSE(dos.FileExists("C:\\OUT.PS"));
}

TEST(SettingsReader, EnvironmentValueLookup) {
  struct Case {
    std::vector<std::string> env;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {{"PATH=C:\\DOS", "VELM=/N:2"}, "VELM", "/N:2"},
      {{"PATH=C:\\DOS", "VELM=/N:2"}, "velm", "/N:2"},      // the name asked for is upcased
      {{"velm=/N:2"}, "VELM", ""},                          // the environment's name is not
      {{"VELM  =   /N:2 A.TXT   "}, "VELM", "/N:2 A.TXT"},  // blanks around are dropped
      {{"VELMX=1", "VELM=2", "VELM=3"}, "VELM", "2"},       // the first match
      {{"VELM=a=b"}, "VELM", "a=b"},                        // split at the first "="
      {{"VELM"}, "VELM", ""},
      {{}, "VELM", ""},
  };
  for (const Case& c : cases) {
    SimulatedDos dos;
    dos.SetEnvironment(c.env);
    RunContext rc(dos);
    EXPECT_EQ(GetEnvironmentValue(rc, c.name), c.expected) << c.name;
  }
}

// The real binary: the host passes every argument as one word, and quotes
// keep blanks and "/" inside file words and switch values.
TEST(SettingsReaderHost, ArgumentsReachTheReaderWhole) {
  if (test::VelmBinary().empty()) GTEST_SKIP() << "no velm binary";
  test::TempDir dir;
  dir.Write("My File.txt", "one\n");
  std::filesystem::create_directory(dir.File("docs"));
  dir.Write("docs/a.txt", "two\n");
  dir.Write("b.txt", "three\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exitCode;
    const char* console;
  };
  const Case cases[] = {
      {{"/PHeader:Page @VPage@", "/O:out.ps", "My File.txt", "docs/a.txt", dir.File("b.txt")},
       {},
       0,
       "3 files processed."},
      {{"/N:4/T", "/O:out.ps", "b.txt"}, {}, 0, "1 file processed."},
      {{"b.txt"},
       {"VELM=/N:3 /O:out.ps"},
       1,
       "velm: /Npages - single value must be a power of 2 (1, 2, 4, 8, 16, 32 or 64; n:m for a "
       "grid)."},
      {{"//", "/O:out.ps", "b.txt"}, {"VELM=/N:3"}, 0, "1 file processed."},
      {{"/PHeader:it's \"quoted\"", "/N:3", "b.txt"}, {}, 1, "power of 2"},
  };
  for (const Case& c : cases) {
    auto r = test::RunVelmBinary(c.args, dir.path(), "", c.env);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.console), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace velm
