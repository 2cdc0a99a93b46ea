#include <gtest/gtest.h>

#include <string>

#include "compose/HeaderMacros.h"
#include "platform/SimulatedDos.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/JobContext.h"
#include "support/SimRun.h"

namespace velm {
using test::JobContext;
namespace {

// 1 March 1994 09:05; the machine's clock stands at 09:05:07 that day.
constexpr uint32_t kMarch1994 = 0x1C6148A0u;

struct Header {
  SimulatedDos dos;
  JobContext rc{dos};
  Header() {
    rc.job.fileSpec = "C:\\DOCS\\README.TXT";
    rc.job.fileTime = kMarch1994;
    rc.job.fileDate = UnpackDosDateTime(kMarch1994);
    rc.job.pageSelected = true;
  }
  // The expansion, or "fatal: " and the message the run ended with.
  std::string Expand(std::string_view templ, int width) {
    std::size_t before = dos.Transcript().size();
    try {
      return ExpandHeader(rc, templ, width);
    } catch (const RunEnded&) {
      return "fatal: " + test::FatalMessageSince(dos, before);
    }
  }
};

// A machine whose paths use "/" as the host's do.
class SlashDos : public SimulatedDos {
 public:
  char PathSeparator() override { return '/'; }
};

TEST(HeaderMacros, ExpansionTable) {
  struct Case {
    const char* templ;
    int width;
    std::string expected;
  } cases[] = {
      {"@FSpec@@_@@FDate@", 63, "C:\\DOCS\\README.TXT" + std::string(30, ' ') + "94-Mar-01 09:05"},
      {"File: @FSpec@@_@Page: @VPage@", 40,
       "File: C:\\DOCS\\README.TXT" + std::string(9, ' ') + "Page: 0"},
      {"@@", 80, "@"},
      {"a@@b", 80, "a@b"},
      {"50% @", 80, "50% @"},
      {"x@@y@", 80, "x@y@"},
      {"@fspec@|@FSPEC@|@FSpec:xyz@", 80,
       "C:\\DOCS\\README.TXT|C:\\DOCS\\README.TXT|C:\\DOCS\\README.TXT"},
      {"@FName@|@FExt@|@FPath@", 80, "README|.TXT|C:\\DOCS\\"},
      {"@FDate:Doweek dd Month yyyy@", 80, "Tuesday 01 March 1994"},
      {"@FDate:@", 80, "94-Mar-01 09:05"},
      {"@Now@|@now:hh:mi:ss@", 80, "94-Mar-01 09:05|09:05:07"},
      // Cut to the width, with and without a fill mark.
      {"ABCDEFGHIJ", 4, "ABCD"},
      {"ABCDEFGH@_@XYZ", 6, "ABCDEF"},
      {"ABCDEFGH@_@XYZ", 11, "ABCDEFGHXYZ"},
      {"ABCDEFGH@_@XYZ", 12, "ABCDEFGH XYZ"},
      // Two marks share the room alike.
      {"A@_@B@_@C", 20, "A" + std::string(7, ' ') + "B" + std::string(7, ' ') + "C"},
      {"@_@R", 5, "    R"},
      {"anything", 0, ""},
      {"anything", -3, ""},
      {"@Page@", 80, "fatal: Unknown header macro: PAGE"},
      {"ok @fdate:x@ @Page:yy@", 80, "fatal: Unknown header macro: PAGE"},
      {"@ x@", 80, "fatal: Unknown header macro:  X"},
  };
  for (const Case& c : cases) {
    Header h;
    EXPECT_EQ(h.Expand(c.templ, c.width), c.expected) << c.templ << " / " << c.width;
  }
}

TEST(HeaderMacros, PageNumbersAndTotals) {
  Header h;
  JobState& job = h.rc.job;
  job.sheetCounter = 3;
  job.vpageCounter = 5;
  job.vpageOffset = 10;
  job.sheetTotal = 7;
  job.vpageTotal = 40;
  EXPECT_EQ(h.Expand("@PPage@ @VPage@ @PTotal@ @VTotal@", 80), "3 15 7 40");
  job.sequencedSheetNumber = 2;  // the sequencer numbers the sheets itself
  EXPECT_EQ(h.Expand("@ppage@", 80), "2");
}

TEST(HeaderMacros, ValuesAreNeverScannedForMacros) {
  Header h;
  h.rc.job.fileSpec = "C:\\A@PAGE@.TXT";
  EXPECT_EQ(h.Expand("[@FSpec@] @FName@", 80), "[C:\\A@PAGE@.TXT] A@PAGE@");
}

TEST(HeaderMacros, StandardInputHasNoNameParts) {
  Header h;
  h.rc.job.fileSpec.clear();
  EXPECT_EQ(h.Expand("<@FSpec@|@FName@|@FExt@|@FPath@>", 80), "<|||>");
}

TEST(HeaderMacros, NamePartsSplitAtThePlatformSeparator) {
  SlashDos dos;
  JobContext rc{dos};
  struct Case {
    const char* spec;
    const char* parts;
  } cases[] = {
      {"/home/u/docs/notes.txt", "/home/u/docs/|notes|.txt"},
      {"/home/u.v/README", "/home/u.v/|README|"},
      {"/srv/archive.tar.gz", "/srv/|archive.tar|.gz"},
  };
  for (const Case& c : cases) {
    rc.job.fileSpec = c.spec;
    EXPECT_EQ(ExpandHeader(rc, "@FPath@|@FName@|@FExt@", 255), c.parts) << c.spec;
  }
}

TEST(HeaderMacros, ExpansionStaysWithin255Characters) {
  Header h;
  h.rc.job.fileSpec = "C:\\" + std::string(60, 'N') + ".TXT";
  const std::string twelve =
      "@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@@FSpec@";
  EXPECT_EQ(h.Expand(twelve, 1000).size(), 255u);
  // A fill mark cannot push it beyond either.
  EXPECT_EQ(h.Expand("@_@" + twelve, 1000).size(), 255u);
}

TEST(HeaderMacros, ShownAsOneEscapedLineWhileTheBodyLineWaits) {
  Header h;
  RunContext& rc = h.rc;
  rc.output.Open(rc, "PRN");
  PrintHeaderLine(rc, "(@FName@)\\\x01!", 80);
  EXPECT_EQ(h.dos.DeviceOutput("PRN"), "(\\(README\\)\\\\!) show\r\n");

  // An unknown macro writes nothing of the line.
  std::string before = h.dos.DeviceOutput("PRN");
  EXPECT_EQ(h.Expand("@Nope@", 80), "fatal: Unknown header macro: NOPE");
  EXPECT_EQ(h.dos.DeviceOutput("PRN"), before);

  // A line wrapped at the foot of a page waits while the next page's
  // header is shown, and goes on after it whole.
  SimulatedDos dos;
  std::string wrapped;
  for (int i = 0; i < 100; ++i) wrapped += static_cast<char>('a' + i % 26);
  dos.AddFile("C:\\W.TXT", "first\n" + wrapped + "\n");
  const test::SimRunResult r = test::RunOnSim(dos, "/Lines:2 /COlumns:40 /VHeader:(@FName@) W.TXT");
  ASSERT_EQ(r.exitCode, 0);
  int headers = 0;
  std::string body;
  for (const std::string& l : test::OutputLines(r.output)) {
    if (l == "(\\(W\\)) show") {
      ++headers;
    } else if (headers > 0 && l.starts_with("(") && l.ends_with(") show")) {
      body += l.substr(1, l.size() - 7);
    }
  }
  EXPECT_EQ(headers, 2);
  EXPECT_EQ(body, "first" + wrapped);
}

TEST(HeaderMacros, LongEscapedHeaderIsSplitAtTheLineBuffer) {
  Header h;
  RunContext& rc = h.rc;
  rc.output.Open(rc, "PRN");
  rc.job.fileSpec = std::string(200, '(');
  PrintHeaderLine(rc, "@FSpec@", 255);
  auto lines = test::OutputLines(h.dos.DeviceOutput("PRN"));
  ASSERT_EQ(lines.size(), 2u);
  std::string joined;
  for (const std::string& l : lines) {
    ASSERT_EQ(l.substr(0, 1), "(");
    ASSERT_EQ(l.substr(l.size() - 6), ") show");
    joined += l.substr(1, l.size() - 7);
  }
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "\\(";
  EXPECT_EQ(joined, expected);
}

TEST(HeaderMacros, UnknownMacroEndsTheRun) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", "x\n");
  auto r = test::RunOnSim(dos, "/PHeader:@Page@ A.TXT");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.console.find("VELM: Unknown header macro: PAGE."), std::string::npos) << r.console;
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// Headers expanded page after page (kept and patched where only the page
// numbers change) are exactly the headers expanded afresh each time: with
// numbers that gain digits or, in booklet order, change length from page
// to page, fills on either side, a cut through a number,
// a number twice, and switches between files and templates.
TEST(HeaderMacros, KeptExpansionsAgreeWithFreshOnes) {
  const char* templates[] = {
      "File: @FSpec@@_@Page: @VPage@",
      "@VPage@/@VTotal@@_@@PPage@ of @PTotal@",
      "@VPage@@VPage@ @_@x@_@@PPage@",
      "Seite @VPage@ (@FName@@FExt@) @FDate:dd.mm.yyyy@",
      "@FSpec@@_@@FDate@",
  };
  const int widths[] = {80, 26, 9, 3};
  const char* files[] = {"C:\\DOCS\\README.TXT", "C:\\A.TXT"};
  Header kept;
  for (const char* file : files) {
    for (const char* templ : templates) {
      for (int width : widths) {
        // In booklet order too: numbers of different lengths in turn.
        for (int step = 1; step < 1200; step += 1 + step / 7) {
          const int page = step % 2 == 0 ? step : 1234 - step;
          Header fresh;
          for (Header* h : {&kept, &fresh}) {
            h->rc.job.fileSpec = file;
            h->rc.job.vpageCounter = page;
            h->rc.job.vpageTotal = 1234;
            h->rc.job.sheetCounter = page / 4 + 1;
            h->rc.job.sheetTotal = 309;
          }
          ASSERT_EQ(kept.Expand(templ, width), fresh.Expand(templ, width))
              << templ << " at width " << width << ", page " << page << ", " << file;
        }
      }
    }
  }
}

// Header lines written page after page from kept show lines (patched where
// the digits stand) are exactly the lines written from a fresh expansion:
// with escaped characters beside the numbers, characters of velm's own font
// between them, and a header long enough to be split into two show lines
// with numbers on both sides of the split.
TEST(HeaderMacros, KeptShowLinesAgreeWithFreshOnes) {
  const std::string templates[] = {
      "(@VPage@)\\@PPage@(",
      "@VPage@\xe2\x94\x80@PTotal@\xc3\xa9@_@x\xe2\x94\x80@VTotal@",
      std::string(240, '(') + "@VPage@ @PPage@" + std::string(30, ')') + "@VTotal@",
  };
  Header kept;
  kept.rc.output.Open(kept.rc, "PRN");
  for (const std::string& templ : templates) {
    for (int page = 1; page < 1200; page += 1 + page / 7) {
      Header fresh;
      fresh.rc.output.Open(fresh.rc, "PRN");
      for (Header* h : {&kept, &fresh}) {
        h->rc.job.vpageCounter = page;
        h->rc.job.vpageTotal = 1234;
        h->rc.job.sheetCounter = page / 4 + 1;
        h->rc.job.sheetTotal = 309;
      }
      const std::size_t before = kept.dos.DeviceOutput("PRN").size();
      PrintHeaderLine(kept.rc, templ, 300);
      PrintHeaderLine(fresh.rc, templ, 300);
      ASSERT_EQ(kept.dos.DeviceOutput("PRN").substr(before), fresh.dos.DeviceOutput("PRN"))
          << templ << ", page " << page;
    }
  }
}

}  // namespace
}  // namespace velm
