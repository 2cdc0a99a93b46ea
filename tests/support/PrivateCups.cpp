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
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace velm::test {
namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";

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
  std::string key;
  key += static_cast<char>(name.size() >> 8);
  key += static_cast<char>(name.size() & 0xFF);
  key += name;
  std::size_t at = control.find(key);
  if (at == std::string::npos || at + key.size() + 2 > control.size()) return {};
  at += key.size();
  std::size_t length =
      (static_cast<unsigned char>(control[at]) << 8) | static_cast<unsigned char>(control[at + 1]);
  return control.substr(at + 2, length);
}

// An integer or enum of a control file (four bytes, most significant
// first); 0 when it has none.
int IntegerOf(const std::string& control, const std::string& name) {
  const std::string value = AttributeText(control, name);
  if (value.size() != 4) return 0;
  int number = 0;
  for (char c : value) number = (number << 8) | static_cast<unsigned char>(c);
  return number;
}

int StateOf(const std::string& control) { return IntegerOf(control, "job-state"); }

}  // namespace

bool PrivateCups::Installed() { return access(kCupsd, X_OK) == 0 && HaveProgram("lp"); }

std::string PrivateCups::ConfigFile(const std::string& name) const { return dir_.File(name); }

std::string PrivateCups::VelmBackend() {
  const std::string velm = VelmBinary();
  if (velm.empty()) return {};
  const std::string backend = velm.substr(0, velm.rfind('/') + 1) + "velm-backend";
  return access(backend.c_str(), X_OK) == 0 ? backend : std::string();
}

bool PrivateCups::MakeServerBin(std::string& serverBin) {
  namespace fs = std::filesystem;
  const std::string backend = VelmBackend();
  if (backend.empty()) {
    problem_ = "velm-backend is not built";
    return false;
  }
  std::error_code ec;
  serverBin = dir_.File("serverbin");
  fs::create_directory(serverBin, ec);
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib/cups", ec)) {
    const std::string name = e.path().filename().string();
    if (name != "backend") fs::create_symlink(e.path(), serverBin + "/" + name, ec);
  }
  fs::create_directory(serverBin + "/backend", ec);
  for (const fs::directory_entry& e : fs::directory_iterator("/usr/lib/cups/backend", ec))
    fs::create_symlink(e.path(), serverBin + "/backend/" + e.path().filename().string(), ec);
  // A link: the backend finds the velm under test beside its own file.
  fs::create_symlink(backend, serverBin + "/backend/velm", ec);
  if (ec) problem_ = "cannot link velm's backend: " + ec.message();
  return !ec;
}

PrivateCups::PrivateCups(bool withVelmBackend) {
  if (!Installed()) {
    problem_ = "cupsd or lp is not installed";
    return;
  }
  const std::string root = dir_.path();
  std::string serverBin = "/usr/lib/cups";
  if (withVelmBackend && !MakeServerBin(serverBin)) return;
  // The backend runs as the scheduler's unprivileged user when the tests
  // run as root: it must reach the socket and the temporary folder.
  if (withVelmBackend) chmod(root.c_str(), 0755);
  std::filesystem::create_directory(root + "/home");
  for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd", "ssl"})
    mkdir((root + "/" + sub).c_str(), 0755);
  dir_.Write("cupsd.conf",
             "Listen " + root +
                 "/cups.sock\n"
                 "LogLevel warn\n"
                 "DirtyCleanInterval 0\n"
                 "WebInterface No\n"
                 "Browsing No\n"
                 "DefaultAuthType None\n"
                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                 "  </Limit>\n</Policy>\n");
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
                                    serverBin +
                                    "\n"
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
    int null = open("/dev/null", O_RDWR);
    int log = open(ConfigFile("log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(log >= 0 ? log : null, 1);
    dup2(log >= 0 ? log : null, 2);
    setsid();
    const std::string conf = ConfigFile("cupsd.conf");
    const std::string files = ConfigFile("cups-files.conf");
    execl(kCupsd, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    problem_ = "fork failed";
    return;
  }
  pid_ = pid;
  // Ready once it takes connections; gone if it gave up.
  for (int i = 0; i < 400; ++i) {
    if (CanConnect(root + "/cups.sock")) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      problem_ = "cupsd ended at start: " + dir_.Read("log/cupsd.out") + dir_.Read("log/error_log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  problem_ = "cupsd does not answer: " + dir_.Read("log/error_log");
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PrivateCups::~PrivateCups() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

std::vector<std::string> PrivateCups::Environment() const {
  // lp reads the user's ~/.cups (lpoptions, client.conf) and LPDEST and
  // PRINTER before the scheduler's default: none of the tester's own.
  return {"CUPS_SERVER=" + dir_.path() + "/cups.sock", "HOME=" + dir_.path() + "/home", "LPDEST",
          "PRINTER"};
}

std::string PrivateCups::Log() const { return dir_.Read("log/error_log"); }

bool PrivateCups::Settled(const std::string& queue) const {
  // lpstat -o lists the jobs not completed: none left once the backend has
  // taken each.
  for (int i = 0; i < 800; ++i) {
    const HostRunResult run = RunProgram({"lpstat", "-o", queue}, dir_.path(), "", Environment());
    if (run.exitCode == 0 && run.out.find_first_not_of(" \n") == std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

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
      const std::string uri = AttributeText(control, "job-printer-uri");
      job.queue = uri.substr(uri.rfind('/') + 1);
      jobs.push_back(job);
    }
  }
  closedir(d);
  std::sort(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return jobs;
}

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
    std::snprintf(number, sizeof number, "%05d", job.id);
    job.document = dir_.Read(std::string("spool/d") + number + "-001");
    // The scheduler writes the control file a moment after the job.
    std::string control;
    for (int i = 0; i < 200 && control.empty(); ++i) {
      control = dir_.Read(std::string("spool/c") + number);
      if (control.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    job.title = AttributeText(control, "job-name");
    job.user = AttributeText(control, "job-originating-user-name");
    job.copies = IntegerOf(control, "copies");
    job.state = StateOf(control);
    std::string uri = AttributeText(control, "job-printer-uri");
    job.queue = uri.substr(uri.rfind('/') + 1);
  }
  return jobs;
}

}  // namespace velm::test
