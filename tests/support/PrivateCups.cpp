/*
 * Starts a scheduler confined to a temporary folder and reads its results back from the files it
 * leaves there. The constructor lays out the folder, writes the configuration and two queues, then
 * forks cupsd and returns once its socket takes a connection. A step found to fail leaves its
 * reason in problem_ and pid_ at -1, which running() reports. Jobs are decoded from the spool's
 * control files, and printed output comes from the files the folder backend writes. Waiting is
 * polling in 25 ms steps with a bounded number of tries, so a stuck scheduler yields a failed
 * result, not a hang.
 */
#include "support/PrivateCups.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace velm::test {
namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kServerBin = "/usr/lib/cups";

// A backend that writes each job into the folder of its device URI
// (folder:/path): job-ID.out, whole once it is there, and beside it the
// job's options and its types.
constexpr const char* kFolderBackend =
    "#!/bin/sh\n"
    "if [ $# -eq 0 ]; then echo 'direct folder \"Unknown\" \"velm test folder\"'; exit 0; fi\n"
    "dir=\"${DEVICE_URI#folder:}\"\n"
    "if [ -n \"$6\" ]; then cat \"$6\"; else cat; fi > \"$dir/job-$1.part\" || exit 1\n"
    "printf '%s\\n' \"$5\" > \"$dir/job-$1.options\"\n"
    "printf '%s\\n%s\\n' \"$CONTENT_TYPE\" \"$FINAL_CONTENT_TYPE\" > \"$dir/job-$1.type\"\n"
    "mv \"$dir/job-$1.part\" \"$dir/job-$1.out\"\n";

// A probe that connects and hangs up at once. Before cupsd listens, the socket file is missing or
// refuses, so false simply means "not yet" to the constructor's loop.
bool CanConnect(const std::string& socketPath) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// The text value of an attribute in a job's control file (IPP encoding:
// name length, name, value length, value).
std::string AttributeText(const std::string& control, const std::string& name) {
  // The two length bytes in front make the match exact: "sides" is searched as 00 05 s i d e s,
  // which does not occur in the entry of a longer name such as "sides-supported", stored with 00
  // 0F.
  std::string key;
  key += static_cast<char>(name.size() >> 8);
  key += static_cast<char>(name.size() & 0xFF);
  key += name;
  std::size_t at = control.find(key);
  // Both bytes of the value length must be present before they are read below.
  if (at == std::string::npos || at + key.size() + 2 > control.size()) return {};
  at += key.size();
  // For example 00 13 gives 19, the length of "two-sided-long-edge". The casts keep bytes of 0x80
  // and above from turning negative. If the text ends early, substr returns what there is.
  std::size_t length =
      (static_cast<unsigned char>(control[at]) << 8) | static_cast<unsigned char>(control[at + 1]);
  return control.substr(at + 2, length);
}

// An integer or enum of a control file (four bytes, most significant
// first); 0 when it has none.
int IntegerOf(const std::string& control, const std::string& name) {
  // The bytes 00 00 00 05 give 5. A missing attribute comes back as an empty string, so the size
  // test covers that case as well as values of another type.
  const std::string value = AttributeText(control, name);
  if (value.size() != 4) return 0;
  int number = 0;
  for (char c : value) number = (number << 8) | static_cast<unsigned char>(c);
  return number;
}

// The length prefix matters here too: "job-state" (9) is not confused with "job-state-reasons"
// (17). With no state found the result is 0, which Job::Withdrawn does not count as withdrawn.
int StateOf(const std::string& control) { return IntegerOf(control, "job-state"); }

}  // namespace

bool PrivateCups::Installed() { return access(kCupsd, X_OK) == 0 && HaveProgram("lp"); }

std::string PrivateCups::ConfigFile(const std::string& name) const { return dir_.File(name); }

// Keeps the folder part of the path up to and including the last slash, so /b/velm leads to
// /b/velm-backend. A file that is there but not executable counts as not built.
std::string PrivateCups::VelmBackend() {
  const std::string velm = VelmBinary();
  if (velm.empty()) return {};
  const std::string backend = velm.substr(0, velm.rfind('/') + 1) + "velm-backend";
  return access(backend.c_str(), X_OK) == 0 ? backend : std::string();
}

// Needs serverBin/backend to exist already. On false, problem_ is set and the constructor gives up
// before starting cupsd.
bool PrivateCups::LinkVelmBackend(const std::string& serverBin) {
  const std::string backend = VelmBackend();
  if (backend.empty()) {
    problem_ = "velm-backend is not built";
    return false;
  }
  // A link: the backend finds the velm under test beside its own file.
  if (symlink(backend.c_str(), (serverBin + "/backend/velm").c_str()) != 0) {
    problem_ = std::string("cannot link velm's backend: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The order matters: folders come before the files written into them, and the configuration,
// backends and queues must be complete before the fork, since cupsd reads them as it starts.
PrivateCups::PrivateCups(bool withVelmBackend) {
  if (!Installed()) {
    problem_ = "cupsd or lp is not installed";
    return;
  }
  const std::string root = dir_.path();
  // The backend runs as the scheduler's unprivileged user when the tests
  // run as root: it must reach the socket and the temporary folder.
  if (withVelmBackend) chmod(root.c_str(), 0755);
  std::filesystem::create_directory(root + "/home");
  for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd", "ssl", "printed"})
    mkdir((root + "/" + sub).c_str(), 0755);
  // Filters and backends of a scheduler started by root run as an
  // unprivileged user: they write here too.
  for (const char* sub : {"tmp", "printed"}) chmod((root + "/" + sub).c_str(), 01777);
  // The system's filters and helpers, and a backend of the tests' own.
  const std::string bin = root + "/serverbin";
  mkdir(bin.c_str(), 0755);
  mkdir((bin + "/backend").c_str(), 0755);
  // The programs are linked folder by folder, leaving out "backend", so that this scheduler has a
  // backend folder of its own holding just what the tests put there.
  for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "driver", "monitor"}) {
    if (symlink((std::string(kServerBin) + "/" + sub).c_str(), (bin + "/" + sub).c_str()) != 0 &&
        errno != EEXIST) {
      problem_ = "cannot link the scheduler's programs";
      return;
    }
  }
  // The file name is the scheme of the device URI: a queue on folder:/path is served by this
  // script, which therefore has to be executable.
  dir_.Write("serverbin/backend/folder", kFolderBackend);
  chmod((bin + "/backend/folder").c_str(), 0755);
  if (withVelmBackend && !LinkVelmBackend(bin)) return;
  // The Listen path is the one CanConnect probes and Environment hands to clients.
  // DirtyCleanInterval 0 makes cupsd write changed state out without its usual delay, which
  // matters because job states are read from the files on disk.
  dir_.Write("cupsd.conf",
             "Listen " + root +
                 "/cups.sock\n"
                 "LogLevel warn\n"
                 "DirtyCleanInterval 0\n"
                 // Printed jobs keep their documents, for the tests to read.
                 "PreserveJobFiles Yes\n"
                 "WebInterface No\n"
                 "Browsing No\n"
                 "DefaultAuthType None\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                 "  </Limit>\n</Policy>\n");
  // Each folder and log cupsd writes to is directed below root, away from those of a system
  // scheduler. RequestRoot is the spool that Jobs and AllJobs read. FileDevice Yes permits the
  // file: device URI the two queues below use.
  dir_.Write("cups-files.conf", "ServerRoot " + root +
                                    "\n"
                                    "RequestRoot " +
                                    root +
                                    "/spool\n"
                                    "TempDir " +
                                    root +
                                    "/tmp\n"
                                    "CacheDir " +
                                    root +
                                    "/cache\n"
                                    "StateDir " +
                                    root +
                                    "/state\n"
                                    "ServerKeychain " +
                                    root +
                                    "/ssl\n"
                                    "CreateSelfSignedCerts no\n"
                                    "ServerBin " +
                                    root +
                                    "/serverbin\n"
                                    "DataDir /usr/share/cups\n"
                                    "AccessLog " +
                                    root +
                                    "/log/access_log\n"
                                    "ErrorLog " +
                                    root +
                                    "/log/error_log\n"
                                    "PageLog " +
                                    root +
                                    "/log/page_log\n"
                                    "Printcap " +
                                    root +
                                    "/printcap\n"
                                    "FileDevice Yes\n"
                                    "Sandboxing Relaxed\n"
                                    "SystemGroup root\n");
  // Stopped queues accept jobs and keep them.
  std::string printers;
  // Just one queue is written as DefaultPrinter, so a job sent without a destination lands in
  // velm-default. Both are stopped, so nothing reaches their /dev/null device.
  for (const char* queue : {"velm-default", "velm-other"}) {
    const bool isDefault = std::string(queue) == "velm-default";
    printers += std::string(isDefault ? "<DefaultPrinter " : "<Printer ") + queue +
                ">\n"
                "Info velm test queue\nDeviceURI file:///dev/null\nState Stopped\n"
                "StateMessage paused by the test\nAccepting Yes\nShared No\n"
                "JobSheets none none\nOpPolicy default\nErrorPolicy stop-printer\n" +
                (isDefault ? "</DefaultPrinter>\n" : "</Printer>\n");
  }
  dir_.Write("printers.conf", printers);
  if (withVelmBackend) chmod(ConfigFile("tmp").c_str(), 01777);

  pid_t pid = fork();
  if (pid == 0) {
    // If the log cannot be opened, output goes to /dev/null instead, so cupsd does not write into
    // the test's own output.
    int null = open("/dev/null", O_RDWR);
    int log = open(ConfigFile("log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(log >= 0 ? log : null, 1);
    dup2(log >= 0 ? log : null, 2);
    // A session of its own keeps signals typed at the terminal, such as Ctrl-C, from reaching
    // cupsd directly; the destructor is what ends it.
    setsid();
    const std::string conf = ConfigFile("cupsd.conf");
    const std::string files = ConfigFile("cups-files.conf");
    // With -f cupsd stays in the foreground and does not fork itself away, so the pid from fork
    // remains the scheduler's and can be waited for and signalled.
    execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips destructors and exit handlers, so the child does
    // not delete the temporary folder the parent is still using.
    _exit(127);
  }
  if (pid < 0) {
    problem_ = "fork failed";
    return;
  }
  pid_ = pid;
  // Ready once it takes connections; gone if it gave up.
  for (int i = 0; i < 400; ++i) {
    // Tried up to 400 times, 25 ms apart, which gives cupsd about 10 seconds to come up.
    if (CanConnect(root + "/cups.sock")) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The process has been reaped, so its number may be reused; -1 keeps the destructor from
      // signalling a stranger.
      pid_ = -1;
      problem_ = "cupsd ended at start: " + dir_.Read("log/cupsd.out") + dir_.Read("log/error_log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  problem_ = "cupsd does not answer: " + dir_.Read("log/error_log");
  // Still running but not answering: it is killed and reaped here, so that running() is false and
  // no process is left behind.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PrivateCups::~PrivateCups() {
  // More than a shortcut: kill with a pid of -1 would signal every process the user is allowed to
  // signal.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  // Allows about 5 seconds for an orderly stop before SIGKILL. The process is reaped in either
  // case before dir_, a member, is destroyed and its folder removed.
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

// LPDEST and PRINTER stand without "=", which RunProgram takes as a request to remove them from
// the environment.
std::vector<std::string> PrivateCups::Environment() const {
  // lp reads the user's ~/.cups (lpoptions, client.conf) and LPDEST and
  // PRINTER before the scheduler's default: none of the tester's own.
  return {"CUPS_SERVER=" + dir_.path() + "/cups.sock", "HOME=" + dir_.path() + "/home", "LPDEST",
          "PRINTER"};
}

std::string PrivateCups::Log() const { return dir_.Read("log/error_log"); }

// Tries 800 times with 25 ms between, so 20 seconds plus the time lpstat itself takes. A queue
// that never had a job is settled at once, while a stopped queue holding jobs uses up the whole
// wait and gives false.
bool PrivateCups::Settled(const std::string& queue) const {
  // lpstat -o lists the jobs not completed: none left once the backend has
  // taken each.
  for (int i = 0; i < 800; ++i) {
    const HostRunResult run = RunProgram({"lpstat", "-o", queue}, dir_.path(), "", Environment());
    // A failing lpstat may also print nothing, so empty output counts only together with exit code
    // 0.
    if (run.exitCode == 0 && run.out.find_first_not_of(" \n") == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Reads each control file once, without waiting. Beyond the document, user and copies also keep
// their defaults here; use Jobs when those are needed.
std::vector<PrivateCups::Job> PrivateCups::AllJobs() const {
  std::vector<Job> jobs;
  DIR* d = opendir(ConfigFile("spool").c_str());
  if (d == nullptr) return jobs;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // c<id>: the control file of job <id>.
    if (name.size() == 6 && name[0] == 'c') {
      Job job;
      job.id = std::stoi(name.substr(1));
      const std::string control = dir_.Read("spool/" + name);
      job.title = AttributeText(control, "job-name");
      job.state = StateOf(control);
      job.documentFormat = AttributeText(control, "document-format");
      job.sides = AttributeText(control, "sides");
      job.control = control;
      const std::string uri = AttributeText(control, "job-printer-uri");
      // The queue is the last part of the printer URI. Without a slash rfind gives npos, and npos
      // + 1 wraps to 0, so the whole text, possibly empty, is taken.
      job.queue = uri.substr(uri.rfind('/') + 1);
      jobs.push_back(job);
    }
  }
  closedir(d);
  // readdir returns entries in no particular order; rising job numbers give oldest first.
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return jobs;
}

// Works in two passes: document files give the job numbers, then each job's files are read. A job
// whose document has not been stored is therefore not listed.
std::vector<PrivateCups::Job> PrivateCups::Jobs() const {
  std::vector<Job> jobs;
  DIR* d = opendir(ConfigFile("spool").c_str());
  if (d == nullptr) return jobs;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // d<id>-001: the document of job <id>.
    if (name.size() == 10 && name[0] == 'd' && name.substr(6) == "-001") {
      Job job;
      job.id = std::stoi(name.substr(1, 5));
      jobs.push_back(job);
    }
  }
  closedir(d);
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  for (Job& job : jobs) {
    char number[8];
    // Puts back the leading zeros that stoi dropped, 12 becoming 00012, to rebuild both file
    // names.
    std::snprintf(number, sizeof number, "%05d", job.id);
    job.document = dir_.Read(std::string("spool/d") + number + "-001");
    // The scheduler writes the control file a moment after the job.
    std::string control;
    // Waits up to about 5 seconds for each job. If the control file stays empty, the job is still
    // returned, with its document but with empty texts and zero numbers.
    for (int i = 0; i < 200 && control.empty(); ++i) {
      control = dir_.Read(std::string("spool/c") + number);
      if (control.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    job.title = AttributeText(control, "job-name");
    job.user = AttributeText(control, "job-originating-user-name");
    job.copies = IntegerOf(control, "copies");
    job.state = StateOf(control);
    job.documentFormat = AttributeText(control, "document-format");
    job.sides = AttributeText(control, "sides");
    job.control = control;
    std::string uri = AttributeText(control, "job-printer-uri");
    job.queue = uri.substr(uri.rfind('/') + 1);
  }
  return jobs;
}

std::string PrivateCups::Attribute(const Job& job, const std::string& name) {
  return AttributeText(job.control, name);
}

bool PrivateCups::CanAddQueues() {
  return Installed() && HaveProgram("lpadmin") &&
         access("/usr/share/cups/drv/sample.drv", R_OK) == 0;
}

// Needs a running scheduler, reached through Environment. The place of -E matters to lpadmin:
// after -p it enables the queue and lets it accept jobs, whereas before it would ask for
// encryption.
std::string PrivateCups::AddPrintingQueue(const std::string& name, const std::string& model) {
  std::vector<std::string> env = Environment();
  HostRunResult r =
      RunProgram({"lpadmin", "-p", name, "-E", "-v", "folder:" + dir_.File("printed"), "-m", model},
                 dir_.path(), "", env);
  if (r.exitCode != 0) return "lpadmin: " + r.err;
  return {};
}

bool PrivateCups::WaitForPrinted(int id, Printed& printed) const {
  const std::string base = "printed/job-" + std::to_string(id);
  for (int i = 0; i < 1200; ++i) {
    // The script renames .part to .out as its last step, after writing the options and types, so
    // once .out exists the three files can be read without a further wait.
    if (access(dir_.File(base + ".out").c_str(), F_OK) == 0) {
      printed.data = dir_.Read(base + ".out");
      printed.options = dir_.Read(base + ".options");
      const std::string types = dir_.Read(base + ".type");
      const std::size_t line = types.find('\n');
      // The first line is the type submitted, the second the type after filtering. With no newline
      // at all, the whole text becomes contentType and finalContentType is left as the caller
      // passed it. options keeps the newline the script ends it with.
      printed.contentType = types.substr(0, line);
      if (line != std::string::npos) {
        printed.finalContentType = types.substr(line + 1);
        while (!printed.finalContentType.empty() && printed.finalContentType.back() == '\n')
          printed.finalContentType.pop_back();
      }
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

}  // namespace velm::test
