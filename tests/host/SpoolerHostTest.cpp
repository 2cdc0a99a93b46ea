// The velm binary printing through a real CUPS scheduler (a private one,
// with paused queues that keep every job), into pipes, and failing in
// ways a user meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/HostChildProcess.h"
#include "support/HostRun.h"
#include "support/PrivateCups.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

constexpr int kDpi = 12;

std::string Lines(int n, const std::string& word = "line") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += word + " " + std::to_string(i) + "\n";
  return s;
}

bool SamePixels(const Raster& a, const Raster& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

class SpoolerHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty() || !HaveProgram("gs")) GTEST_SKIP() << "needs velm and gs";
    if (!PrivateCups::Installed()) GTEST_SKIP() << "needs cupsd and lp (cups, cups-client)";
    if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "/dev/lp0 exists: PRN is the port here";
    cups_ = std::make_unique<PrivateCups>();
    ASSERT_TRUE(cups_->running()) << cups_->problem();
  }

  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    std::vector<std::string> env = cups_->Environment();
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  HostRunResult Velm(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return RunVelmBinary(args, dir_.path(), "", Env(std::move(env)));
  }
  // Writes a job's document where Ghostscript can read it.
  std::string Saved(const PrivateCups::Job& job) {
    std::string name =
        "job" + std::to_string(job.id) + (job.document.starts_with("%PDF-") ? ".pdf" : ".ps");
    dir_.Write(name, job.document);
    return dir_.File(name);
  }

  TempDir dir_;
  std::unique_ptr<PrivateCups> cups_;
};

TEST_F(SpoolerHost, PrnIsTheDefaultDestinationOfTheSpooler) {
  dir_.Write("report.txt", Lines(200));
  // The tester's own printer choice takes no part in the run.
  setenv("LPDEST", "velm-other", 1);
  setenv("PRINTER", "velm-other", 1);
  HostRunResult r = Velm({"/N:2", "report.txt"});
  unsetenv("LPDEST");
  unsetenv("PRINTER");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("1 file processed."), std::string::npos) << r.err;
  std::vector<PrivateCups::Job> jobs = cups_->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].queue, "velm-default");
  // The run says where the document went, by the spooler's request id.
  EXPECT_NE(r.err.find("\nsent to the printer velm-default as job velm-default-" +
                       std::to_string(jobs[0].id) + " (2 sheet sides, "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(jobs[0].title, "report.txt");
  // A text job is a PDF, which the scheduler converts for the printer.
  EXPECT_TRUE(jobs[0].document.starts_with("%PDF-"));
  EXPECT_EQ(jobs[0].documentFormat, "application/pdf");
  GhostscriptResult g = RenderWithGhostscript(Saved(jobs[0]));
  EXPECT_TRUE(g.ok) << g.messages;
  EXPECT_EQ(g.pages, 2);
}

// Standard input's job is named by --title, as its headers are; without
// it, "standard input".
TEST_F(SpoolerHost, StandardInputsJobIsNamedByItsTitle) {
  const HostRunResult titled =
      RunVelmBinary({"--title=Minutes, 5 May", "-q"}, dir_.path(), Lines(10), Env());
  ASSERT_EQ(titled.exitCode, 0) << titled.err;
  const HostRunResult untitled = RunVelmBinary({"-q", "-"}, dir_.path(), Lines(10), Env());
  ASSERT_EQ(untitled.exitCode, 0) << untitled.err;
  const std::vector<PrivateCups::Job> jobs = cups_->Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].title, "Minutes, 5 May");
  EXPECT_EQ(jobs[1].title, "standard input");
}

TEST_F(SpoolerHost, DestinationChosenTheSpoolersWayOrByName) {
  dir_.Write("a.txt", Lines(10));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string queue;
  };
  const Case cases[] = {
      {{"a.txt"}, {"LPDEST=velm-other"}, "velm-other"},
      {{"a.txt"}, {"PRINTER=velm-other"}, "velm-other"},
      {{"/O:PRN:velm-other", "a.txt"}, {}, "velm-other"},
      {{"/O:prn:velm-default", "a.txt"}, {"LPDEST=velm-other"}, "velm-default"},
      {{"/O:LPT1", "a.txt"}, {}, "velm-default"},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    HostRunResult r = Velm(c.args, c.env);
    ASSERT_EQ(r.exitCode, 0) << c.args[0] << "\n" << r.err;
    std::vector<PrivateCups::Job> jobs = cups_->Jobs();
    ASSERT_EQ(jobs.size(), seen + 1) << c.args[0];
    EXPECT_EQ(jobs.back().queue, c.queue) << c.args[0];
    seen = jobs.size();
  }
}

// A PDF of `pages` pages ("Body01", ...), each showing one and the same
// stamp annotation (one object, one appearance, one font): a document split
// into print jobs must draw it in every job.
std::string StampedPdf(int pages) {
  auto stream = [](const std::string& dict, const std::string& data) {
    return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  };
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(6 + i) + " 0 R ";
  std::vector<std::string> o = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Annot /Subtype /Stamp /F 4 /Rect [72 400 472 480] /AP << /N 5 0 R >> >>",
      stream("/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /F1 3 0 R "
             ">> >>",
             "0 g 0 0 200 20 re f BT /F1 12 Tf 2 25 Td (Stamp charlie) Tj ET")};
  for (int i = 0; i < pages; ++i)
    o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 "
                "3 0 R >> >> /Contents " +
                std::to_string(6 + pages + i) + " 0 R /Annots [4 0 R] >>");
  for (int i = 1; i <= pages; ++i) {
    char body[64];
    std::snprintf(body, sizeof body, "BT /F1 40 Tf 72 700 Td (Body%02d) Tj ET", i);
    o.push_back(stream("", body));
  }
  std::string out = "%PDF-1.5\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < o.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + o[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(o.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    out += entry;
  }
  return out + "trailer << /Root 1 0 R /Size " + std::to_string(o.size() + 1) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// The words of side `a` that side `b` does not have near the same place
// (each word of `b` taken once).
std::vector<std::string> WordsNotMatched(const std::vector<PageWord>& a,
                                         const std::vector<PageWord>& b) {
  std::vector<bool> used(b.size(), false);
  std::vector<std::string> missing;
  for (const PageWord& w : a) {
    const double tolerance = std::max({3.0, (w.x1 - w.x0) / 4, (w.y1 - w.y0) / 4});
    std::size_t best = b.size();
    double nearest = tolerance;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (used[i] || b[i].text != w.text) continue;
      const double d = std::hypot(b[i].cx() - w.cx(), b[i].cy() - w.cy());
      if (d <= nearest) best = i, nearest = d;
    }
    if (best == b.size())
      missing.push_back(w.text + " at " + std::to_string(static_cast<int>(w.cx())) + "," +
                        std::to_string(static_cast<int>(w.cy())));
    else
      used[best] = true;
  }
  return missing;
}

// Two-pass duplex through the spooler, run as an operator would: velm
// waits at the reload prompt on its terminal, by which time the first pass
// is a job of its own; the key lets the second pass go out as another.
// Text and PDF inputs go as PDF jobs, each a complete document that qpdf,
// Ghostscript and poppler read, with the sides of the document written to
// a file and the words where the PostScript route puts them; PostScript
// inputs go as PostScript jobs.
TEST_F(SpoolerHost, EachPassOfADuplexJobIsAJobOfItsOwn) {
  for (const char* p : {"qpdf", "pdftotext", "pdftoppm"})
    if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p;
  struct Case {
    std::string what;
    std::vector<std::string> switches;
    std::string input;
    bool pdf;  // the jobs' format
    int firstJobSheets;
    int secondJobSheets;
  };
  std::vector<Case> cases = {
      {"text 4 up", {"/N:4", "/Feed:2PASS"}, "text.txt", true, 2, 2},
      {"text booklet", {"/Booklet", "/Feed:2PASS"}, "text.txt", true, 4, 4},
      {"text 2 up, fronts first", {"/N:2", "/Feed:2PFLAT"}, "text.txt", true, 4, 4},
      {"PDF 2 up", {"/N:2", "/Feed:2PASS"}, "text.pdf", true, 4, 4},
      {"PDF booklet", {"/Booklet", "/Feed:2PASS"}, "text.pdf", true, 4, 4},
      {"PDF with one stamp on every page", {"/N:1", "/Feed:2PASS"}, "stamped.pdf", true, 2, 2},
  };
  dir_.Write("text.txt", Lines(1000));  // 16 pages
  ASSERT_EQ(Velm({"/N:1", "/O:text.pdf", "text.txt"}).exitCode, 0);
  dir_.Write("stamped.pdf", StampedPdf(4));
  if (MakeGroffDocument(dir_, "groff.ps", 60)) {
    cases.push_back({"groff booklet", {"/Booklet", "/Feed:2PASS"}, "groff.ps", false, 0, 0});
    cases.push_back(
        {"groff 2 up, fronts first", {"/N:2", "/Feed:2PFLAT"}, "groff.ps", false, 0, 0});
  }
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string single = c.pdf ? "single.pdf" : "single.ps";
    auto written = [&](const std::string& output) {
      std::vector<std::string> args = c.switches;
      args.push_back("/O:" + output);
      args.push_back(c.input);
      return Velm(args).exitCode == 0;
    };
    ASSERT_TRUE(written(single));
    RasterResult whole = RasterizeWithGhostscript(dir_.File(single), kDpi);
    ASSERT_TRUE(whole.ok) << whole.messages;
    // The PostScript route's sides, as Ghostscript's PDF writer gives them.
    std::vector<std::vector<PageWord>> routeSides;
    if (c.pdf) {
      ASSERT_TRUE(written("route.ps"));
      const HostRunResult ps =
          RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                      "-dAutoRotatePages=/None", "-sOutputFile=route.pdf", "route.ps"},
                     dir_.path());
      ASSERT_EQ(ps.exitCode, 0) << ps.out << ps.err;
      routeSides = WordsOfPages(dir_.File("route.pdf"));
    }

    std::vector<std::string> argv{VelmBinary()};
    argv.insert(argv.end(), c.switches.begin(), c.switches.end());
    argv.push_back(c.input);
    TerminalRun run(argv, dir_.path(), Env());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitForConsole(", Esc cancels  ")) << run.console();
    // At the prompt the first pass has been handed over, and nothing more.
    std::vector<PrivateCups::Job> jobs = cups_->Jobs();
    ASSERT_EQ(jobs.size(), before + 1) << run.console();
    run.Type(" ");
    ASSERT_EQ(run.Wait(), 0) << run.console();
    jobs = cups_->Jobs();
    ASSERT_EQ(jobs.size(), before + 2) << run.console();
    EXPECT_NE(run.console().find("1 file processed."), std::string::npos) << run.console();

    // Each job runs alone; together they are the sheets of the single
    // document, in its order.
    std::vector<Raster> sheets;
    std::vector<std::vector<PageWord>> jobSides;
    for (std::size_t j = before; j < jobs.size(); ++j) {
      SCOPED_TRACE("job " + std::to_string(j - before + 1));
      EXPECT_EQ(jobs[j].title, c.input);
      EXPECT_EQ(jobs[j].documentFormat, c.pdf ? "application/pdf" : "application/postscript");
      EXPECT_TRUE(jobs[j].document.starts_with(c.pdf ? "%PDF-" : "%!PS-Adobe-"));
      EXPECT_EQ(jobs[j].document.find("\r\n\r\n"), std::string::npos) << "no keep-busy lines";
      const std::string saved = Saved(jobs[j]);
      RasterResult part = RasterizeWithGhostscript(saved, kDpi);
      EXPECT_TRUE(part.ok) << part.messages;
      EXPECT_FALSE(part.pages.empty());
      if (c.firstJobSheets > 0) {
        EXPECT_EQ(static_cast<int>(part.pages.size()),
                  j == before ? c.firstJobSheets : c.secondJobSheets);
      }
      sheets.insert(sheets.end(), part.pages.begin(), part.pages.end());
      if (!c.pdf) continue;
      const HostRunResult check = RunProgram({"qpdf", "--check", saved}, dir_.path());
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      const HostRunResult drawn =
          RunProgram({"pdftoppm", "-r", "10", "-gray", saved, "drawn"}, dir_.path());
      EXPECT_EQ(drawn.exitCode, 0) << drawn.err;
      EXPECT_EQ(drawn.err.substr(0, 300), "");
      // The sides as they are printed: the turn for viewing taken off.
      const HostRunResult upright =
          RunProgram({"qpdf", saved, "--rotate=0", "upright.pdf"}, dir_.path());
      EXPECT_TRUE(upright.exitCode == 0 || upright.exitCode == 3) << upright.err;
      for (auto& side : WordsOfPages(dir_.File("upright.pdf"))) jobSides.push_back(side);
    }
    ASSERT_EQ(sheets.size(), whole.pages.size());
    for (std::size_t s = 0; s < sheets.size(); ++s)
      EXPECT_TRUE(SamePixels(sheets[s], whole.pages[s])) << "sheet " << s + 1;
    if (c.pdf) {
      ASSERT_EQ(jobSides.size(), routeSides.size());
      for (std::size_t s = 0; s < jobSides.size(); ++s) {
        SCOPED_TRACE("side " + std::to_string(s + 1) + " of the jobs");
        EXPECT_GT(jobSides[s].size(), 0u);
        std::string missing;
        for (const std::string& w : WordsNotMatched(jobSides[s], routeSides[s]))
          missing += " [" + w + "]";
        EXPECT_EQ(missing, "") << "words the PostScript route does not have there";
        missing.clear();
        for (const std::string& w : WordsNotMatched(routeSides[s], jobSides[s]))
          missing += " [" + w + "]";
        EXPECT_EQ(missing, "") << "words of the PostScript route the jobs do not have there";
        if (c.input == "stamped.pdf") {
          EXPECT_TRUE(std::any_of(jobSides[s].begin(), jobSides[s].end(),
                                  [](const PageWord& w) { return w.text == "charlie"; }));
        }
      }
    }
    before = jobs.size();
  }
}

TEST_F(SpoolerHost, ManualFeedGoesThroughAsWritten) {
  dir_.Write("a.txt", Lines(200));
  HostRunResult r = Velm({"/Feed:BOTH", "/N:2", "a.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<PrivateCups::Job> jobs = cups_->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].document.find("statusdict /manualfeed true put"), std::string::npos);
  EXPECT_NE(jobs[0].document.find("statusdict /manualfeed false put"), std::string::npos);
  EXPECT_TRUE(RenderWithGhostscript(Saved(jobs[0])).ok);
}

TEST_F(SpoolerHost, RefusedJobIsAFailedRunWithTheSpoolersWords) {
  dir_.Write("a.txt", Lines(10));
  HostRunResult r = Velm({"/O:PRN:velm-no-such-queue", "a.txt"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not print on PRN:velm-no-such-queue: lp: "), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("1 file processed."), std::string::npos) << r.err;
  EXPECT_TRUE(cups_->Jobs().empty());
}

// Failures that need no scheduler.
class OutputFailureHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "needs velm";
  }

  TempDir dir_;
};

TEST_F(OutputFailureHost, OutputThatCannotBeCreatedNamesItAndTheReason) {
  dir_.Write("a.txt", Lines(10));
  dir_.Write("plain", "x");
  struct Case {
    std::string output;
    std::string message;
  };
  const Case cases[] = {
      {"/O:missing/out.ps",
       "velm: Could not open output missing/out.ps: No such file or directory."},
      {"/O:plain/out.ps", "velm: Could not open output plain/out.ps: Not a directory."},
  };
  for (const Case& c : cases) {
    HostRunResult r = RunVelmBinary({c.output, "a.txt"}, dir_.path());
    EXPECT_EQ(r.exitCode, 1) << c.output;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Runtime error"), std::string::npos) << r.err;
  }
}

// Neither a port nor a spooler: the run ends before it reads anything. The
// input is a FIFO nobody writes: reading it would wait for ever.
TEST_F(OutputFailureHost, NoPrinterAtAllIsSaidBeforeAnythingIsRead) {
  if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "/dev/lp0 exists";
  ASSERT_EQ(mkfifo(dir_.File("never").c_str(), 0600), 0);
  for (const char* output : {"PRN", "PRN:office"}) {
    HostRunResult r = RunVelmBinary({std::string("/O:") + output, "never"}, dir_.path(), "",
                                    {"PATH=" + dir_.path()});
    EXPECT_EQ(r.exitCode, 1) << output;
    EXPECT_NE(r.err.find(std::string("velm: Could not open output ") + output +
                         ": there is no printer port /dev/lp0 and no print spooler (lp or lpr); "
                         "write to a file with /O:name or to standard output with /O:CON."),
              std::string::npos)
        << r.err;
  }
}

// `velm /O:CON big.txt | head`: the reader has what it wanted; velm ends
// with exit 1 and says nothing about it.
TEST_F(OutputFailureHost, ClosedPipeEndsQuietly) {
  dir_.Write("big.txt", Lines(100000));
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  host::ChildProcess velm;
  host::ChildProcess::Options options;
  options.stdinFd = host::ChildProcess::kNull;
  options.stdoutFd = ends[1];
  ASSERT_EQ(velm.Start({VelmBinary(), "/O:CON", dir_.File("big.txt")}, options), 0);
  close(ends[1]);
  char head[1000];
  ASSERT_GT(read(ends[0], head, sizeof head), 0);
  close(ends[0]);
  host::ChildExit exit = velm.Finish();
  EXPECT_TRUE(exit.exited) << exit.Description();
  EXPECT_EQ(exit.code, 1);
  const std::string console = velm.Diagnostics();
  EXPECT_EQ(console.find("velm: "), std::string::npos) << console;
  EXPECT_EQ(console.find("processed."), std::string::npos) << console;
}

// Into a pipe a duplex job runs straight through: no prompt, no keep-busy
// lines, as for a file.
TEST_F(OutputFailureHost, PipeIsNoPrinter) {
  dir_.Write("a.txt", Lines(400));
  HostRunResult r = RunVelmBinary({"/Feed:2PASS", "/N:4", "/O:CON", "a.txt"}, dir_.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("Reload"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(r.out.starts_with("%!PS-Adobe-2.0\r\n"));
}

// What a new user types first must never print the wrong thing on the
// default printer.
TEST_F(SpoolerHost, UnknownOptionsPrintNothing) {
  dir_.Write("a.txt", Lines(10));
  dir_.Write("x.ps", "%!PS-Adobe-3.0\n%%Page: 1 1\nshowpage\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-5", "a.txt"}, "velm: unknown option '-5'\n"},
      {{"-2x", "a.txt"}, "velm: unknown option '-2x'\n"},
      {{"--bogus", "a.txt"}, "velm: unknown option '--bogus'\n"},
      {{"-k", "4", "a.txt"}, "velm: unknown option '-k'\n"},
      {{"a.txt", "-P"}, "velm: option '-P' needs a value (-P QUEUE)\n"},
      {{"a.txt", "-n"}, "velm: option '-n' needs a value (-n N)\n"},
      {{"/O:", "x.ps", "a.txt"}, "velm: switch '/O:' needs a value (no blank after ':')\n"},
      {{"a.txt", "-o"}, "velm: option '-o' needs a file name\n"},
  };
  for (const Case& c : cases) {
    HostRunResult r = Velm(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    // Nothing but the refusal and the hint: no banner, nothing read.
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_NE(r.err.find("/O:FILE or -o FILE writes to FILE"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // -o is the output: a file, not the printer.
  HostRunResult r = Velm({"-o", "out.ps", "a.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("PostScript written to out.ps (1 sheet side, "), std::string::npos) << r.err;
  EXPECT_TRUE(cups_->Jobs().empty());
  GhostscriptResult g = RenderWithGhostscript(dir_.File("out.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
}

}  // namespace
}  // namespace velm::test
