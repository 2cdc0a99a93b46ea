#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "psinput/PageScanner.h"
#include "psinput/PageTableFinishing.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/JobContext.h"
#include "support/SimRun.h"

namespace velm {
using test::JobContext;
namespace {

// A DSC document whose page lines carry the given labels ("%%Page: label").
std::string LabelledDocument(const std::vector<std::string>& labels) {
  std::string s = "%!PS-Adobe-3.0\n%%EndComments\n";
  for (std::size_t i = 0; i < labels.size(); ++i)
    s += "%%Page: " + labels[i] + "\n(page " + std::to_string(i + 1) + ") pop showpage\n";
  return s + "%%Trailer\n";
}

std::vector<std::string> Numbers(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::to_string(i));
  return v;
}

struct Layout {
  bool booklet = true;
  int cells = 2;
  bool twoPass = false;
};

// Scans the document and gives the table as document page numbers in
// table order, 0 for an empty page; or the fatal message.
struct ScannedTable {
  std::vector<int> order;
  std::string error;
};

ScannedTable ScanWithContents(const std::string& doc, Layout layout, const char* tocFrom, int tocTo,
                              bool tocFromOn = true, bool tocToOn = true) {
  SimulatedDos dos;
  JobContext rc(dos);
  dos.AddFile("C:\\IN.PS", doc);
  rc.derived.cellsPerSheet = layout.cells;
  rc.derived.twoPassFeed = layout.twoPass;
  rc.switches.SetOn(Sw::Booklet, layout.booklet);
  rc.switches.SetOn(Sw::TocFrom, tocFromOn);
  rc.switches.SetText(Sw::TocFrom, tocFrom);
  rc.switches.SetOn(Sw::TocTo, tocToOn);
  rc.switches.SetValue1(Sw::TocTo, static_cast<int16_t>(tocTo));
  rc.input.Open(rc, "C:\\IN.PS");
  rc.job.psInput = true;
  ScannedTable result;
  std::size_t before = dos.Transcript().size();
  try {
    ScanPostScriptPages(rc);
  } catch (const RunEnded&) {
    std::string t = dos.Transcript().substr(before);
    std::size_t at = t.find("VELM: ");
    result.error = t.substr(at + 6, t.find('\a', at) - at - 6);
    return result;
  }
  for (int k = 1; k <= rc.pages.count; ++k) {
    const PageSpan& span = rc.pages[k];
    if (span.end <= span.start) {
      EXPECT_EQ(span.start, rc.pages.trailerStart) << "empty page " << k;
      result.order.push_back(0);
      continue;
    }
    std::string bytes = doc.substr(static_cast<std::size_t>(span.start - 1),
                                   static_cast<std::size_t>(span.end - span.start));
    std::size_t at = bytes.find("(page ");
    result.order.push_back(std::stoi(bytes.substr(at + 6)));
  }
  return result;
}

TEST(PageTableFinishing, MovesTheContentsOfABooklet) {
  std::vector<std::string> indexed = Numbers(8);
  indexed.push_back("Index A");
  indexed.push_back("Index B");
  std::vector<std::string> repeated = {"1", "2", "3", "4", "5", "6", "7", "3"};
  std::vector<std::string> withOrdinals;
  for (int i = 1; i <= 10; ++i) withOrdinals.push_back(std::to_string(i) + " " + std::to_string(i));

  struct Case {
    const char* name;
    std::vector<std::string> labels;
    Layout layout;
    const char* tocFrom;
    int tocTo;
    bool tocFromOn;
    std::vector<int> order;
  } cases[] = {
      // The block (9, 10) is even; the table is then filled to 12.
      {"TenPages", Numbers(10), {}, "9", 3, true, {1, 2, 9, 10, 3, 4, 5, 6, 7, 8, 0, 0}},
      // An odd block gets an empty page: 10 entries before the filling.
      {"NinePages", Numbers(9), {}, "9", 3, true, {1, 2, 9, 0, 3, 4, 5, 6, 7, 8, 0, 0}},
      // Any non-digit: the first label containing it, in upper case.
      {"SubstringFirstMatch", indexed, {}, "dex", 1, true, {9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}},
      {"SubstringTrimmed",
       indexed,
       {},
       "  index b ",
       1,
       true,
       {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}},
      // All digits: an equal label, the last one winning.
      {"ExactLastWins", repeated, {}, "3", 2, true, {1, 8, 0, 2, 3, 4, 5, 6, 7, 0, 0, 0}},
      // "9 9" (label and ordinal) never equals "9".
      {"ExactNeverMatchesLabelAndOrdinal",
       withOrdinals,
       {},
       "9",
       3,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
      {"NoMatch", Numbers(10), {}, "42", 3, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
      // A place below 1 is the first place.
      {"PlaceBelowOne", Numbers(10), {}, "9", 0, true, {9, 10, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0}},
      // A place behind the contents page moves nothing.
      {"PlaceBehindTheContents",
       Numbers(10),
       {},
       "9",
       12,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}},
      // /TOCFrom off: its stored text is matched as it stands.
      {"TocFromOffMatchesStoredText", Numbers(4), {}, "3", 1, false, {3, 4, 1, 2}},
      // Without /Booklet nothing moves and nothing is filled.
      {"NotABooklet",
       Numbers(10),
       {false, 4, false},
       "9",
       3,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"SevenPageBooklet", Numbers(7), {}, "99", 1, true, {1, 2, 3, 4, 5, 6, 7, 0}},
      // Two-pass feeds fill to whole sheets of their own size.
      {"TwoPassFourUp",
       Numbers(10),
       {false, 4, true},
       "99",
       1,
       true,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScannedTable t =
        ScanWithContents(LabelledDocument(c.labels), c.layout, c.tocFrom, c.tocTo, c.tocFromOn);
    EXPECT_EQ(t.error, "");
    EXPECT_EQ(t.order, c.order);
  }
}

TEST(PageTableFinishing, ContentsBlockMustFitBehindTheTable) {
  // 1000 pages, contents page 10: a block of 991 pages and an empty one
  // needs 992 entries beyond the 1001 in use.
  ScannedTable t = ScanWithContents(LabelledDocument(Numbers(1000)), {}, "10", 1);
  EXPECT_EQ(t.error, "Too many pages; cannot move TOC.");
  // Filling past 1024 entries ends the run as well: 1021 pages, two-pass
  // sides of 3 cells, the next multiple of 6 is 1026.
  t = ScanWithContents(LabelledDocument(Numbers(1021)), {false, 3, true}, "99", 1);
  EXPECT_EQ(t.error, "Too many pages.");
}

// The table of a counting pass over a text file: 20 pages of 100 bytes.
struct TextTable {
  SimulatedDos dos;
  JobContext rc{dos};

  TextTable(int pages, bool pagesOn, int from, int to) {
    rc.pages.spans.resize(static_cast<std::size_t>(pages) + 1);
    for (int k = 1; k <= pages; ++k) rc.pages[k] = PageSpan{100 * k, 100 * k + 100, 10 * k};
    rc.pages.count = pages;
    rc.derived.cellsPerSheet = 2;
    rc.switches.SetOn(Sw::Booklet, true);
    rc.switches.SetOn(Sw::Pages, pagesOn);
    rc.switches.SetValue1(Sw::Pages, static_cast<int16_t>(from));
    rc.switches.SetValue2(Sw::Pages, static_cast<int16_t>(to));
    FinishTextTable(rc);
  }
};

TEST(PageTableFinishing, CutsTextTablesToThePageRange) {
  struct Case {
    const char* name;
    int pages;
    bool pagesOn;
    int from, to;
    std::vector<int> firstLines;  // of the kept pages, 0 for an empty page
    int total, offset;
  } cases[] = {
      {"ThreeToFive", 20, true, 3, 5, {30, 40, 50, 0}, 5, 2},
      {"FromTwoToTheEnd",
       20,
       true,
       2,
       0,
       {20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 0},
       20,
       1},
      {"EndBeyondTheLastPage", 3, true, 2, 9, {20, 30, 0, 0}, 9, 1},
      {"StartBeyondTheLastPage", 3, true, 5, 0, {}, 3, 4},
      {"RangeOff", 3, false, 1, 0, {10, 20, 30, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextTable t(c.pages, c.pagesOn, c.from, c.to);
    std::vector<int> firstLines;
    for (int k = 1; k <= t.rc.pages.count; ++k) {
      const PageSpan& s = t.rc.pages[k];
      firstLines.push_back(s.end > s.start ? static_cast<int>(s.firstLine) : 0);
      if (s.end > s.start) {
        EXPECT_EQ(s.start, s.firstLine * 10);  // moved whole
      }
    }
    EXPECT_EQ(firstLines, c.firstLines);
    EXPECT_EQ(t.rc.job.vpageTotal, c.total);
    EXPECT_EQ(t.rc.job.vpageOffset, c.offset);
    EXPECT_FALSE(t.rc.switches.On(Sw::Pages));
    EXPECT_EQ(t.rc.switches.Value1(Sw::Pages), 1);
    EXPECT_EQ(t.rc.switches.Value2(Sw::Pages), 0);
  }
}

// The whole road of a text booklet cut to /Pages 3:5: its pages keep their
// numbers in the headers, the total is 5, and an empty page completes the
// sheet (it comes first, on the front's left).
TEST(PageTableFinishing, TextBookletPrintsThePageRangeWithItsOwnNumbers) {
  SimulatedDos dos;
  std::string text;
  for (int k = 1; k <= 20; ++k) text += (k > 1 ? "\f" : "") + ("t" + std::to_string(k)) + "\n";
  dos.AddFile("C:\\A.TXT", text);
  auto r = test::RunOnSim(dos, "/Booklet /Pages:3:5 /VHeader:\"P@VPage@ of @VTotal@\" A.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  std::size_t at = 0;
  for (const char* line : {"(P3 of 5) show", "(t3) show", "VELM$showpage", "(P5 of 5) show",
                           "(t5) show", "(P4 of 5) show", "(t4) show", "VELM$showpage"}) {
    std::size_t next = r.output.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " after " << r.output.substr(at);
    at = next + 1;
  }
  for (const char* absent : {"(t1) show", "(t2) show", "(t6) show", "(t20) show"})
    EXPECT_EQ(r.output.find(absent), std::string::npos) << absent;
}

// Only the first PostScript file is cut to the range; the range is then
// released and the second file prints whole.
TEST(PageTableFinishing, PageRangeAppliesToTheFirstPostScriptFileOnly) {
  SimulatedDos dos;
  auto doc = [](const char* name) {
    std::string s = "%!PS-Adobe-3.0\n%%EndComments\n";
    for (int i = 1; i <= 3; ++i)
      s += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n(" + name +
           std::to_string(i) + ") pop\n";
    return s + "%%Trailer\n";
  };
  dos.AddFile("C:\\A.PS", doc("A"));
  dos.AddFile("C:\\B.PS", doc("B"));
  auto r = test::RunOnSim(dos, "/Pages:2:2 A.PS B.PS");
  EXPECT_EQ(r.exitCode, 0) << r.console;
  for (const char* mark : {"(A2)", "(B1)", "(B2)", "(B3)"})
    EXPECT_NE(r.output.find(mark), std::string::npos) << mark;
  for (const char* mark : {"(A1)", "(A3)"})
    EXPECT_EQ(r.output.find(mark), std::string::npos) << mark;
}

}  // namespace
}  // namespace velm
