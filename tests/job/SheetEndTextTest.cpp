// Sheet ends of plain-text files: where the feed, copies and showpage lines
// stand, and when none is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using Lines = std::vector<std::string>;

bool StartsWith(const std::string& s, std::string_view p) { return s.rfind(p, 0) == 0; }

// A text of exactly n full virtual pages at the default 66 lines a page.
std::string TextOfPages(int n) {
  std::string text;
  for (int p = 1; p <= n; ++p)
    for (int l = 1; l <= 66; ++l)
      text += "page " + std::to_string(p) + " line " + std::to_string(l) + "\r\n";
  return text;
}

// The sheet structure of a document: page comments, sheet ends and showpages.
Lines SheetMarks(const std::string& output) {
  Lines marks;
  for (const std::string& line : test::OutputLines(output))
    if (StartsWith(line, "%%Page: ") || StartsWith(line, "statusdict /manualfeed ") ||
        line == "VELM$showpage" || line == "/showpage {VELM$showpage} def")
      marks.push_back(line);
  return marks;
}

// The start of every cell transformation line: the cell's offset on the sheet.
Lines CellOffsets(const std::string& output) {
  Lines cells;
  for (const std::string& line : test::OutputLines(output))
    if (line.find(" translate ") != std::string::npos && line.find(" scale ") != std::string::npos)
      cells.push_back(line.substr(0, 12));
  return cells;
}

const std::string kEnd = "statusdict /manualfeed false put /#copies 1 def";

TEST(SheetEndText, FivePagesFourUpCloseTheSecondSheetAfterTheFile) {
  SimulatedDos dos;
  dos.AddFile("C:\\FIVE.TXT", TextOfPages(5));
  auto r = test::RunOnSim(dos, "FIVE.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(SheetMarks(r.output), (Lines{"%%Page: VELM-1 1", kEnd, "VELM$showpage",
                                         "%%Page: VELM-2 2", kEnd, "VELM$showpage"}));
  EXPECT_EQ(CellOffsets(r.output), (Lines{" 46.0  62.0 ", " 46.0  46.0 ", " 62.0  62.0 ",
                                          " 62.0  46.0 ", " 46.0  62.0 "}));
  // The closing sheet end is the last thing before the trailer.
  Lines lines = test::OutputLines(r.output);
  std::size_t trailer = 0;
  while (trailer < lines.size() && lines[trailer] != "%%Trailer") ++trailer;
  ASSERT_LT(trailer, lines.size());
  ASSERT_GE(trailer, 2u);
  EXPECT_EQ(lines[trailer - 1], "VELM$showpage");
  EXPECT_EQ(lines[trailer - 2], kEnd);
  // Page 5 starts the second sheet with its first line.
  std::size_t second = r.output.find("%%Page: VELM-2 2");
  EXPECT_LT(r.output.find("(page 4 line 66) show"), second);
  EXPECT_GT(r.output.find("(page 5 line 1) show"), second);
}

struct FeedCase {
  const char* name;
  std::string switches;
  Lines manualFeed;  // per sheet, in order
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class SheetEndTextFeed : public testing::TestWithParam<FeedCase> {};

TEST_P(SheetEndTextFeed, ManualFeedPerSide) {
  SimulatedDos dos;
  dos.AddFile("C:\\NINE.TXT", TextOfPages(9));
  auto r = test::RunOnSim(dos, GetParam().switches + " NINE.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  Lines ends;
  for (const std::string& line : SheetMarks(r.output))
    if (StartsWith(line, "statusdict /manualfeed ")) ends.push_back(line);
  Lines expected;
  for (const std::string& feed : GetParam().manualFeed)
    expected.push_back("statusdict /manualfeed " + feed + " put /#copies " +
                       (GetParam().switches.find("UCopies") != std::string::npos ? "3" : "1") +
                       " def");
  EXPECT_EQ(ends, expected);
}

const FeedCase kFeedCases[] = {
    {"Default", "", {"false", "false", "false"}},
    {"Manual", "/Feed:MANUAL", {"true", "true", "true"}},
    {"BothFeedsTheBacks", "/Feed:BOTH", {"false", "true", "false"}},
    {"UncollatedCopies", "/UCopies:3", {"false", "false", "false"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SheetEndTextFeed, testing::ValuesIn(kFeedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SheetEndText, PageFillLetsTwoTextFilesShareASheet) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", TextOfPages(1));
  dos.AddFile("C:\\B.TXT", TextOfPages(2));
  auto r = test::RunOnSim(dos, "/PFill:1 A.TXT B.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  // Cell 0 stays empty; A takes cell 1, B cells 2 and 3; the run's end
  // closes the one sheet.
  EXPECT_EQ(CellOffsets(r.output), (Lines{" 46.0  46.0 ", " 62.0  62.0 ", " 62.0  46.0 "}));
  Lines ends;
  for (const std::string& line : SheetMarks(r.output))
    if (!StartsWith(line, "%%Page: ")) ends.push_back(line);
  EXPECT_EQ(ends, (Lines{kEnd, "VELM$showpage"}));
  // The first sheet, begun in cell 1, is a page of the document like any
  // other: its comment comes before its first cell, and the trailer counts it.
  EXPECT_EQ(SheetMarks(r.output).front(), "%%Page: VELM-1 1");
  EXPECT_LT(r.output.find("%%Page: VELM-1 1"), r.output.find(" 46.0  46.0 "));
  EXPECT_NE(r.output.find("%%Pages: 1\r\n"), std::string::npos);
}

TEST(SheetEndText, PageFillStartsTheFirstSheetForPostScriptToo) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.PS", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n");
  auto r = test::RunOnSim(dos, "/PFill:3 A.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(SheetMarks(r.output).front(), "%%Page: VELM-1 1");
  EXPECT_NE(r.output.find("%%Page: VELM-2 2"), std::string::npos);
  EXPECT_NE(r.output.find("%%Pages: 2\r\n"), std::string::npos);
}

TEST(SheetEndText, PageRanges) {
  SimulatedDos dos;
  dos.AddFile("C:\\TWO.TXT", TextOfPages(2));
  dos.AddFile("C:\\THREE.TXT", TextOfPages(3));
  // A range that selects nothing writes no sheet at all.
  auto r = test::RunOnSim(dos, "/Pages:5:6 TWO.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(SheetMarks(r.output), Lines{});
  EXPECT_EQ(r.output.find("(page "), std::string::npos);
  // The second page alone fills the first cell of one sheet.
  r = test::RunOnSim(dos, "/Pages:2:2 THREE.TXT");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(SheetMarks(r.output), (Lines{"%%Page: VELM-1 1", kEnd, "VELM$showpage"}));
  EXPECT_EQ(CellOffsets(r.output), (Lines{" 46.0  62.0 "}));
  EXPECT_NE(r.output.find("(page 2 line 1) show"), std::string::npos);
  EXPECT_EQ(r.output.find("(page 1 line 66) show"), std::string::npos);
  EXPECT_EQ(r.output.find("(page 3 line 1) show"), std::string::npos);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// Every side printed is a page of the document, also one that begins with
// an empty page added to fill the last sheet.
TEST(SheetEndTextBlankSides, SidesStartingWithAnEmptyPageKeepTheirPageComment) {
  struct Case {
    const char* switches;
    int lines;  // of 66-line pages
    int sides;
  } cases[] = {
      {"/Booklet", 3 * 66 - 5, 2},           // 3 pages padded to 4: F[4, 1] B[3, 2]
      {"/Feed:2PASS /N:4", 10 * 66 - 5, 4},  // 10 pages padded to 16
      {"/Feed:2PFLAT /N:2", 1 * 66 - 5, 2},  // 1 page padded to 4
  };
  for (const Case& c : cases) {
    SimulatedDos dos;
    std::string text;
    for (int i = 0; i < c.lines; ++i) text += "line\r\n";
    dos.AddFile("C:\\T.TXT", text);
    auto r =
        test::RunOnSim(dos, std::string(c.switches) + " /VHeader- /O:OUT.PS T.TXT", "C:\\OUT.PS");
    ASSERT_EQ(r.exitCode, 0) << r.console;
    int comments = 0;
    std::size_t showpages = 0;
    for (const std::string& line : test::OutputLines(r.output)) {
      if (line.rfind("%%Page: ", 0) == 0) ++comments;
      if (line == "VELM$showpage") ++showpages;
    }
    EXPECT_EQ(comments, c.sides) << c.switches;
    EXPECT_EQ(showpages, static_cast<std::size_t>(c.sides)) << c.switches;
    EXPECT_NE(r.output.find("%%Pages: " + std::to_string(c.sides) + "\r\n"), std::string::npos)
        << c.switches;
  }
}

}  // namespace
}  // namespace velm
