#include "host/HostCupsBackend.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/HostPlatform.h"
#include "host/HostPrinterQueue.h"
#include "host/HostSignals.h"
#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

#ifndef VELM_INSTALLED_PROGRAM
#define VELM_INSTALLED_PROGRAM "/usr/bin/velm"
#endif

namespace velm::host {
namespace {

constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;  // this job fails; the queue goes on

// A line for the scheduler: "ERROR: ..." goes to its log and the job's
// state, "INFO: ..." to the printer's state message.
void Tell(std::string_view level, std::string_view text) {
  std::string line = std::string(level) + ": ";
  // One line of printable text (velm's messages end with a bell).
  for (char c : text)
    if (static_cast<unsigned char>(c) >= ' ' || c == '\t') line += c;
  line += '\n';
  (void)!host::Sys().write(STDERR_FILENO, line.data(), line.size());
}

int Failed(std::string_view text) {
  Tell("ERROR", text);
  return kBackendFailed;
}

// The velm program: beside this backend's own file (a build folder, where
// the backend is reached through a link), else where the package puts it,
// else on PATH.
std::string VelmProgram() {
  std::vector<char> buffer(4096);
  const ssize_t n = host::Sys().readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n > 0 && static_cast<std::size_t>(n) < buffer.size()) {
    const std::string self(buffer.data(), static_cast<std::size_t>(n));
    const std::string beside = self.substr(0, self.rfind('/') + 1) + "velm";
    struct stat mine {
    }, theirs{};
    if (host::Sys().stat(self.c_str(), &mine) == 0 &&
        host::Sys().stat(beside.c_str(), &theirs) == 0 &&
        (mine.st_ino != theirs.st_ino || mine.st_dev != theirs.st_dev) &&
        host::Sys().access(beside.c_str(), X_OK) == 0)
      return beside;
  }
  for (const char* installed : {VELM_INSTALLED_PROGRAM, "/usr/bin/velm"})
    if (host::Sys().access(installed, X_OK) == 0) return installed;
  return FindProgram("velm");
}

// A folder of the job's own in the scheduler's temporary folder, removed
// with everything in it when the job is done, or cancelled (the files the
// passes are written to have these names; velm removes its own).
constexpr const char* kPassFiles[] = {"/job.pdf",  "/job.ps",     "/first.pdf",
                                      "/first.ps", "/second.pdf", "/second.ps"};

class JobFolder {
 public:
  JobFolder() {
    std::string pattern = TemporaryFolder() + "/velm-job-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (host::Sys().mkdtemp(name.data()) == nullptr) return;
    path_ = name.data();
    for (const char* file : kPassFiles) {
      const std::string full = path_ + file;
      std::vector<char> copy(full.begin(), full.end());
      copy.push_back('\0');
      files_.push_back(std::move(copy));
    }
    folder_.assign(path_.begin(), path_.end());
    folder_.push_back('\0');
    slot_ = AddSignalCleanup(&JobFolder::RemoveOnSignal, this);
  }
  ~JobFolder() {
    if (path_.empty()) return;
    RemoveSignalCleanup(slot_);
    if (DIR* d = host::Sys().opendir(path_.c_str())) {
      while (dirent* e = host::Sys().readdir(d)) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != "..") host::Sys().unlink((path_ + "/" + entry).c_str());
      }
      host::Sys().closedir(d);
    }
    host::Sys().rmdir(path_.c_str());
  }
  JobFolder(const JobFolder&) = delete;
  JobFolder& operator=(const JobFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  // Only unlink and rmdir on names made beforehand: safe in a handler.
  static void RemoveOnSignal(void* context) {
    auto* folder = static_cast<JobFolder*>(context);
    for (const std::vector<char>& file : folder->files_) host::Sys().unlink(file.data());
    host::Sys().rmdir(folder->folder_.data());
  }

  std::string path_;
  std::vector<std::vector<char>> files_;
  std::vector<char> folder_;
  int slot_ = -1;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) host::Sys().close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Standard input kept in an anonymous file: velm reads the document once
// for each pass.
int CopyOfStandardInput() {
  const int copy = OpenAnonymousTemporaryFile();
  if (copy < 0) return -1;
  std::vector<uint8_t> block(64 * 1024);
  for (;;) {
    const ssize_t n = host::Sys().read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      host::Sys().close(copy);
      errno = err;
      return -1;
    }
    if (n == 0) return copy;
    if (!WriteAll(copy, block.data(), static_cast<std::size_t>(n))) {
      const int err = errno;
      host::Sys().close(copy);
      errno = err;
      return -1;
    }
  }
}

// PostScript stays PostScript for the target queue; text and PDF become PDF.
bool IsPostScript(int fd) {
  char head[16] = {};
  const ssize_t n = host::Sys().pread(fd, head, sizeof head, 0);
  if (n <= 0) return false;
  std::string_view start(head, static_cast<std::size_t>(n));
  if (start.starts_with('\x04')) start.remove_prefix(1);  // a DOS job's end-of-job byte
  return start.starts_with("%!");
}

// "system default destination: office" from lpstat -d.
std::string DefaultDestination() {
  const ProgramRun run = RunProgram({SpoolerTool("lpstat"), "-d"});
  constexpr std::string_view kSaid = "system default destination: ";
  std::size_t at = run.said.find(kSaid);
  if (!run.Succeeded() || at == std::string::npos) return {};
  at += kSaid.size();
  const std::size_t end = run.said.find_first_of(" \r\n", at);
  return run.said.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A value for lp's -o, which splits at blanks: in double quotes, with a
// backslash before a quote or a backslash.
std::string OptionValue(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// velm's PostScript for a printer port begins and ends with the end-of-job
// byte (Ctrl-D); a spooler types a job by its first bytes and hands the
// document to filters that take it for the end. The document opened at its
// "%!" line, the end-of-job byte at its end cut off; -1 on failure.
int OpenWithoutEndOfJob(const std::string& path) {
  const int fd = host::Sys().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct stat st {};
  if (host::Sys().fstat(fd, &st) == 0 && st.st_size > 0) {
    char tail[4] = {};
    const off_t from = st.st_size >= 4 ? st.st_size - 4 : 0;
    const ssize_t n = host::Sys().pread(fd, tail, sizeof tail, from);
    for (ssize_t i = n - 1; i >= 0; --i) {
      if (tail[i] == '\r' || tail[i] == '\n') continue;
      if (tail[i] == '\x04') (void)!host::Sys().ftruncate(fd, from + i);
      break;
    }
  }
  char head[3] = {};
  const ssize_t n = host::Sys().pread(fd, head, sizeof head, 0);
  off_t start = 0;
  if (n > 0 && head[0] == '\x04') {
    start = 1;
    if (start < n && head[start] == '\r') ++start;
    if (start < n && head[start] == '\n') ++start;
  }
  if (host::Sys().lseek(fd, start, SEEK_SET) != start) {
    host::Sys().close(fd);
    return -1;
  }
  return fd;
}

// One option of the job as the scheduler passes them (the fifth argument):
// "name=value" items separated by blanks, a value quoted ('...', "...") or
// a collection in braces where it holds blanks, a character escaped with a
// backslash; a bare "name" is true and "noname" false.
struct JobOption {
  std::string name;
  std::string value;
};

std::vector<JobOption> JobOptionsIn(std::string_view text) {
  std::vector<JobOption> options;
  std::size_t i = 0;
  const auto blank = [&text](std::size_t at) {
    return text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r';
  };
  while (i < text.size()) {
    while (i < text.size() && blank(i)) ++i;
    if (i == text.size()) break;
    JobOption option;
    while (i < text.size() && !blank(i) && text[i] != '=') option.name += text[i++];
    if (i < text.size() && text[i] == '=') {
      ++i;
      int depth = 0;
      char quote = 0;
      while (i < text.size() && (quote != 0 || depth > 0 || !blank(i))) {
        const char c = text[i++];
        if (c == '\\' && i < text.size()) {
          option.value += text[i++];
        } else if (quote != 0) {
          if (c == quote)
            quote = 0;
          else
            option.value += c;
        } else if ((c == '"' || c == '\'') && depth == 0) {
          quote = c;
        } else {
          if (c == '{') ++depth;
          if (c == '}' && depth > 0) --depth;
          option.value += c;
        }
      }
    } else if (option.name.starts_with("no") && option.name.size() > 2) {
      option.name.erase(0, 2);
      option.value = "false";
    } else {
      option.value = "true";
    }
    if (!option.name.empty()) options.push_back(std::move(option));
  }
  return options;
}

// The options a print dialog sets that are the target printer's to apply
// to velm's sheets, passed on as they came: where the paper comes from and
// of what kind, colour or grey, where the sheets go and what is done with
// them, quality, collated copies, priority, accounting. IPP's names and the
// usual driver (PPD) names alike.
//
// Not passed on, as velm has applied them or the target would apply them
// to velm's sheets instead of the document's pages: number-up and its
// layout and borders, page-set, page-ranges, fit-to-page and the scaling
// options, orientation-requested, landscape, mirror, outputorder and
// page-delivery (the passes of a manual duplex have their order),
// job-sheets (the velm printer's own banners), job-hold-until (the job was
// held on the velm printer already), copies (lp -n), document-format, and
// the scheduler's own records (job-uuid, the times, the originating host).
// sides, Duplex, media, PageSize and page-ranges are read for the layout
// (JobRequest).
constexpr std::string_view kPassedOptions[] = {"media-source",
                                               "InputSlot",
                                               "media-type",
                                               "MediaType",
                                               "print-color-mode",
                                               "ColorModel",
                                               "output-bin",
                                               "OutputBin",
                                               "finishings",
                                               "StapleLocation",
                                               "print-quality",
                                               "cupsPrintQuality",
                                               "printer-resolution",
                                               "Resolution",
                                               "collate",
                                               "multiple-document-handling",
                                               "job-priority",
                                               "job-account-id",
                                               "job-accounting-user-id"};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The /PAPER keyword of a paper the job names (media=A4, a PWG name such as
// iso_a4_210x297mm, PageSize=Letter), where velm has that very paper;
// empty for any other (A3, envelopes, custom sizes).
std::string_view VelmPaperOf(std::string_view media) {
  media = media.substr(0, media.find(','));  // "A4,Tray2": the size comes first
  struct Named {
    std::string_view name;
    std::string_view paper;
  };
  constexpr Named kPapers[] = {{"letter", "LETTER"},
                               {"na_letter_8.5x11in", "LETTER"},
                               {"legal", "LEGAL"},
                               {"na_legal_8.5x14in", "LEGAL"},
                               {"tabloid", "DOUBLE"},
                               {"11x17", "DOUBLE"},
                               {"ledger", "DOUBLE"},
                               {"na_ledger_11x17in", "DOUBLE"},
                               {"statement", "HALF"},
                               {"halfletter", "HALF"},
                               {"na_invoice_5.5x8.5in", "HALF"},
                               {"a4", "A4"},
                               {"iso_a4_210x297mm", "A4"},
                               {"b5", "B5"},
                               {"iso_b5_176x250mm", "B5"}};
  for (const Named& p : kPapers)
    if (SameIgnoringCase(p.name, media)) return p.paper;
  return {};
}

// "N", "N-M" of page-ranges as velm's /PAGES:N:M; false for several ranges
// or anything else.
bool PageRangeSwitch(std::string_view ranges, std::string& word) {
  const auto number = [](std::string_view digits, int& n) {
    if (digits.empty() || digits.size() > 5) return false;
    n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    return n > 0;
  };
  const std::size_t dash = ranges.find('-');
  int first = 0;
  int last = 0;
  if (!number(ranges.substr(0, dash), first)) return false;
  if (dash == std::string_view::npos)
    last = first;
  else if (!number(ranges.substr(dash + 1), last) || last < first)
    return false;
  word = "/PAGES:" + std::to_string(first) + ":" + std::to_string(last);
  return true;
}

// What the job's options ask of velm's layout and of the target's job.
// The velm printer's own switches win: the dialog fills what they leave
// open (a printer made for A3 booklets or manual duplex stays one).
struct JobRequest {
  std::vector<std::string> words;      // switches after the printer's own
  std::vector<std::string> lpOptions;  // lp -o KEY=VALUE
  bool sidesFromLayout = false;        // two-sided, its edge from velm's sheets
  std::string refusal;                 // the job cannot be printed as asked
};

JobRequest RequestOf(std::string_view optionText, const std::vector<std::string>& printerWords,
                     const HeldDuplex& feed, SwitchLookup lookup) {
  bool printerPaper = false;
  bool printerPages = false;
  for (const NamedSwitch& sw : SwitchesOf(printerWords, lookup)) {
    if (sw.name == "PAPER") printerPaper = true;
    if (sw.name == "PAGES") printerPages = true;
  }
  JobRequest request;
  std::string sides;
  std::string media;
  for (const JobOption& option : JobOptionsIn(optionText)) {
    const std::string& name = option.name;
    const std::string& value = option.value;
    if (name == "sides") {
      sides = value;
    } else if (name == "Duplex") {
      sides = value == "DuplexNoTumble" ? "two-sided-long-edge"
              : value == "DuplexTumble" ? "two-sided-short-edge"
              : value == "None"         ? "one-sided"
                                        : sides;
    } else if (name == "media" || name == "PageSize") {
      media = value;
    } else if (name == "page-ranges") {
      std::string word;
      if (printerPages) continue;
      if (!PageRangeSwitch(value, word)) {
        request.refusal =
            "velm prints one range of pages (page-ranges=" + value + "); ask for one, such as 2-5";
        return request;
      }
      request.words.push_back(word);
    } else {
      for (std::string_view passed : kPassedOptions)
        if (name == passed && !value.empty()) request.lpOptions.push_back(name + "=" + value);
    }
  }
  if (!media.empty() && !printerPaper) {
    const std::string_view paper = VelmPaperOf(media);
    if (!paper.empty()) {
      request.words.push_back("/PAPER:" + std::string(paper));
      request.lpOptions.push_back("media=" + media);
    } else {
      Tell("WARNING", "velm has no paper " + media +
                          "; the job is laid out on velm's paper and sent on as that");
    }
  }
  // A manual duplex prints one side in each pass, whatever the dialog says.
  if (feed.active) return request;
  if (feed.targetDuplex || sides.starts_with("two-sided")) {
    if (!feed.targetDuplex) request.words.emplace_back("/FEED:DUPLEX");
    request.sidesFromLayout = true;
  } else if (sides == "one-sided") {
    request.lpOptions.emplace_back("sides=one-sided");
  }
  return request;
}

// The edge velm's two-sided document turns over, as velm wrote it (a
// PostScript document's first duplex feature; a PDF's viewer preference,
// written outside its object streams): "two-sided-short-edge",
// "two-sided-long-edge", or empty when the document says neither.
std::string SidesOfDocument(const std::string& path) {
  const int fd = host::Sys().open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return {};
  const Descriptor file(fd);
  constexpr std::string_view kMarks[] = {"*Duplex DuplexTumble", "*Duplex DuplexNoTumble",
                                         "/Duplex /DuplexFlipShortEdge",
                                         "/Duplex /DuplexFlipLongEdge"};
  std::string window;
  std::vector<char> block(1 << 20);
  std::string found;
  for (;;) {
    const ssize_t n = host::Sys().read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    window.append(block.data(), static_cast<std::size_t>(n));
    std::size_t best = std::string::npos;
    int which = -1;
    for (int k = 0; k < 4; ++k) {
      const std::size_t at = window.find(kMarks[k]);
      if (at != std::string::npos && (best == std::string::npos || at < best)) {
        best = at;
        which = k;
      }
    }
    // PostScript: velm's own setup comes before any document's pages.
    if (which == 0 || which == 1)
      return which == 0 ? "two-sided-short-edge" : "two-sided-long-edge";
    // PDF: the catalog, near the end; the last one written is velm's.
    const std::size_t lastShort = window.rfind(kMarks[2]);
    const std::size_t lastLong = window.rfind(kMarks[3]);
    if (lastShort != std::string::npos || lastLong != std::string::npos)
      found =
          lastLong == std::string::npos || (lastShort != std::string::npos && lastShort > lastLong)
              ? "two-sided-short-edge"
              : "two-sided-long-edge";
    // Only a mark cut at the block's end is looked for again.
    window.erase(0, window.size() > 64 ? window.size() - 64 : 0);
  }
  return found;
}

struct Pass {
  std::string feed;  // a /FEED switch after the queue's own, or empty
  bool held = false;
  std::string output;
};

}  // namespace

int RunCupsBackend(int argc, char** argv, SwitchLookup lookup) {
  signal(SIGPIPE, SIG_IGN);
  // Asked for the devices it finds: a velm printer is made by velm
  // --add-printer, not found.
  if (argc == 1) return kBackendOk;
  if (argc != 6 && argc != 7) {
    const std::string usage = "Usage: velm job-id user title copies options [file]\n";
    (void)!host::Sys().write(STDERR_FILENO, usage.data(), usage.size());
    return kBackendFailed;
  }
  const char* uriValue = std::getenv("DEVICE_URI");
  const std::string uri = uriValue != nullptr ? uriValue : argv[0];
  std::string target;
  std::vector<std::string> words;
  if (!DecodeDeviceUri(uri, target, words))
    return Failed("'" + uri + "' is not a velm printer's device URI");
  const std::string user = argv[2];
  const std::string title = argv[3];
  // Copies of a file given by name are the backend's to make; a document
  // on standard input has its copies already.
  const int copies = argc == 7 ? std::max(1, std::atoi(argv[4])) : 1;

  // The scheduler names this queue in PRINTER; lp and lpstat would take it
  // for the user's chosen printer, and the default named by lpstat -d would
  // be this queue itself.
  const char* printer = std::getenv("PRINTER");
  const std::string self = printer != nullptr ? printer : "";
  unsetenv("PRINTER");
  unsetenv("LPDEST");
  if (target.empty()) target = DefaultDestination();
  if (target.empty()) return Failed("there is no default printer to send the job to");
  if (target == self)
    return Failed("the velm printer " + target + " would send its jobs to itself");

  const std::string velm = VelmProgram();
  if (velm.empty()) return Failed("the velm program is not installed");
  const std::string lp = SpoolerTool("lp");
  if (lp.empty()) return Failed("lp is not installed");

  Descriptor document(argc == 7 ? host::Sys().open(argv[6], O_RDONLY | O_CLOEXEC, 0)
                                : CopyOfStandardInput());
  if (document.get() < 0)
    return Failed(std::string("the document cannot be read: ") + std::strerror(errno));
  JobFolder folder;
  if (folder.path().empty())
    return Failed("no folder for the job in " + TemporaryFolder() + ": " + std::strerror(errno));
  const bool postScript = IsPostScript(document.get());
  const std::string extension = postScript ? ".ps" : ".pdf";
  const std::string format = postScript ? "application/postscript" : "application/pdf";

  const HeldDuplex duplex = HeldDuplexOf(words, lookup);
  JobRequest request = RequestOf(argv[5], words, duplex, lookup);
  if (!request.refusal.empty()) return Failed(request.refusal);
  std::vector<Pass> passes;
  if (duplex.active) {
    passes.push_back({duplex.firstFeed, false, folder.path() + "/first" + extension});
    passes.push_back({duplex.secondFeed, true, folder.path() + "/second" + extension});
  } else {
    passes.push_back({"", false, folder.path() + "/job" + extension});
  }

  // Every pass laid out before any is submitted: a document velm cannot
  // read prints nothing.
  for (const Pass& pass : passes) {
    std::vector<std::string> args{"velm", "-q"};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), request.words.begin(), request.words.end());
    if (!pass.feed.empty()) args.push_back(pass.feed);
    // The document comes on standard input: its headers name what the user
    // printed.
    if (!title.empty()) args.push_back("--title=" + title);
    args.emplace_back("-o");
    args.push_back(pass.output);
    args.emplace_back("-");
    if (host::Sys().lseek(document.get(), 0, SEEK_SET) != 0)
      return Failed(std::string("the document cannot be read: ") + std::strerror(errno));
    ChildProcess child;
    ChildProcess::Options options;
    options.program = velm;
    options.stdinFd = document.get();
    if (const int err = child.Start(args, options); err != 0)
      return Failed(velm + " could not be started: " + std::strerror(err));
    const ChildExit exit = child.Finish();
    if (!exit.Succeeded()) {
      const std::string line = child.FirstDiagnosticLine();
      return Failed(line.empty() ? "velm ended with " + exit.Description() : line);
    }
  }

  if (request.sidesFromLayout) {
    const std::string sides = SidesOfDocument(passes.front().output);
    request.lpOptions.push_back("sides=" + (sides.empty() ? "two-sided-long-edge" : sides));
  }

  std::string printed;
  for (const Pass& pass : passes) {
    std::vector<std::string> args{lp, "-d", target, "-o", "document-format=" + format};
    for (const std::string& option : request.lpOptions) {
      // lp -o splits at blanks: a value that holds one is quoted.
      const std::size_t eq = option.find('=');
      const std::string_view value = std::string_view(option).substr(eq + 1);
      args.emplace_back("-o");
      args.push_back(value.find_first_of(" \t\"'\\") == std::string_view::npos
                         ? option
                         : option.substr(0, eq + 1) + OptionValue(value));
    }
    if (!user.empty()) args.insert(args.end(), {"-U", user});
    const std::string heldTitle = "velm: " + duplex.secondName + " held, velm --release";
    args.insert(args.end(), {"-t", pass.held ? heldTitle + " - " + title : title});
    if (copies > 1) args.insert(args.end(), {"-n", std::to_string(copies)});
    if (pass.held) args.insert(args.end(), {"-H", "indefinite"});
    int input = ChildProcess::kNull;
    if (postScript) {
      input = OpenWithoutEndOfJob(pass.output);
      if (input < 0)
        return Failed("velm's document cannot be read again: " + std::string(std::strerror(errno)));
    } else {
      args.push_back(pass.output);
    }
    const Descriptor spooled(input);
    const ProgramRun run = RunProgram(args, input);
    if (!run.Succeeded()) return Failed(run.Failure("lp -d " + target));
    const std::string id = RequestIdIn(run.said);
    if (!pass.held) {
      printed = id;
      continue;
    }
    // The held job's name says how to release it, with its own id.
    if (!id.empty()) {
      const ProgramRun named =
          RunProgram({lp, "-U", user, "-i", id, "-o",
                      "job-name=" + OptionValue(heldTitle + " " + id + " - " + title)});
      if (!named.Succeeded()) Tell("WARNING", named.Failure("lp -i " + id));
    }
    Tell("INFO", "velm: the first pass went to " + target +
                     (printed.empty() ? "" : " as job " + printed) + "; the " + duplex.secondName +
                     " are held as job " + id +
                     ": put the printed sheets back in and run velm --release " + id);
  }
  if (!duplex.active) Tell("INFO", "velm: sent to " + target + " as job " + printed);
  return kBackendOk;
}

}  // namespace velm::host
