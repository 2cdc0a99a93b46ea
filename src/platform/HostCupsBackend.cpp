#include "platform/HostCupsBackend.h"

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

#include "platform/HostPlatform.h"
#include "platform/HostPrinterQueue.h"
#include "platform/HostSignals.h"
#include "platform/HostSystemCalls.h"
#include "platform/HostTemporaryFile.h"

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
    if (!pass.feed.empty()) args.push_back(pass.feed);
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

  std::string printed;
  for (const Pass& pass : passes) {
    std::vector<std::string> args{lp, "-d", target, "-o", "document-format=" + format};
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
