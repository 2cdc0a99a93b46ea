// The velm printer: a CUPS queue added by velm --add-printer whose jobs go
// through velm's backend and on to another queue, laid out as asked. A
// private scheduler prints them: its velm printers run velm's backend, its
// target queue is paused and keeps what arrives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/HostRun.h"
#include "support/PrivateCups.h"

namespace velm::test {
namespace {

// Eight pages "Page 1" ... "Page 8", as PostScript.
constexpr const char* kEightPages =
    "%!PS-Adobe-3.0\n"
    "/Helvetica findfont 40 scalefont setfont\n"
    "1 1 8 { 100 400 moveto (Page ) show 3 string cvs show showpage } for\n";

std::string Lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "note line " + std::to_string(i) + "\n";
  return s;
}

class VelmPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty() || !HaveProgram("gs") || !HaveProgram("pdftotext"))
      GTEST_SKIP() << "needs velm, gs and pdftotext";
    if (!PrivateCups::Installed()) GTEST_SKIP() << "needs cupsd and lp (cups, cups-client)";
    if (!HaveProgram("lpadmin") && access("/usr/sbin/lpadmin", X_OK) != 0)
      GTEST_SKIP() << "needs lpadmin (cups-client)";
    if (PrivateCups::VelmBackend().empty()) GTEST_SKIP() << "velm-backend is not built";
    cups_ = std::make_unique<PrivateCups>(true);
    ASSERT_TRUE(cups_->running()) << cups_->problem();
  }

  std::vector<std::string> Env() const {
    std::vector<std::string> env = cups_->Environment();
    env.insert(env.end(), kPlainEnvironment.begin(), kPlainEnvironment.end());
    env.push_back("PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    return env;
  }
  HostRunResult Velm(const std::vector<std::string>& args) {
    return RunVelmBinary(args, dir_.path(), "", Env());
  }
  HostRunResult Program(const std::vector<std::string>& argv) {
    return RunProgram(argv, dir_.path(), "", Env());
  }
  // Submits the file to the queue as `user`; the request id.
  std::string Print(const std::string& queue, const std::string& file,
                    const std::string& user = "alice", const std::string& title = "",
                    const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv{"lp", "-d", queue, "-U", user};
    if (!title.empty()) argv.insert(argv.end(), {"-t", title});
    argv.insert(argv.end(), more.begin(), more.end());
    argv.push_back(dir_.File(file));
    const HostRunResult run = Program(argv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }
  // The jobs that reached the queue, once the velm printer has sent them.
  std::vector<PrivateCups::Job> Arrived(const std::string& printer, const std::string& queue) {
    EXPECT_TRUE(cups_->Settled(printer)) << cups_->Log();
    std::vector<PrivateCups::Job> jobs;
    for (const PrivateCups::Job& job : cups_->Jobs())
      if (job.queue == queue) jobs.push_back(job);
    return jobs;
  }
  std::string Saved(const PrivateCups::Job& job, const std::string& extension) {
    const std::string name = "arrived" + std::to_string(job.id) + extension;
    dir_.Write(name, job.document);
    return dir_.File(name);
  }
  // The text of one page of a PDF, laid out as on the page.
  std::string PageText(const std::string& pdf, int page) {
    const HostRunResult run = Program(
        {"pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page), pdf, "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
  }
  std::string DeviceOf(const std::string& printer) {
    return Program({"lpstat", "-v", printer}).out;
  }
  void MakeEightPagePdf() {
    dir_.Write("eight.ps", kEightPages);
    ASSERT_TRUE(Generate(dir_, {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                                "-sOutputFile=" + dir_.File("eight.pdf"), dir_.File("eight.ps")}));
  }

  TempDir dir_;
  std::unique_ptr<PrivateCups> cups_;
};

TEST_F(VelmPrinter, BookletPrinterLaysOutPdfAndTextForTheTargetQueueAndGoes) {
  MakeEightPagePdf();
  dir_.Write("notes.txt", Lines(150));
  const HostRunResult added =
      Velm({"--add-printer", "velm-booklet", "--target", "velm-other", "/Booklet"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_NE(added.err.find("velm-booklet"), std::string::npos) << added.err;
  EXPECT_NE(DeviceOf("velm-booklet").find("velm:/velm-other?%2FBooklet"), std::string::npos)
      << DeviceOf("velm-booklet");

  Print("velm-booklet", "eight.pdf", "alice", "Eight pages");
  Print("velm-booklet", "notes.txt", "bob");
  const std::vector<PrivateCups::Job> jobs = Arrived("velm-booklet", "velm-other");
  ASSERT_EQ(jobs.size(), 2u) << cups_->Log();

  // The PDF: a booklet of two sheets, pages 8 and 1 on the first side,
  // submitted as the user who printed, under the document's title.
  const PrivateCups::Job& pdf = jobs[0];
  EXPECT_EQ(pdf.user, "alice");
  EXPECT_EQ(pdf.title, "Eight pages");
  ASSERT_TRUE(pdf.document.starts_with("%PDF-"));
  const std::string pdfFile = Saved(pdf, ".pdf");
  const GhostscriptResult rendered = RenderWithGhostscript(pdfFile);
  EXPECT_TRUE(rendered.ok) << rendered.messages;
  EXPECT_EQ(rendered.pages, 4);
  const std::string first = PageText(pdfFile, 1);
  ASSERT_NE(first.find("Page 8"), std::string::npos) << first;
  ASSERT_NE(first.find("Page 1"), std::string::npos) << first;
  EXPECT_LT(first.find("Page 8"), first.find("Page 1")) << first;
  const std::string second = PageText(pdfFile, 2);
  EXPECT_LT(second.find("Page 2"), second.find("Page 7")) << second;

  // The text: typeset by velm into a booklet PDF of whole sheets.
  const PrivateCups::Job& text = jobs[1];
  EXPECT_EQ(text.user, "bob");
  ASSERT_TRUE(text.document.starts_with("%PDF-"));
  const std::string textFile = Saved(text, ".pdf");
  const GhostscriptResult textRendered = RenderWithGhostscript(textFile);
  EXPECT_TRUE(textRendered.ok) << textRendered.messages;
  EXPECT_GT(textRendered.pages, 0);
  EXPECT_EQ(textRendered.pages % 2, 0);
  std::string all;
  for (int page = 1; page <= textRendered.pages; ++page) all += PageText(textFile, page);
  EXPECT_NE(all.find("note line 1"), std::string::npos);
  EXPECT_NE(all.find("note line 150"), std::string::npos);

  // PostScript stays PostScript; a document velm cannot read fails its own
  // job, and the printer goes on with the next.
  dir_.Write("broken.pdf", "%PDF-1.4\nnot a PDF at all\n");
  Print("velm-booklet", "broken.pdf");
  if (!MakeGroffDocument(dir_, "manual.ps", 12)) GTEST_SKIP() << "needs groff";
  Print("velm-booklet", "manual.ps");
  const std::vector<PrivateCups::Job> more = Arrived("velm-booklet", "velm-other");
  ASSERT_EQ(more.size(), 3u) << cups_->Log();
  ASSERT_TRUE(more[2].document.starts_with("%!PS-Adobe-")) << more[2].document.substr(0, 40);
  EXPECT_EQ(more[2].document.find('\x04'), std::string::npos) << "no end-of-job byte for filters";
  const GhostscriptResult postScript = RenderWithGhostscript(Saved(more[2], ".ps"));
  EXPECT_TRUE(postScript.ok) << postScript.messages;
  EXPECT_GT(postScript.pages, 0);
  EXPECT_EQ(postScript.pages % 2, 0) << "a booklet is made of whole sheets";
  EXPECT_NE(cups_->Log().find("Could not read PDF"), std::string::npos)
      << "the broken document's job says why it failed";

  // Removed with one command; a queue that is not a velm printer is kept.
  const HostRunResult removed = Velm({"--remove-printer", "velm-booklet"});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_NE(Program({"lpstat", "-v", "velm-booklet"}).exitCode, 0);
  const HostRunResult refused = Velm({"--remove-printer", "velm-other"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("not a velm printer"), std::string::npos) << refused.err;
  EXPECT_EQ(Program({"lpstat", "-v", "velm-other"}).exitCode, 0);
}

TEST_F(VelmPrinter, WithoutTargetTheJobsGoToTheDefaultPrinterNUp) {
  dir_.Write("notes.txt", Lines(200));
  const HostRunResult added = Velm({"--add-printer", "velm-4up", "--npages=4", "/VH-"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  Print("velm-4up", "notes.txt", "alice", "", {"-n", "2"});
  const std::vector<PrivateCups::Job> jobs = Arrived("velm-4up", "velm-default");
  ASSERT_EQ(jobs.size(), 1u) << cups_->Log();
  EXPECT_EQ(jobs[0].copies, 2) << "the copies asked for go on to the printer";
  const std::string file = Saved(jobs[0], ".pdf");
  const GhostscriptResult rendered = RenderWithGhostscript(file);
  EXPECT_TRUE(rendered.ok) << rendered.messages;
  const std::string first = PageText(file, 1);
  EXPECT_NE(first.find("note line 1"), std::string::npos) << first;
  // Four pages of text on the first side: more lines than one page holds.
  EXPECT_NE(first.find("note line 150"), std::string::npos) << first;

  // Made the default printer itself, it refuses the job instead of sending
  // it round and round.
  ASSERT_EQ(Program({"lpadmin", "-d", "velm-4up"}).exitCode, 0);
  Print("velm-4up", "notes.txt");
  EXPECT_EQ(Arrived("velm-4up", "velm-default").size(), 1u);
  const std::vector<PrivateCups::Job> own = Arrived("velm-4up", "velm-4up");
  ASSERT_EQ(own.size(), 2u) << "only the jobs printed on it";
  EXPECT_TRUE(own[1].Withdrawn()) << own[1].state;
  EXPECT_NE(cups_->Log().find("would send its jobs to itself"), std::string::npos);
}

// What a print dialog asks of a job reaches the target's job where it is
// the target's to do (tray, colour, output bin, paper); what velm has done
// (number-up, fit-to-page) does not, lest it be done twice. Two-sided
// printing turns over the edge velm's sheets need, whatever edge the
// dialog named; the paper asked for is the paper velm lays out on.
TEST_F(VelmPrinter, DialogOptionsReachTheTargetJobAndTheLayoutChoosesTheEdge) {
  struct Case {
    std::string printer;
    std::vector<std::string> switches;
    std::vector<std::string> options;  // lp -o, as a dialog sends them
    std::string sides;                 // on the target's job; empty: none
    std::string paper;                 // pdfinfo's name of the target's pages
    std::string media;                 // on the target's job
    std::string document = "notes.txt";
  };
  const std::vector<Case> cases = {
      {"velm-2up",
       {"--npages=2"},
       {"sides=two-sided-long-edge", "media=A4", "InputSlot=Tray2", "number-up=4",
        "print-color-mode=monochrome", "output-bin=face-up", "fit-to-page", "job-priority=80",
        "job-account-id='dept \"7\"'"},
       "two-sided-short-edge",
       "A4",
       "A4"},
      {"velm-book",
       {"/Booklet"},
       {"sides=two-sided-long-edge", "media=Letter"},
       "two-sided-short-edge",
       "letter",
       "Letter"},
      {"velm-4up",
       {"--npages=4"},
       {"Duplex=DuplexTumble", "PageSize=A4"},
       "two-sided-long-edge",
       "A4",
       "A4"},
      // The printer's own feed and paper win over the dialog's.
      {"velm-duplexer",
       {"/N:2", "/F:DUPLEX", "/PAPER:A4"},
       {"media=Letter"},
       "two-sided-short-edge",
       "A4",
       ""},
      {"velm-simplex",
       {"/N:2"},
       {"sides=one-sided", "media=iso_a4_210x297mm"},
       "one-sided",
       "A4",
       "iso_a4_210x297mm"},
      {"velm-manual", {"/N:2", "/F:2PASS"}, {"sides=two-sided-long-edge"}, "", "", ""},
      // A paper velm does not have: laid out on velm's, the target told
      // nothing else.
      {"velm-a3", {"/N:2"}, {"media=A3"}, "", "", ""},
      // PostScript stays PostScript, its edge read from velm's own setup.
      {"velm-ps",
       {"/N:2"},
       {"sides=two-sided-long-edge"},
       "two-sided-short-edge",
       "",
       "",
       "manual.ps"},
  };
  dir_.Write("notes.txt", Lines(150));
  const bool groff = MakeGroffDocument(dir_, "manual.ps", 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    if (c.document == "manual.ps" && !groff) continue;
    std::vector<std::string> add{"--add-printer", c.printer, "--target", "velm-other"};
    add.insert(add.end(), c.switches.begin(), c.switches.end());
    const HostRunResult added = Velm(add);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    std::vector<std::string> more;
    for (const std::string& option : c.options) more.insert(more.end(), {"-o", option});
    const size_t before = Arrived(c.printer, "velm-other").size();
    Print(c.printer, c.document, "alice", "My notes", more);
    const std::vector<PrivateCups::Job> jobs = Arrived(c.printer, "velm-other");
    ASSERT_GT(jobs.size(), before) << cups_->Log();
    const PrivateCups::Job& job = jobs[before];
    EXPECT_EQ(PrivateCups::Attribute(job, "sides"), c.sides);
    // The scheduler gives every job its number-up, 1 when none is asked for.
    const std::string numberUp = PrivateCups::Attribute(job, "number-up");
    EXPECT_TRUE(numberUp.empty() || numberUp == std::string("\0\0\0\1", 4)) << numberUp.size();
    EXPECT_EQ(PrivateCups::Attribute(job, "fit-to-page"), "");
    EXPECT_EQ(PrivateCups::Attribute(job, "media"), c.media);
    if (c.printer == "velm-2up") {
      EXPECT_EQ(PrivateCups::Attribute(job, "InputSlot"), "Tray2");
      EXPECT_EQ(PrivateCups::Attribute(job, "print-color-mode"), "monochrome");
      EXPECT_EQ(PrivateCups::Attribute(job, "output-bin"), "face-up");
      EXPECT_EQ(PrivateCups::Attribute(job, "job-account-id"), "dept \"7\"");
    }
    if (c.document == "manual.ps") {
      ASSERT_TRUE(job.document.starts_with("%!PS-Adobe-"));
      const GhostscriptResult rendered = RenderWithGhostscript(Saved(job, ".ps"));
      EXPECT_TRUE(rendered.ok) << rendered.messages;
      EXPECT_GT(rendered.pages, 0);
      continue;
    }
    // The pages are on the paper asked for, the header names the job.
    const std::string file = Saved(job, ".pdf");
    if (HaveProgram("qpdf")) {
      const HostRunResult checked = Program({"qpdf", "--check", file});
      EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    }
    const GhostscriptResult rendered = RenderWithGhostscript(file);
    EXPECT_TRUE(rendered.ok) << rendered.messages;
    if (!c.paper.empty()) {
      const HostRunResult info = Program({"pdfinfo", file});
      EXPECT_NE(info.out.find("(" + c.paper), std::string::npos) << info.out;
    }
    EXPECT_NE(PageText(file, 1).find("My notes"), std::string::npos) << PageText(file, 1);
  }
  EXPECT_NE(cups_->Log().find("velm has no paper A3"), std::string::npos) << cups_->Log();
}

// The pages a dialog asks for are the document's, chosen by velm: one
// range is printed, several are refused (velm prints one range), and the
// target is never asked to choose among velm's sheets.
TEST_F(VelmPrinter, PageRangesChooseTheDocumentsPages) {
  MakeEightPagePdf();
  ASSERT_EQ(Velm({"--add-printer", "velm-1up", "--target", "velm-other", "/N:1"}).exitCode, 0);
  Print("velm-1up", "eight.pdf", "alice", "", {"-o", "page-ranges=3-4"});
  Print("velm-1up", "eight.pdf", "alice", "", {"-o", "page-ranges=6"});
  Print("velm-1up", "eight.pdf", "alice", "", {"-o", "page-ranges=1-2,5"});
  const std::vector<PrivateCups::Job> jobs = Arrived("velm-1up", "velm-other");
  ASSERT_EQ(jobs.size(), 2u) << cups_->Log();
  const struct { std::vector<int> pages; } expected[] = {{{3, 4}}, {{6}}};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string file = Saved(jobs[k], ".pdf");
    const GhostscriptResult rendered = RenderWithGhostscript(file);
    EXPECT_TRUE(rendered.ok) << rendered.messages;
    ASSERT_EQ(rendered.pages, static_cast<int>(expected[k].pages.size()));
    for (std::size_t i = 0; i < expected[k].pages.size(); ++i)
      EXPECT_NE(PageText(file, static_cast<int>(i) + 1)
                    .find("Page " + std::to_string(expected[k].pages[i])),
                std::string::npos);
    EXPECT_EQ(PrivateCups::Attribute(jobs[k], "page-ranges"), "");
  }
  EXPECT_NE(cups_->Log().find("velm prints one range of pages"), std::string::npos) << cups_->Log();
}

// A text printed through a velm printer under a title (lp -t) has the
// title in its headers, where a file printed with velm has its name; odd
// characters in the title stay text.
TEST_F(VelmPrinter, HeadersNameTheTitleOfTheJob) {
  dir_.Write("notes.txt", Lines(20));
  ASSERT_EQ(Velm({"--add-printer", "velm-x", "--target", "velm-other", "/N:1"}).exitCode, 0);
  Print("velm-x", "notes.txt", "alice", "My notes");
  Print("velm-x", "notes.txt", "alice", "@VPage@ 100% (draft) \\ \"quoted\"");
  Print("velm-x", "notes.txt", "alice");
  const std::vector<PrivateCups::Job> jobs = Arrived("velm-x", "velm-other");
  ASSERT_EQ(jobs.size(), 3u) << cups_->Log();
  EXPECT_NE(PageText(Saved(jobs[0], ".pdf"), 1).find("File: My notes"), std::string::npos)
      << PageText(Saved(jobs[0], ".pdf"), 1);
  EXPECT_NE(PageText(Saved(jobs[1], ".pdf"), 1).find("File: @VPage@ 100% (draft) \\ \"quoted\""),
            std::string::npos)
      << PageText(Saved(jobs[1], ".pdf"), 1);
  // lp names an untitled job after its file.
  EXPECT_NE(PageText(Saved(jobs[2], ".pdf"), 1).find("File: notes.txt"), std::string::npos)
      << PageText(Saved(jobs[2], ".pdf"), 1);

  // Standard input named on the command line, as enscript's --title does.
  const HostRunResult run =
      RunVelmBinary({"-q", "--title=From a pipe", "-o", dir_.File("piped.pdf")}, dir_.path(),
                    "piped line\n", Env());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(PageText(dir_.File("piped.pdf"), 1).find("File: From a pipe"), std::string::npos)
      << PageText(dir_.File("piped.pdf"), 1);
}

// What the velm printer refuses when it is added: nothing is added then.
TEST_F(VelmPrinter, AddingRefusesWhatCannotPrint) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--add-printer", "velm-bad", "/Bogus"}, 2, "BOGUS"},
      {{"--add-printer", "velm-bad", "/N:99"}, 2, "NPAGES"},
      {{"--add-printer", "velm-bad", "/O:x.pdf"}, 2, "OUTPUT"},
      {{"--add-printer", "velm-bad", "-o", "x.pdf"}, 2, "not to a file"},
      {{"--add-printer", "velm-bad", "notes.txt"}, 2, "not files"},
      {{"--add-printer", "velm-bad", "--target", "no-such-queue"}, 1, "no printer no-such-queue"},
      {{"--add-printer", "velm-bad", "--target", "velm-bad"}, 2, "itself"},
      {{"--add-printer", "velm bad"}, 2, "cannot name a printer"},
      {{"--add-printer"}, 2, "needs a printer name"},
      {{"--add-printer", "velm-other", "/Booklet"}, 1, "not a velm printer"},
  };
  for (const Case& c : cases) {
    const HostRunResult run = Velm(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.args.back() << ": " << run.err;
  }
  EXPECT_NE(Program({"lpstat", "-v", "velm-bad"}).exitCode, 0);
  EXPECT_EQ(DeviceOf("velm-other").find("velm:"), std::string::npos);
}

// Whether the text holds "note line N" as a whole number.
bool HoldsLine(const std::string& text, int n) {
  const std::string line = "note line " + std::to_string(n);
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const std::size_t end = at + line.size();
    if (end == text.size() || text[end] < '0' || text[end] > '9') return true;
  }
  return false;
}

TEST_F(VelmPrinter, ManualDuplexPrintsTheBacksAndHoldsTheFrontsUntilReleased) {
  struct Case {
    std::string printer;
    std::vector<std::string> switches;
    bool frontsHeld;  // 2PASS: the backs print first; 2PFLAT: the fronts
  };
  const std::vector<Case> cases = {
      {"velm-duplex", {"/N:2", "/F:2PASS"}, true},
      {"velm-flat", {"/Booklet", "--feed=2pflat"}, false},
  };
  dir_.Write("notes.txt", Lines(400));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    std::vector<std::string> add{"--add-printer", c.printer, "--target", "velm-other"};
    add.insert(add.end(), c.switches.begin(), c.switches.end());
    const HostRunResult added = Velm(add);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    Print(c.printer, "notes.txt", "alice", "Notes");
    std::vector<PrivateCups::Job> jobs = Arrived(c.printer, "velm-other");
    ASSERT_GE(jobs.size(), 2u) << cups_->Log();
    const PrivateCups::Job printed = jobs[jobs.size() - 2];
    const PrivateCups::Job held = jobs.back();
    EXPECT_EQ(printed.state, 3) << "the first pass waits only for the paused printer";
    EXPECT_EQ(held.state, 4) << "the second pass is held";
    EXPECT_EQ(printed.title, "Notes");
    EXPECT_EQ(held.user, "alice");
    const std::string id = "velm-other-" + std::to_string(held.id);
    // Named again once its id is known; the scheduler records the new name a
    // moment later.
    std::string title = held.title;
    for (int i = 0; i < 200 && title.find(id) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      for (const PrivateCups::Job& job : cups_->AllJobs())
        if (job.id == held.id) title = job.title;
    }
    const std::string said = std::string("velm: ") + (c.frontsHeld ? "fronts" : "backs") +
                             " held, velm --release " + id + " - Notes";
    EXPECT_EQ(title, said) << cups_->Log();

    // As many sides in each pass: the sheets of the first take the second.
    const std::string printedFile = Saved(printed, ".pdf");
    const std::string heldFile = Saved(held, ".pdf");
    const GhostscriptResult printedSides = RenderWithGhostscript(printedFile);
    const GhostscriptResult heldSides = RenderWithGhostscript(heldFile);
    EXPECT_TRUE(printedSides.ok && heldSides.ok) << printedSides.messages << heldSides.messages;
    EXPECT_GT(printedSides.pages, 0);
    EXPECT_EQ(printedSides.pages, heldSides.pages);
    // The first sheet's front holds the first lines.
    const std::string& frontsFile = c.frontsHeld ? heldFile : printedFile;
    EXPECT_TRUE(HoldsLine(PageText(frontsFile, 1), 1)) << PageText(frontsFile, 1);

    // Unnamed, no job is released: the user's held jobs are listed.
    const HostRunResult unnamed =
        RunVelmBinary({"--release"}, dir_.path(), "", With(Env(), "USER=alice"));
    EXPECT_EQ(unnamed.exitCode, 2);
    EXPECT_NE(unnamed.err.find(id), std::string::npos) << unnamed.err;

    const HostRunResult released = Velm({"--release", id});
    EXPECT_EQ(released.exitCode, 0) << released.err;
    int state = 0;
    for (int i = 0; i < 200 && state != 3; ++i) {
      for (const PrivateCups::Job& job : cups_->AllJobs())
        if (job.id == held.id) state = job.state;
      if (state != 3) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(state, 3) << "released, the second pass waits only for the paused printer";
  }
}

// The backend as the scheduler starts it, without one: asked for devices it
// finds none; a wrong call or a URI that is not velm's fails the job with
// a line for the scheduler's log, and nothing is printed.
TEST(VelmBackend, StartedWrongItSaysSoAndPrintsNothing) {
  const std::string backend = PrivateCups::VelmBackend();
  if (backend.empty()) GTEST_SKIP() << "velm-backend is not built";
  TempDir dir;
  dir.Write("doc.txt", "hello\n");
  const std::vector<std::string> job{"1", "alice", "title", "1", "", dir.File("doc.txt")};
  struct Case {
    std::vector<std::string> args;
    std::string uri;  // DEVICE_URI, as the scheduler sets it
    int exitCode;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{}, "", 0, ""},
      {{"1", "alice"}, "velm:/q", 1, "Usage: velm job-id user title copies options"},
      {job, "ipp://host/printers/q", 1, "ERROR: 'ipp://host/printers/q' is not a velm printer"},
      {job, "velm:/q?%zz", 1, "ERROR: 'velm:/q?%zz' is not a velm printer"},
      {job, "velm:/self?%2FBooklet", 1,
       "ERROR: the velm printer self would send its jobs to itself"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{backend};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::vector<std::string> env{
        "PRINTER=self", "CUPS_SERVER=" + dir.File("no-scheduler.sock"),
        c.uri.empty() ? std::string("DEVICE_URI") : "DEVICE_URI=" + c.uri};
    const HostRunResult run = RunProgram(argv, dir.path(), "", env);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.uri << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.uri;
    if (c.said.empty())
      EXPECT_EQ(run.err, "") << c.uri;
    else
      EXPECT_EQ(run.err.rfind(c.said, 0), 0u) << c.uri << ": " << run.err;
  }
}

}  // namespace
}  // namespace velm::test
