// A print spooler behind PRN: the document is split into print jobs at
// every reload prompt, each job a complete document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::OutputLines;
using test::RunOnSim;

// PostScript pages say "(pK) pop", text pages "(tK) show". The prologue
// opens a dictionary that the trailer closes, as generators do.
std::string PsDocument(int pages) {
  std::string s = "%!PS-Adobe-3.0\n%%EndComments\n/Gen 4 dict def Gen begin\n%%EndProlog\n";
  for (int k = 1; k <= pages; ++k) {
    std::string n = std::to_string(k);
    s += "%%Page: " + n + " " + n + "\n(p" + n + ") pop\nshowpage\n";
  }
  return s + "%%Trailer\nend % Gen\n%%EOF\n";
}

std::string TextDocument(int pages) {
  std::string s;
  for (int k = 1; k <= pages; ++k) {
    if (k > 1) s += '\f';
    s += 't';
    s += std::to_string(k);
    s += '\n';
  }
  return s;
}

// What a document prints, sheet by sheet: its pages ("p3", "t3", "E" for
// an empty page) and "|" where a side is printed.
std::string Printed(const std::string& document) {
  std::string s;
  bool endAfterNextPage = false;
  for (const std::string& line : OutputLines(document)) {
    std::string page;
    if (line == "showpage %VELM - empty page") {
      page = "E";
    } else if (line.size() > 5 && line[0] == '(' && (line[1] == 'p' || line[1] == 't') &&
               (line.ends_with(") pop") || line.ends_with(") show"))) {
      page = line.substr(1, line.find(')') - 1);
    } else if (line == "VELM$showpage") {
      s += " |";
    } else if (line == "/showpage {VELM$showpage} def") {
      endAfterNextPage = true;
    }
    if (!page.empty()) {
      s += " " + page;
      if (endAfterNextPage) s += " |";
      endAfterNextPage = false;
    }
  }
  return s;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A document that runs alone: header first, trailer last, its own sheets
// counted from 1.
void ExpectCompleteDocument(const std::string& job, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(job.starts_with("\x04\r\n%!PS-Adobe-2.0\r\n")) << job.substr(0, 40);
  const int sheets = Count(job, "%%Page: VELM-");
  ASSERT_GT(sheets, 0);
  EXPECT_TRUE(job.ends_with("%%Trailer\r\nVELM$endjob\r\nVELM$save restore\r\n%%Pages: " +
                            std::to_string(sheets) + "\r\n\x04"))
      << job.substr(job.size() > 80 ? job.size() - 80 : 0);
  for (int k = 1; k <= sheets; ++k) {
    std::string ordinal = " " + std::to_string(k) + "\r\n";
    std::size_t at = job.find("%%Page: VELM-");
    for (int i = 1; i < k; ++i) at = job.find("%%Page: VELM-", at + 1);
    EXPECT_EQ(job.substr(job.find(' ', at + 8), ordinal.size()), ordinal) << "sheet " << k;
  }
  EXPECT_EQ(job.find("\r\n\r\n"), std::string::npos) << "no keep-busy line ends";
}

struct SpoolerRun {
  SimulatedDos dos;
  test::SimRunResult result;
  std::vector<SimulatedDos::PrintJob> jobs;

  // Output to PRN with a spooler behind it; a key answers each reload
  // prompt a second later.
  SpoolerRun(const std::string& switches,
             const std::vector<std::pair<std::string, std::string>>& files, bool spooler = true) {
    if (spooler) dos.PutSpoolerBehind("PRN");
    dos.AddFile("C:\\HEAD.PS", "/HeadDefined true def\n");
    std::string tail = switches;
    for (const auto& [name, content] : files) {
      dos.AddFile("C:\\" + name, content);
      tail += " " + name;
    }
    for (int i = 1; i <= 4; ++i) dos.QueueKeyAt(i * 1000, ' ');
    result = RunOnSim(dos, tail);
    jobs = dos.PrintJobs("PRN");
  }
};

TEST(PrintJobs, EveryReloadPromptEndsOneJobAndBeginsTheNext) {
  struct Case {
    std::string switches;
    bool text;
    int pages;
    std::string printed;  // job by job, as Printed() shows them
  };
  const Case cases[] = {
      {"/Booklet /Feed:2PASS", false, 8, " p5 p4 | p7 p2 | ^ p8 p1 | p6 p3 |"},
      {"/Booklet /Feed:2PASS", true, 8, " t5 t4 | t7 t2 | ^ t8 t1 | t6 t3 |"},
      {"/Booklet /Feed:2PFLAT", false, 8, " p8 p1 | p6 p3 | ^ p7 p2 | p5 p4 |"},
      {"/N:4 /Feed:2PASS", false, 10, " E E E E | p5 p6 p7 p8 | ^ p1 p2 p3 p4 | p9 p10 E E |"},
      {"/N:4 /Feed:2PASS", true, 10, " | t5 t6 t7 t8 | ^ t1 t2 t3 t4 | t9 t10 |"},
      {"/N:2 /Feed:2PASS /PRologue:C:\\HEAD.PS", true, 4, " t3 t4 | ^ t1 t2 |"},
      {"/N:2 /Feed:2PASS /PRologue:C:\\HEAD.PS", false, 4, " p3 p4 | ^ p1 p2 |"},
  };
  for (const Case& c : cases) {
    const std::string input = c.text ? "IN.TXT" : "IN.PS";
    SCOPED_TRACE(c.switches + " " + input);
    std::vector<std::pair<std::string, std::string>> files{
        {input, c.text ? TextDocument(c.pages) : PsDocument(c.pages)}};
    // The same job on a printer port: one document.
    SpoolerRun port(c.switches, files, false);
    ASSERT_EQ(port.result.exitCode, 0) << port.result.console;

    SpoolerRun run(c.switches, files);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.console;
    ASSERT_EQ(run.jobs.size(), 2u);
    std::string printed;
    for (const auto& job : run.jobs) {
      EXPECT_TRUE(job.ended);
      EXPECT_EQ(job.title, input);
      ExpectCompleteDocument(job.content, c.switches + " job " + std::to_string(printed.size()));
      printed += (printed.empty() ? "" : " ^") + Printed(job.content);
    }
    EXPECT_EQ(printed, c.printed);
    // Together the jobs print the sheets of the single document.
    std::string single = Printed(port.result.output);
    EXPECT_EQ(Printed(run.jobs[0].content) + Printed(run.jobs[1].content), single);

    // The prompt stands between the hand-over of the first job and the
    // beginning of the second, and the operator was waited for.
    const std::string& t = run.dos.Transcript();
    std::size_t prompt = t.find("Reload ");
    ASSERT_NE(prompt, std::string::npos) << t;
    EXPECT_LE(run.jobs[0].transcriptAtEnd, prompt);
    EXPECT_GT(run.jobs[1].transcriptAtBegin, prompt);
    EXPECT_EQ(run.dos.NowMs(), 1000);
    EXPECT_NE(t.find('\a', prompt), std::string::npos) << "the bell";

    for (const auto& job : run.jobs) {
      const std::string& d = job.content;
      if (c.switches.find("/PRologue") != std::string::npos) {
        EXPECT_EQ(Count(d, "%VELM: copying prologue file: C:\\HEAD.PS"), 1);
        EXPECT_EQ(Count(d, "/HeadDefined true def"), 1);
      }
      if (c.text) {
        // Still text after the /PRologue copy of the second job.
        EXPECT_EQ(Count(d, "/showpage {VELM$showpage} def"), 0);
      } else {
        // Each job has the input's prologue and trailer once.
        EXPECT_EQ(Count(d, "/Gen 4 dict def Gen begin"), 1);
        EXPECT_EQ(Count(d, "\nVELM$begindoc\r\n"), 1);
        EXPECT_EQ(Count(d, "\nVELM$keepuser\r\n"), 1);
        EXPECT_EQ(Count(d, "end % Gen"), 1);
        EXPECT_EQ(Count(d, "\nVELM$enddoc\r\n"), 1);
        EXPECT_LT(d.find("end % Gen"), d.rfind("VELM$save restore"));
      }
    }
  }
}

TEST(PrintJobs, OnePassIsOneJobAndEachFileOfATwoPassRunHasItsPrompt) {
  {
    SpoolerRun run("/Feed:MANUAL /N:2", {{"IN.TXT", TextDocument(5)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.console;
    ASSERT_EQ(run.jobs.size(), 1u);
    ExpectCompleteDocument(run.jobs[0].content, "manual feed");
    EXPECT_EQ(Count(run.jobs[0].content, "statusdict /manualfeed true put"), 3);
    EXPECT_EQ(run.result.console.find("Reload"), std::string::npos);
  }
  {
    SpoolerRun run("/Booklet /Feed:FRONTS", {{"IN.PS", PsDocument(8)}});
    ASSERT_EQ(run.jobs.size(), 1u);
    EXPECT_EQ(Printed(run.jobs[0].content), " p8 p1 | p6 p3 |");
  }
  {
    // Backs of A, prompt, fronts of A and backs of B, prompt, fronts of B.
    SpoolerRun run("/N:2 /Feed:2PASS", {{"A.TXT", TextDocument(4)}, {"B.PS", PsDocument(4)}});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.console;
    ASSERT_EQ(run.jobs.size(), 3u);
    EXPECT_EQ(Printed(run.jobs[0].content), " t3 t4 |");
    EXPECT_EQ(Printed(run.jobs[1].content), " t1 t2 | p3 p4 |");
    EXPECT_EQ(Printed(run.jobs[2].content), " p1 p2 |");
    EXPECT_EQ(run.jobs[0].title, "A.TXT");
    EXPECT_EQ(run.jobs[1].title, "A.TXT");
    EXPECT_EQ(run.jobs[2].title, "B.PS");
    for (const auto& job : run.jobs) ExpectCompleteDocument(job.content, job.title);
    EXPECT_EQ(run.dos.NowMs(), 2000);
    EXPECT_NE(run.result.console.find("2 files processed."), std::string::npos);
  }
}

// A printer port gets every line as its own write; the spooler, like a
// file, gets the document in blocks.
TEST(PrintJobs, PortGetsEveryLineAtOnceSpoolerGetsBlocks) {
  std::vector<std::pair<std::string, std::string>> files{{"IN.TXT", TextDocument(40)}};
  SpoolerRun port("/N:4", files, false);
  SpoolerRun spooler("/N:4", files);
  ASSERT_EQ(port.result.output, spooler.result.output);
  // Every line of text goes out as soon as it is composed (a page's
  // set-up goes out a few lines at a time).
  std::size_t textLines = 0;
  for (const std::string& line : OutputLines(port.result.output))
    if (line.ends_with(") show")) ++textLines;
  EXPECT_GT(port.dos.DeviceWrites("PRN").size(), textLines);
  EXPECT_LE(spooler.dos.DeviceWrites("PRN").size(), 2u);
}

}  // namespace
}  // namespace velm

namespace velm {
namespace {

// DOS has no converter: a .PDF name is a file like any other, and gets the
// PostScript document.
TEST(OutputNames, PdfNameOnTheDosMachineIsAPlainFile) {
  SimulatedDos dos;
  dos.AddFile("C:\\IN.TXT", "some text\n");
  auto r = test::RunOnSim(dos, "/O:C:\\OUT.PDF IN.TXT", "C:\\OUT.PDF");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_TRUE(r.output.starts_with("\x04\r\n%!PS-Adobe-2.0\r\n"));
  EXPECT_TRUE(r.output.ends_with("\x04"));
}

}  // namespace
}  // namespace velm
