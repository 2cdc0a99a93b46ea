// Print jobs as the scheduler sees them: typed by the format velm names,
// converted by the printer's own filters, whole or not at all (a failing
// input, nothing printable, a signal while lp hands the job over), and
// carrying the sides and options asked for.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/HostChildProcess.h"
#include "support/HostRun.h"
#include "support/PrivateCups.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

std::string Lines(int n, const std::string& word = "line") {
  std::string s;
  for (int i = 1; i <= n; ++i) s += word + " " + std::to_string(i) + "\n";
  return s;
}

// Two pages of hand-made PostScript.
constexpr const char* kPostScript =
    "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n"
    "%%Page: 1 1\n/Courier findfont 24 scalefont setfont 72 700 moveto (first) show showpage\n"
    "%%Page: 2 2\n/Courier findfont 24 scalefont setfont 72 700 moveto (second) show showpage\n"
    "%%EOF\n";

class SpoolerJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty() || !HaveProgram("gs")) GTEST_SKIP() << "needs velm and gs";
    if (!PrivateCups::Installed()) GTEST_SKIP() << "needs cupsd and lp (cups, cups-client)";
    if (access("/dev/lp0", F_OK) == 0) GTEST_SKIP() << "/dev/lp0 exists: PRN is the port here";
    cups_ = std::make_unique<PrivateCups>();
    ASSERT_TRUE(cups_->running()) << cups_->problem();
  }

  std::vector<std::string> Env(std::vector<std::string> more = {}) const {
    std::vector<std::string> env = kPlainEnvironment;
    for (const std::string& e : cups_->Environment()) env.push_back(e);
    env.push_back("VELM_LP_OPTIONS");
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
  HostRunResult Velm(const std::vector<std::string>& args, std::vector<std::string> env = {}) {
    return RunVelmBinary(args, dir_.path(), "", Env(std::move(env)));
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  std::unique_ptr<PrivateCups> cups_;
};

// Text, PostScript and PDF inputs to a PostScript printer and to a PCL one
// (CUPS's sample drivers): every job is typed by the format velm names
// (PDF for text and PDF, PostScript for PostScript), and the printer's
// filters make of it what the printer takes.
TEST_F(SpoolerJobs, JobsAreTypedAndConvertedForThePrinter) {
  if (!PrivateCups::CanAddQueues()) GTEST_SKIP() << "needs lpadmin and CUPS's sample drivers";
  ASSERT_EQ(cups_->AddPrintingQueue("velm-ps", "drv:///sample.drv/generic.ppd"), "");
  ASSERT_EQ(cups_->AddPrintingQueue("velm-pcl", "drv:///sample.drv/laserjet.ppd"), "");
  dir_.Write("notes.txt", Lines(120));
  dir_.Write("doc.ps", kPostScript);
  ASSERT_EQ(Velm({"/O:doc.pdf", "notes.txt"}).exitCode, 0);
  struct Case {
    std::string input;
    std::string format;
  };
  const Case inputs[] = {
      {"notes.txt", "application/pdf"},
      {"doc.ps", "application/postscript"},
      {"doc.pdf", "application/pdf"},
  };
  struct Queue {
    std::string name;
    std::string finalType;
    std::string starts;  // the printer's bytes begin so
  };
  const Queue queues[] = {
      {"velm-ps", "application/vnd.cups-postscript", "%!PS-Adobe-3.0"},
      {"velm-pcl", "application/vnd.cups-raster",
       "\x1b"
       "E"},
  };
  std::size_t seen = cups_->AllJobs().size();
  for (const Queue& q : queues) {
    for (const Case& c : inputs) {
      SCOPED_TRACE(q.name + " " + c.input);
      HostRunResult r = Velm({"/O:PRN:" + q.name, "/N:2", c.input});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      std::vector<PrivateCups::Job> jobs = cups_->AllJobs();
      ASSERT_EQ(jobs.size(), seen + 1);
      seen = jobs.size();
      EXPECT_EQ(jobs.back().documentFormat, c.format);
      PrivateCups::Printed printed;
      ASSERT_TRUE(cups_->WaitForPrinted(jobs.back().id, printed));
      EXPECT_EQ(printed.contentType, c.format);
      EXPECT_EQ(printed.finalContentType, q.finalType);
      EXPECT_TRUE(printed.data.starts_with(q.starts)) << printed.data.substr(0, 40);
      if (q.name == "velm-ps") {
        // pstops put the queue's own setup in, and kept the pages.
        dir_.Write("printed.ps", printed.data);
        GhostscriptResult g = RenderWithGhostscript(dir_.File("printed.ps"));
        EXPECT_TRUE(g.ok) << g.messages;
        EXPECT_EQ(g.pages, 1);
      } else {
        EXPECT_EQ(printed.data.find("%!PS"), std::string::npos)
            << "PostScript source on a PCL printer";
      }
    }
  }
  // A document on disk is one the system knows by its bytes.
  if (HaveProgram("file")) {
    ASSERT_EQ(Velm({"/O:out.ps", "notes.txt"}).exitCode, 0);
    HostRunResult f = RunProgram({"file", "-b", "out.ps"}, dir_.path());
    EXPECT_TRUE(f.out.starts_with("PostScript document")) << f.out;
  }
}

// The two jobs of a two-pass feed of text, as an operator prints them on a
// PCL printer: both typed PDF, both made the printer's own language by its
// filters, one sheet side a page.
TEST_F(SpoolerJobs, TwoPassJobsAreConvertedForThePrinter) {
  if (!PrivateCups::CanAddQueues()) GTEST_SKIP() << "needs lpadmin and CUPS's sample drivers";
  ASSERT_EQ(cups_->AddPrintingQueue("velm-pcl", "drv:///sample.drv/laserjet.ppd"), "");
  dir_.Write("notes.txt", Lines(1000));  // 16 pages, 8 sides 2 up
  TerminalRun run({VelmBinary(), "/N:2", "/Feed:2PASS", "/O:PRN:velm-pcl", "notes.txt"},
                  dir_.path(), Env());
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.WaitForConsole(", Esc cancels  ")) << run.console();
  run.Type(" ");
  ASSERT_EQ(run.Wait(), 0) << run.console();
  std::vector<PrivateCups::Job> jobs = cups_->AllJobs();
  ASSERT_EQ(jobs.size(), 2u) << run.console();
  for (const PrivateCups::Job& job : jobs) {
    SCOPED_TRACE("job " + std::to_string(job.id));
    PrivateCups::Printed printed;
    ASSERT_TRUE(cups_->WaitForPrinted(job.id, printed));
    EXPECT_EQ(printed.contentType, "application/pdf");
    EXPECT_EQ(printed.finalContentType, "application/vnd.cups-raster");
    EXPECT_TRUE(printed.data.starts_with("\x1b""E")) << printed.data.substr(0, 40);
    EXPECT_EQ(printed.data.find("%!PS"), std::string::npos);
    EXPECT_EQ(printed.data.find("%PDF"), std::string::npos);
    // A PCL page ends with a form feed; four sides a pass.
    EXPECT_GE(Count(printed.data, "\f"), 4u);
  }
}

// The job's format follows its inputs: PDF for text and PDF, PostScript
// when a PostScript input is named (or standard input, a file or a pipe, is
// PostScript) and when the job speaks to the printer in PostScript. A
// two-pass feed's jobs are typed alike (SpoolerHostTest shows its passes).
TEST_F(SpoolerJobs, TheJobsFormatFollowsItsInputs) {
  dir_.Write("notes.txt", Lines(80));
  dir_.Write("doc.ps", kPostScript);
  dir_.Write("pro.ps", "% a prologue\n/velmtest 1 def\n");
  struct Case {
    std::vector<std::string> args;
    std::string format;
    std::string standardInput;  // a file redirected, or "|file" piped in
  };
  const Case cases[] = {
      {{"notes.txt"}, "application/pdf", ""},
      {{"doc.ps"}, "application/postscript", ""},
      {{"notes.txt", "doc.ps"}, "application/postscript", ""},
      {{"/Mode:ASCII", "doc.ps"}, "application/pdf", ""},
      {{"/Feed:BOTH", "notes.txt"}, "application/postscript", ""},
      {{"/Feed:MANUAL", "notes.txt"}, "application/postscript", ""},
      {{"/PRologue:pro.ps", "notes.txt"}, "application/postscript", ""},
      {{"-"}, "application/postscript", "doc.ps"},
      {{"-"}, "application/pdf", "notes.txt"},
      // A pipe that is the only input is looked into before the output is
      // opened; what was read of it is printed with the rest.
      {{"-"}, "application/postscript", "|doc.ps"},
      {{}, "application/postscript", "|doc.ps"},
      {{}, "application/pdf", "|long.txt"},
      {{}, "application/pdf", "|doc.pdf"},
      // Among other inputs a pipe is not waited for: its PostScript is
      // made a PDF with them.
      {{"notes.txt", "-"}, "application/pdf", "|doc.ps"},
  };
  ASSERT_EQ(Velm({"/O:doc.pdf", "notes.txt"}).exitCode, 0);
  dir_.Write("long.txt", Lines(3000));  // far more than is read ahead
  std::size_t seen = 0;
  for (const Case& c : cases) {
    std::vector<std::string> argv{VelmBinary(), "-q"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE((c.args.empty() ? std::string("(none)") : c.args[0]) + " < " + c.standardInput);
    HostRunResult r;
    if (c.standardInput.starts_with("|")) {
      r = RunProgram(argv, dir_.path(), dir_.Read(c.standardInput.substr(1)), Env());
    } else {
      const int fd = c.standardInput.empty()
                         ? -1
                         : open(dir_.File(c.standardInput).c_str(), O_RDONLY | O_CLOEXEC);
      r = RunProgramWith(argv, dir_.path(), fd, false, Env());
      if (fd >= 0) close(fd);
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<PrivateCups::Job> jobs = cups_->Jobs();
    ASSERT_EQ(jobs.size(), seen + 1);
    seen = jobs.size();
    EXPECT_EQ(jobs.back().documentFormat, c.format);
    EXPECT_TRUE(
        jobs.back().document.starts_with(c.format == "application/pdf" ? "%PDF-" : "%!PS-Adobe-"));
    dir_.Write("job.ps", jobs.back().document);
    GhostscriptResult g = RenderWithGhostscript(dir_.File("job.ps"));
    EXPECT_TRUE(g.ok) << g.messages;
    // Nothing of a pipe read ahead is lost: its pages and its last lines.
    if (c.standardInput == "|doc.ps" && c.format == "application/postscript") {
      EXPECT_GE(g.pages, 1);
      EXPECT_NE(jobs.back().document.find("(second) show"), std::string::npos);
    }
    if (c.standardInput == "|long.txt" && HaveProgram("pdftotext")) {
      dir_.Write("job.pdf", jobs.back().document);
      const HostRunResult text = RunProgram({"pdftotext", "job.pdf", "-"}, dir_.path());
      for (const char* line : {"line 1\n", "line 100\n", "line 101\n", "line 3000\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line;
      EXPECT_EQ(Count(text.out, "line "), 3000u);
    }
  }
}

// The job is handed over only when every input went into it: a later input
// that fails leaves no job at all, not the pages before it without their
// trailer.
TEST_F(SpoolerJobs, AFailingLaterInputQueuesNothing) {
  if (!HaveProgram("qpdf")) GTEST_SKIP() << "needs qpdf";
  dir_.Write("notes.txt", Lines(300));
  ASSERT_EQ(Velm({"/O:one.pdf", "notes.txt"}).exitCode, 0);
  ASSERT_EQ(RunProgram({"qpdf", "--encrypt", "user", "owner", "256", "--", "one.pdf", "locked.pdf"},
                       dir_.path())
                .exitCode,
            0);
  for (const char* output : {"/O:PRN", "/O:PRN:velm-other"}) {
    HostRunResult r = Velm({output, "/N:2", "notes.txt", "locked.pdf"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("velm: "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("sent to the printer"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(cups_->AllJobs().empty());
  // The same inputs in the other order fail before anything is composed.
  HostRunResult r = Velm({"locked.pdf", "notes.txt"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(cups_->AllJobs().empty());
}

// Inputs that give no sheet: no job, no document, the old output as it was.
TEST_F(SpoolerJobs, NothingPrintableQueuesNothingAndKeepsTheOldOutput) {
  dir_.Write("empty.txt", "");
  std::string binary(3000, '\0');
  for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + 1);
  dir_.Write("data.bin", binary);
  const bool zeroPages =
      HaveProgram("qpdf") && RunProgram({"qpdf", "--empty", "zero.pdf"}, dir_.path()).exitCode == 0;
  dir_.Write("old.ps", "the old PostScript\n");
  dir_.Write("old.pdf", "the old PDF\n");
  const std::vector<std::string> before = Listing();
  std::vector<std::vector<std::string>> inputs = {
      {"data.bin"}, {"empty.txt"}, {"empty.txt", "data.bin"}, {"/Copies:3", "empty.txt"}};
  if (zeroPages) {
    inputs.push_back({"zero.pdf"});
    inputs.push_back({"zero.pdf", "empty.txt", "data.bin"});
  }
  for (const char* output : {"/O:PRN", "/O:old.ps", "/O:old.pdf", "/O:new.ps"}) {
    for (const std::vector<std::string>& names : inputs) {
      std::vector<std::string> args{output};
      std::string listed;
      for (const std::string& n : names) {
        args.push_back(n);
        if (!n.starts_with("/")) listed += (listed.empty() ? "" : ", ") + dir_.File(n);
      }
      SCOPED_TRACE(std::string(output) + " " + listed);
      HostRunResult r = Velm(args);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("velm: nothing to print: " + listed + "."), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("written to"), std::string::npos) << r.err;
      EXPECT_EQ(dir_.Read("old.ps"), "the old PostScript\n");
      EXPECT_EQ(dir_.Read("old.pdf"), "the old PDF\n");
      EXPECT_EQ(Listing(), before);
    }
  }
  EXPECT_TRUE(cups_->AllJobs().empty());
}

// A printer that prints both sides: one job that asks for them, turned
// over the edge that suits the sheet; the user's own lp options go with
// every job, the command line's after the environment's.
TEST_F(SpoolerJobs, DuplexJobsCarrySidesAndLpOptionsReachTheJob) {
  dir_.Write("notes.txt", Lines(400));
  dir_.Write("doc.ps", kPostScript);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string sides;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string input = "notes.txt";
  };
  const Case cases[] = {
      {{"/Feed:DUPLEX"}, {}, "two-sided-long-edge", {}},
      {{"/Feed:DU", "/N:2"}, {}, "two-sided-short-edge", {}},
      {{"--feed=duplex", "/Booklet"}, {}, "two-sided-short-edge", {}},
      {{"/Feed:DUPLEX", "/N:4"}, {}, "two-sided-long-edge", {}},
      {{"/Feed:DUPLEX", "/N:2"}, {}, "two-sided-short-edge", {}, "doc.ps"},
      {{"/Feed:DUPLEX"}, {}, "two-sided-long-edge", {}, "doc.ps"},
      {{"--lp-option", "print-color-mode=monochrome", "--lp-option=job-hold-until=indefinite"},
       {},
       "",
       {{"print-color-mode", "monochrome"}, {"job-hold-until", "indefinite"}}},
      {{"--lp-option", "job-hold-until=indefinite"},
       {"VELM_LP_OPTIONS=print-color-mode=monochrome  job-hold-until=no-hold"},
       "",
       {{"print-color-mode", "monochrome"}, {"job-hold-until", "indefinite"}},
       "doc.ps"},
      // The user's sides win over the feed's.
      {{"/Feed:DUPLEX", "--lp-option", "sides=one-sided"}, {}, "one-sided", {}},
  };
  std::size_t seen = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(c.input);
    SCOPED_TRACE(args[0] + " " + args[1] + " " + c.input);
    HostRunResult r = Velm(args, c.env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<PrivateCups::Job> jobs = cups_->Jobs();
    ASSERT_EQ(jobs.size(), seen + 1);
    seen = jobs.size();
    const PrivateCups::Job& job = jobs.back();
    const bool postScript = c.input == "doc.ps";
    EXPECT_EQ(job.documentFormat, postScript ? "application/postscript" : "application/pdf");
    if (!c.sides.empty()) {
      EXPECT_EQ(job.sides, c.sides);
    } else {
      EXPECT_TRUE(job.sides.empty() || job.sides == "one-sided") << job.sides;
    }
    for (const auto& [name, value] : c.attributes)
      EXPECT_EQ(PrivateCups::Attribute(job, name), value) << name;
    // A PostScript document asks a printer on a port for the same.
    if (postScript) {
      const bool duplex = c.sides.starts_with("two-sided");
      EXPECT_EQ(job.document.find("/Duplex true put") != std::string::npos, duplex);
      if (duplex) {
        EXPECT_NE(
            job.document.find(c.sides.ends_with("short-edge") ? "/Tumble true" : "/Tumble false"),
            std::string::npos);
      }
    }
    dir_.Write("job.ps", job.document);
    EXPECT_TRUE(RenderWithGhostscript(dir_.File("job.ps")).ok);
  }
  // What lp could take for one of its own options is refused before
  // anything is read.
  for (const char* bad : {"-d", "media", "=A4"}) {
    HostRunResult r = Velm({"--lp-option", bad, "notes.txt"});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_TRUE(r.err.starts_with("velm: option '--lp-option' needs KEY=VALUE")) << r.err;
  }
  EXPECT_EQ(cups_->Jobs().size(), seen);
}

// How much of a new job cupsd holds so far: the largest file of the spool
// folder that is not in `known` (the request file it receives the document
// into, later its document file), or -1 while there is none.
long long NewJobFileSize(const std::string& folder, const std::set<std::string>& known) {
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return -1;
  long long size = -1;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (entry[0] == '.' || entry[0] == 'c' || known.count(entry) != 0) continue;
    struct stat st;
    if (stat((folder + "/" + entry).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      size = std::max(size, static_cast<long long>(st.st_size));
  }
  closedir(d);
  return size;
}

std::set<std::string> SpoolEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

// A signal while lp hands the complete job over lets lp finish: the job is
// queued whole. Before the job is complete nothing is queued. Never an
// empty or cut-off job.
TEST_F(SpoolerJobs, SignalDuringTheTransferLeavesTheWholeJobOrNone) {
  // Some 30 MB of PostScript, which goes to the spooler as PostScript: lp
  // takes a while over it.
  std::string big;
  big.reserve(20 << 20);
  for (int i = 1; i <= 400000; ++i)
    big += "line " + std::to_string(i) + " of a long job that takes lp some time\n";
  dir_.Write("big.txt", big);
  big.clear();
  ASSERT_EQ(Velm({"/N:1", "/O:big.ps", "big.txt"}).exitCode, 0);
  // The job is the document velm writes to a file.
  HostRunResult reference = Velm({"/O:ref.ps", "big.ps"});
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  const std::string whole = dir_.Read("ref.ps");
  ASSERT_GT(whole.size(), 10u << 20);

  for (const std::string& e : Env()) {
    const std::size_t eq = e.find('=');
    if (eq == std::string::npos)
      unsetenv(e.c_str());
    else
      setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
  }
  // The moments: while velm composes (no job yet), as the job's file
  // appears, a third and two thirds into the transfer.
  struct Moment {
    std::string what;
    double fraction;  // of the document in the spool file; < 0: by time
    int signal;
  };
  const Moment moments[] = {
      {"composing", -1, SIGTERM},         {"job file appears", 0, SIGTERM},
      {"a third sent", 1.0 / 3, SIGTERM}, {"two thirds sent", 2.0 / 3, SIGINT},
      {"half sent", 0.5, SIGHUP},
      // Killed outright: lp, given the complete job, finishes on its own.
      {"half sent, killed", 0.5, SIGKILL},
  };
  const std::string spool = cups_->SpoolFolder();
  int wholeJobs = 0;
  int midTransfer = 0;  // signals while the spool file was still growing
  for (const Moment& m : moments) {
    SCOPED_TRACE(m.what);
    const std::set<std::string> known = SpoolEntries(spool);
    const std::size_t jobsBefore = cups_->AllJobs().size();
    host::ChildProcess velm;
    host::ChildProcess::Options options;
    options.stdinFd = host::ChildProcess::kNull;
    ASSERT_EQ(velm.Start({VelmBinary(), "-q", "/O:PRN", dir_.File("big.ps")}, options), 0);
    bool signalled = false;
    const auto start = std::chrono::steady_clock::now();
    while (!signalled && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
      if (m.fraction < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        signalled = true;
        break;
      }
      const long long size = NewJobFileSize(spool, known);
      if (size >= 0 && size >= static_cast<long long>(m.fraction * whole.size())) {
        signalled = true;
        if (size < static_cast<long long>(whole.size())) ++midTransfer;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(signalled) << "the job never reached the scheduler";
    kill(velm.pid(), m.signal);
    host::ChildExit exit = velm.Finish();
    const std::string said = velm.Diagnostics();
    // Ended by the signal, however the job went.
    EXPECT_TRUE((exit.exited && exit.code == 128 + m.signal) || exit.signal == m.signal)
        << exit.Description() << "\n"
        << said;
    if (m.signal == SIGKILL) {
      // Nobody waits for lp now: the job is whole once lp has handed it over.
      const auto killed = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - killed < std::chrono::seconds(20)) {
        std::vector<PrivateCups::Job> now = cups_->Jobs();
        if (!now.empty() && now.back().document.size() == whole.size() &&
            cups_->AllJobs().size() > jobsBefore)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    std::vector<PrivateCups::Job> all = cups_->AllJobs();
    ASSERT_LE(all.size(), jobsBefore + 1) << said;
    if (all.size() == jobsBefore) {
      // None: only before the job was complete.
      EXPECT_LT(m.fraction, 0) << said;
      continue;
    }
    std::vector<PrivateCups::Job> kept = cups_->Jobs();
    ASSERT_FALSE(kept.empty());
    const PrivateCups::Job& job = kept.back();
    EXPECT_EQ(job.id, all.back().id) << "a job without its document";
    EXPECT_FALSE(job.Withdrawn()) << job.state;
    EXPECT_EQ(job.document.size(), whole.size());
    EXPECT_TRUE(job.document == whole) << "a cut-off job";
    ++wholeJobs;
    if (m.signal == SIGKILL) continue;
    EXPECT_NE(said.find("the complete print job is with the spooler"), std::string::npos) << said;
    EXPECT_NE(said.find("request id is velm-default-" + std::to_string(job.id)), std::string::npos)
        << said;
  }
  EXPECT_GE(wholeJobs, 3);
  EXPECT_GE(midTransfer, 1);
}

}  // namespace
}  // namespace velm::test
