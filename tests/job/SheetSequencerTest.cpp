// The order of pages on sheet sides and passes, read off the output.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "job/SheetSequencer.h"
#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::OutputLines;
using test::RunOnSim;

// PostScript pages say "(pK) pop", text pages "(tK) show".
std::string PsDocument(int pages) {
  std::string s = "%!PS-Adobe-3.0\n%%EndComments\n";
  for (int k = 1; k <= pages; ++k) {
    std::string n = std::to_string(k);
    s += "%%Page: " + n + " " + n + "\n(p" + n + ") pop\nshowpage\n";
  }
  return s + "%%Trailer\n";
}

std::string TextDocument(int pages) {
  std::string s;
  for (int k = 1; k <= pages; ++k) s += (k > 1 ? "\f" : "") + ("t" + std::to_string(k)) + "\n";
  return s;
}

// What the printer received, as events: "p3@1" (page p3 set up in cell 1),
// "E@0" (an empty PostScript page), "|" (the sheet side is printed), "^"
// (the reload prompt: everything after it reached the printer after the
// key that answered it).
std::vector<std::string> PrinterEvents(const SimulatedDos& dos, int gridRows, int64_t promptAfter) {
  std::vector<std::string> writes = dos.DeviceWrites("PRN");
  std::vector<int64_t> times = dos.DeviceWriteTimes("PRN");
  std::string output;
  std::size_t promptOffset = std::string::npos;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (promptOffset == std::string::npos && times[i] > promptAfter) promptOffset = output.size();
    output += writes[i];
  }
  std::vector<std::string> events;
  int cell = -1;
  bool endAfterNextPage = false;
  for (std::size_t offset = 0; offset < output.size();) {
    std::size_t nl = output.find('\n', offset);
    if (nl == std::string::npos) nl = output.size();
    std::string line = output.substr(offset, nl - offset);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (promptOffset != std::string::npos && offset >= promptOffset) {
      events.push_back("^");
      promptOffset = std::string::npos;
    }
    offset = nl + 1;
    std::string page;
    if (line.size() > 9 && line.rfind(" translate") == line.size() - 10 &&
        line.find(" scale ") != std::string::npos) {
      // "x y translate sx sy scale column*W row*H translate"
      std::istringstream in(line);
      std::string t[9];
      for (std::string& s : t) in >> s;
      bool right = std::stod(t[6]) > 0.5, top = std::stod(t[7]) > 0.5;
      cell = (right ? gridRows : 0) + (top ? 0 : gridRows - 1);
    } else if (line == "showpage %VELM - empty page") {
      page = "E";
    } else if (line.size() > 5 && line[0] == '(' &&
               (line.ends_with(") pop") || line.ends_with(") show")) &&
               (line[1] == 'p' || line[1] == 't')) {
      page = line.substr(1, line.find(')') - 1);
    } else if (line == "VELM$showpage") {
      events.push_back("|");
    } else if (line == "/showpage {VELM$showpage} def") {
      endAfterNextPage = true;  // the page copied next prints the side
    }
    if (!page.empty()) {
      events.push_back(page + "@" + std::to_string(cell));
      if (endAfterNextPage) events.push_back("|");
      endAfterNextPage = false;
    }
  }
  if (promptOffset != std::string::npos) events.push_back("^");
  return events;
}

std::string Joined(const std::vector<std::string>& events) {
  std::string s;
  for (const std::string& e : events) s += (s.empty() ? "" : " ") + e;
  return s;
}

// The sides in the notation of the page-order table: "F[8, 1]" for a
// booklet front (its first page on the left), "B[7, 2]" for a back (first
// page mirrored to the right), "[1, 2, 3, 4]" for an n-up side; pages by
// number, E for an empty PostScript page; "^" for the reload prompt.
std::string Sides(const std::vector<std::string>& events, bool booklet) {
  std::string s, side;
  int firstCell = -1;
  for (const std::string& e : events) {
    if (e == "^") {
      s += (s.empty() ? "" : " ") + std::string("^");
    } else if (e == "|") {
      std::string face = booklet ? (firstCell == 0 ? "F" : "B") : "";
      s += (s.empty() ? "" : " ") + face + "[" + side + "]";
      side.clear();
      firstCell = -1;
    } else {
      std::size_t at = e.find('@');
      std::string name = e[0] == 'E' ? "E" : e.substr(1, at - 1);
      if (firstCell < 0) firstCell = std::stoi(e.substr(at + 1));
      side += (side.empty() ? "" : ", ") + name;
    }
  }
  return s;
}

struct PrinterRun {
  SimulatedDos dos;
  test::SimRunResult result;
  int64_t promptAfter = 0;

  // Runs with output to the printer; a key answers the reload prompt a
  // second later.
  PrinterRun(const std::string& switches,
             const std::vector<std::pair<const char*, std::string>>& files) {
    std::string tail = switches;
    for (const auto& [name, content] : files) {
      dos.AddFile(std::string("C:\\") + name, content);
      tail += std::string(" ") + name;
    }
    promptAfter = dos.NowMs();
    dos.QueueKeyAt(promptAfter + 1000, ' ');
    result = RunOnSim(dos, tail);
  }
  std::vector<std::string> Events(int gridRows) const {
    return PrinterEvents(dos, gridRows, promptAfter);
  }
};

TEST(SheetSequencer, PageOrdersOfBookletsAndTwoPassFeeds) {
  struct Case {
    const char* switches;
    bool text;
    int pages;
    const char* sides;
    const char* prompt;  // expected on the console, or ""
  } cases[] = {
      {"/Booklet", false, 8, "F[8, 1] B[7, 2] F[6, 3] B[5, 4]", ""},
      {"/Booklet /Feed:2PASS", false, 8, "B[5, 4] B[7, 2] ^ F[8, 1] F[6, 3]",
       "Reload 2 sheets and hit a key  "},
      {"/Booklet /Feed:2PFLAT", false, 8, "F[8, 1] F[6, 3] ^ B[7, 2] B[5, 4]",
       "Reload 2 sheets and hit a key  "},
      {"/Booklet /Feed:FRONTS", false, 8, "F[8, 1] F[6, 3]", ""},
      {"/Booklet /Feed:BACKS", false, 8, "B[7, 2] B[5, 4]", ""},
      {"/Booklet /Feed:RBACKS", false, 8, "B[5, 4] B[7, 2]", ""},
      {"/Booklet /Feed:2PASS", false, 12, "B[7, 6] B[9, 4] B[11, 2] ^ F[12, 1] F[10, 3] F[8, 5]",
       "Reload 3 sheets and hit a key  "},
      // Padded with an empty page, which still gets its cell.
      {"/Booklet", false, 7, "F[E, 1] B[7, 2] F[6, 3] B[5, 4]", ""},
      {"/Booklet /Feed:2PASS", true, 8, "B[5, 4] B[7, 2] ^ F[8, 1] F[6, 3]",
       "Reload 2 sheets and hit a key  "},
      {"/N:4 /Feed:2PASS", false, 10, "[E, E, E, E] [5, 6, 7, 8] ^ [1, 2, 3, 4] [9, 10, E, E]",
       "Reload 2 sheets and hit a key  "},
      // Empty text pages leave their cells blank, but the side is printed.
      {"/N:4 /Feed:2PASS", true, 10, "[] [5, 6, 7, 8] ^ [1, 2, 3, 4] [9, 10]",
       "Reload 2 sheets and hit a key  "},
      {"/N:4 /Feed:2PFLAT", false, 16,
       "[1, 2, 3, 4] [9, 10, 11, 12] ^ [5, 6, 7, 8] [13, 14, 15, 16]",
       "Reload 2 sheets and hit a key  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.switches << (c.text ? " text " : " PostScript ") << c.pages);
    bool booklet = std::string(c.switches).starts_with("/Booklet");
    PrinterRun run(c.switches, {{c.text ? "IN.TXT" : "IN.PS",
                                 c.text ? TextDocument(c.pages) : PsDocument(c.pages)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.console;
    std::vector<std::string> events = run.Events(booklet ? 1 : 2);
    EXPECT_EQ(Sides(events, booklet), c.sides) << Joined(events);
    if (*c.prompt) {
      EXPECT_NE(run.result.console.find(c.prompt), std::string::npos) << run.result.console;
    } else {
      EXPECT_EQ(run.result.console.find("Reload"), std::string::npos) << run.result.console;
    }
  }
}

// The last cell of a PostScript sheet: the page's own showpage prints it.
TEST(SheetSequencer, PostScriptSheetEnds) {
  const std::string feed = "statusdict /manualfeed false put /#copies 1 def";
  {
    PrinterRun run("/N:4", {{"IN.PS", PsDocument(4)}});
    std::vector<std::string> lines = OutputLines(run.result.output);
    auto page4 = std::find(lines.begin(), lines.end(), "%%Page: 4 4");
    ASSERT_NE(page4, lines.end());
    // The sheet end follows the cell's set-up, which leaves no current
    // point; the page is copied as an embedded document.
    EXPECT_EQ(*(page4 - 4), "VELM$startpage");
    EXPECT_EQ(*(page4 - 3), feed);
    EXPECT_EQ(*(page4 - 2), "/showpage {VELM$showpage} def");
    EXPECT_EQ(*(page4 - 1), "%%BeginDocument: IN.PS");
    EXPECT_EQ(std::find(page4, lines.end(), "VELM$showpage"), lines.end())
        << "no closing sheet end after a full sheet";
    EXPECT_EQ(Joined(run.Events(2)), "p1@0 p2@1 p3@2 p4@3 |");
  }
  {
    PrinterRun run("/N:4", {{"IN.PS", PsDocument(3)}});
    std::vector<std::string> lines = OutputLines(run.result.output);
    auto page3 = std::find(lines.begin(), lines.end(), "%%Page: 3 3");
    ASSERT_NE(page3, lines.end());
    ASSERT_LT(page3 + 7, lines.end());
    EXPECT_EQ(std::vector<std::string>(page3 + 1, page3 + 8),
              (std::vector<std::string>{"(p3) pop", "showpage", "%%EndDocument", feed,
                                        "VELM$showpage", "%%BeginDocument: IN.PS", "%%Trailer"}));
  }
}

// An empty page gets the whole set-up of its cell, then its own line.
TEST(SheetSequencer, EmptyPageIsSetUpLikeAnyOther) {
  PrinterRun run("/Booklet", {{"IN.PS", PsDocument(7)}});
  std::vector<std::string> lines = OutputLines(run.result.output);
  auto empty = std::find(lines.begin(), lines.end(), "showpage %VELM - empty page");
  ASSERT_NE(empty, lines.end());
  EXPECT_EQ(*(empty - 1), "VELM$startpage");
  auto page = std::find(lines.begin(), empty, "%%Page: VELM-1 1");
  ASSERT_NE(page, empty) << "the empty page opens the first sheet";
  EXPECT_NE(std::find(page, empty, "1 setlinewidth stroke grestore"), empty) << "its border";
  EXPECT_NE(std::find(page, empty, "VELM$pagestate"), empty);
}

// /PFill: files share sheets; the text pages fill cells 1 and 2, the
// PostScript pages cell 3, then cells 0 and 1 of sheet 2; the run's end
// closes sheet 2.
TEST(SheetSequencer, PageFillSharesSheetsBetweenTextAndPostScript) {
  PrinterRun run("/PFill:1 /N:4", {{"A.TXT", TextDocument(2)}, {"B.PS", PsDocument(3)}});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.console;
  EXPECT_EQ(Joined(run.Events(2)), "t1@1 t2@2 p1@3 | p2@0 p3@1 |");
}

// A text file that fills the last cell leaves its sheet open; the
// PostScript file after it ends that sheet first and begins in cell 0.
TEST(SheetSequencer, FullTextSheetEndsBeforeAFollowingPostScriptFile) {
  PrinterRun run("/PFill:0 /N:4", {{"A.TXT", TextDocument(4)}, {"B.PS", PsDocument(1)}});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.console;
  EXPECT_EQ(Joined(run.Events(2)), "t1@0 t2@1 t3@2 t4@3 | p1@0 |");
}

// /PREscan only counts: the output holds the document frame and no page.
TEST(SheetSequencer, PrescanEmitsNoPage) {
  SimulatedDos dos;
  dos.AddFile("C:\\A.TXT", TextDocument(3));
  dos.AddFile("C:\\B.PS", PsDocument(3));
  auto r = RunOnSim(dos, "/PREscan A.TXT B.PS", "NUL");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_NE(r.output.find("%!PS-Adobe-2.0"), std::string::npos);
  EXPECT_NE(r.output.find("%%Trailer\r\nVELM$endjob\r\nVELM$save restore\r\n"), std::string::npos);
  for (const char* absent :
       {"%%Page:", "(t1) show", "(p1) pop", "\r\nVELM$keepuser\r\n", "%%EndComments\n"})
    EXPECT_EQ(r.output.find(absent), std::string::npos) << absent;
  EXPECT_NE(r.console.find("Prescan complete: 3 VPages"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace velm
