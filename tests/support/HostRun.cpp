/*
 * Runs programs as child processes for the tests and gives back their exit codes and output, with
 * helpers that build, render and inspect documents through such runs. A run prepares its arguments
 * and environment before the fork, then the parent feeds standard input and drains both outputs in
 * one poll loop until everything is closed, and only then reaps the child. Background runs write
 * to files instead, so a test can look at them or send signals while they go on. The renderers put
 * their pages into a temporary folder, which removes itself with its object, and load them as grey
 * rasters whose dark pixels can be counted.
 */
#include "support/HostRun.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

extern char** environ;

namespace velm::test {

// mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the template.
// On failure path_ stays empty, which the destructor checks.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velm-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // Folders made read-only by a test must be writable again to be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The iterator yields a folder before descending into it, so the new mode is in place when the
    // next increment opens it.
    if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
  }
  // The walk yields what lies under path_ but not path_ itself, and removing its entries needs
  // write permission on it.
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream f(File(name), std::ios::binary);
  f << content;
}

// A file that cannot be opened reads as an empty text, the same as a file without content.
std::string TempDir::Read(const std::string& name) const {
  std::ifstream f(File(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Empty when the build defines no VELM_BINARY or when the file it names cannot be executed.
std::string VelmBinary() {
#ifdef VELM_BINARY
  std::string path = VELM_BINARY;
  if (access(path.c_str(), X_OK) == 0) return path;
#endif
  return {};
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

void IsolateFromTheUsersSettings() {
  // Under /dev/null no folder can be made: nothing is read, and a /CLone
  // that falls back to the user's block fails, unless a test names a
  // folder of its own.
  setenv("XDG_CONFIG_HOME", "/dev/null", 1);
  // Nor do the machine's own system defaults; a test that writes some
  // names a file of its own.
  setenv("VELM_SYSTEM_DEFAULTS", "/dev/null/velm-defaults", 1);
  unsetenv("VELM");
}

// To be called in a forked child: it does not return. It allocates and changes the environment, so
// it suits a fork from a process with one thread; PreparedExec is for the others.
void ExecInChild(const std::vector<std::string>& argv, const std::string& directory,
                 const std::vector<std::string>& extraEnv) {
  // The test's own handling of these signals is not the program's.
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) signal(sig, SIG_DFL);
  if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
  IsolateFromTheUsersSettings();
  // "NAME=value" is set; a bare "NAME" is removed.
  for (const std::string& e : extraEnv) {
    // putenv keeps the pointer instead of copying the text, so the strings of extraEnv must live
    // until execvp.
    if (e.find('=') == std::string::npos)
      unsetenv(e.c_str());
    else
      putenv(const_cast<char*>(e.c_str()));
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached when execvp failed. _exit leaves the stdio buffers inherited from the parent
  // unflushed, which would otherwise be written twice.
  _exit(127);
}

namespace {

// A program to start, made ready before the fork: the tests start programs
// from several threads at once, and a child of a threaded process may not
// allocate or touch the environment between fork and exec (another thread
// may have held the allocator's lock at the fork: the child would hang,
// holding other runs' pipes open).
struct PreparedExec {
  // Owns the strings that envp points into: after the constructor it must not change, and a copied
  // object would still point into the original's strings.
  std::vector<std::string> env;
  std::vector<char*> envp;
  // Points into the caller's argv, which therefore has to outlive this object's use.
  std::vector<char*> args;
  std::string directory;
  std::string program;  // the file to run, found on the program's PATH

  PreparedExec(const std::vector<std::string>& argv, const std::string& dir,
               const std::vector<std::string>& extraEnv)
      : directory(dir) {
    // Drops earlier entries of the same name, then adds the new one if it has a "=". A later call
    // thus replaces an earlier one, and a bare name just removes.
    auto set = [&](const std::string& entry) {
      const std::string name = entry.substr(0, entry.find('='));
      env.erase(std::remove_if(env.begin(), env.end(),
                               [&](const std::string& e) {
                                 // The "=" is part of the comparison, so that removing "VELM"
                                 // leaves "VELM_SYSTEM_DEFAULTS=..." in place.
                                 return e.compare(0, name.size() + 1, name + "=") == 0;
                               }),
                env.end());
      if (entry.find('=') != std::string::npos) env.push_back(entry);
    };
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    // As IsolateFromTheUsersSettings does, then the test's own entries
    // ("NAME=value" sets, a bare "NAME" removes).
    set("XDG_CONFIG_HOME=/dev/null");
    set("VELM_SYSTEM_DEFAULTS=/dev/null/velm-defaults");
    set("VELM");
    for (const std::string& e : extraEnv) set(e);
    // Pointers are taken after the last change to env, because a growing or shrinking vector moves
    // its strings.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Looked up on the PATH the program will have, as execvp in the child
    // did after the environment was set.
    program = argv.empty() ? std::string() : argv[0];
    // A name with a slash is a path already and is not searched for, as with execvp.
    if (!program.empty() && program.find('/') == std::string::npos) {
      std::string path = "/usr/local/bin:/usr/bin:/bin";
      for (const std::string& e : env)
        if (e.compare(0, 5, "PATH=") == 0) path = e.substr(5);
      // An empty PATH entry stands for the working folder. With "/a:" the first pass tries "/a"
      // and sets at to 3; the "<=" admits a second pass at the end of the text, which tries ".".
      for (std::size_t at = 0; at <= path.size();) {
        const std::size_t end = std::min(path.find(':', at), path.size());
        const std::string dir = end > at ? path.substr(at, end - at) : ".";
        const std::string candidate = dir + "/" + program;
        // Without a match program keeps its bare name. execve does no search and takes it as a
        // path in the working folder; if that fails, the child ends with 127.
        if (access(candidate.c_str(), X_OK) == 0) {
          program = candidate;
          break;
        }
        at = end + 1;
      }
    }
  }

  // In the forked child: only calls that are safe there. Without a
  // controlling terminal (the program must never wait for keys).
  [[noreturn]] void Exec() const {
    setsid();
    // Ignored signals stay ignored across exec, and Run ignores SIGPIPE in the parent, so the
    // program would inherit that without this reset.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) signal(sig, SIG_DFL);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
};

// Distinct from -1, which means a closed input, and from real descriptors, which start at 0.
constexpr int kStdinFromBytes = -2;

// stdinFd: kStdinFromBytes (a pipe fed with stdinBytes), -1 (closed), or a
// descriptor the program reads.
HostRunResult Run(const std::vector<std::string>& argv, const std::string& directory,
                  const std::string& stdinBytes, int stdinFd, bool closeStandardError,
                  const std::vector<std::string>& extraEnv) {
  HostRunResult result;
  // A program that ends before reading all of its input (a refused switch)
  // must not take the test down with SIGPIPE: the write just fails.
  signal(SIGPIPE, SIG_IGN);
  // Index 0 is the reading end and 1 the writing end: the child uses in[0], out[1] and err[1], the
  // parent the other three.
  int in[2], out[2], err[2];
  // Closed on exec: a run started by another thread at the same time must
  // not hold this one's pipes open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
    return result;
  // A program that ends before it has read all its input (a bad switch)
  // must not end the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  const PreparedExec exec(argv, directory, extraEnv);
  pid_t pid = fork();
  if (pid == 0) {
    if (stdinFd == kStdinFromBytes)
      dup2(in[0], 0);
    else if (stdinFd < 0)
      close(0);
    else
      dup2(stdinFd, 0);
    // dup2 does not carry the close-on-exec flag over, so the copies at 0, 1 and 2 survive the
    // exec while the pipe's own descriptors do not.
    dup2(out[1], 1);
    if (closeStandardError)
      close(2);
    else
      dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // A descriptor from 0 to 2 is left alone, since closing it would take away one of the standard
    // streams just set up.
    if (stdinFd > 2) close(stdinFd);
    exec.Exec();
  }
  close(in[0]);
  // The parent must give up its writing ends, or its reads would not come to an end of file after
  // the program has closed its own.
  close(out[1]);
  close(err[1]);
  std::size_t sent = 0;
  // Closing at once lets a program reading the pipe see the end of its input. The same happens
  // when input comes from elsewhere and the pipe is not used.
  if (stdinBytes.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A blocking write of more than the pipe holds could wait for a program that itself waits for
    // its output to be read. Non-blocking, it takes what fits and the loop goes on reading.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  bool outOpen = true, errOpen = true;
  char buf[65536];
  while (outOpen || errOpen || in[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    // The 60000 ms begin anew with each pass, so they limit the silence between two events and not
    // the length of the run.
    if (poll(fds, n, 60000) <= 0) {
      // A run that says nothing for a minute hangs: end it and report.
      kill(pid, SIGKILL);
      result.err += "\n[killed: no progress for 60 s]";
      break;
    }
    for (int i = 0; i < n; ++i) {
      // poll also reports hang-ups and errors that were not asked for; they go on to the read or
      // write below, which then shows the end of that pipe.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], stdinBytes.data() + sent, stdinBytes.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        // A failed write counts as the end of the input: the rest is dropped, while the output is
        // still collected.
        if (w < 0 || sent == stdinBytes.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r <= 0) {
        if (fds[i].fd == out[0])
          outOpen = false;
        else
          errOpen = false;
        continue;
      }
      (fds[i].fd == out[0] ? result.out : result.err).append(buf, static_cast<std::size_t>(r));
    }
  }
  // Still open when the loop was left by the kill.
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  // Reaping comes after the pipes are drained: a program blocked on a full pipe would not exit,
  // and a wait before that would not return.
  waitpid(pid, &status, 0);
  // -1 stands for an end by a signal, including the SIGKILL above; exit codes lie between 0 and
  // 255.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

HostRunResult RunProgram(const std::vector<std::string>& argv, const std::string& directory,
                         const std::string& stdinBytes, const std::vector<std::string>& extraEnv) {
  return Run(argv, directory, stdinBytes, kStdinFromBytes, false, extraEnv);
}

HostRunResult RunProgramWith(const std::vector<std::string>& argv, const std::string& directory,
                             int stdinFd, bool closeStandardError,
                             const std::vector<std::string>& extraEnv) {
  // The empty text makes Run close its own input pipe at once; the program reads stdinFd or, with
  // -1, has its input closed.
  return Run(argv, directory, "", stdinFd, closeStandardError, extraEnv);
}

// Output goes to files, not pipes: nobody has to drain them for the program to go on, and a test
// can read them during the run.
BackgroundRun::BackgroundRun(const std::vector<std::string>& argv, const std::string& directory,
                             const std::vector<std::string>& extraEnv) {
  int in[2];
  if (pipe(in) != 0) return;
  std::string outFile = files_.File("out"), errFile = files_.File("err");
  const PreparedExec exec(argv, directory, extraEnv);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    // With its own copy of the writing end open, the program would not see the end of its input
    // when the test calls CloseInput.
    close(in[1]);
    int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    exec.Exec();
  }
  close(in[0]);
  stdin_ = in[1];
  pid_ = pid;
}

// A run not yet waited for is killed and reaped here, before files_, as a member, is destroyed
// after this body.
BackgroundRun::~BackgroundRun() {
  CloseInput();
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

void BackgroundRun::CloseInput() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
}

void BackgroundRun::Signal(int sig) {
  // A status_ of -1 means not reaped yet. Once reaped, the process number may belong to another
  // process, which must not get the signal.
  if (pid_ > 0 && status_ == -1) kill(pid_, sig);
}

// Returns the raw status of waitpid, not the exit code: a program ending with exit(1) gives 256,
// to be taken apart with WIFEXITED and WEXITSTATUS. The status is kept because a reaped child
// cannot be waited for twice.
int BackgroundRun::Wait() {
  if (pid_ <= 0) return -1;
  if (status_ != -1) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = status;
  return status_;
}

std::string BackgroundRun::Output() const { return files_.Read("out"); }
std::string BackgroundRun::Errors() const { return files_.Read("err"); }

// Reads no more than the given number of bytes, however long the file is, and cuts the text to
// what was there: 30 bytes in the file and a most of 100 give 30.
std::string BackgroundRun::ErrorsHead(std::size_t most) const {
  std::ifstream f(files_.File("err"), std::ios::binary);
  std::string text(most, '\0');
  f.read(text.data(), static_cast<std::streamsize>(most));
  text.resize(static_cast<std::size_t>(f.gcount()));
  return text;
}

SmallFileSystem::SmallFileSystem(const std::string& path, const std::string& size) : path_(path) {
  // Mounting needs root, and mkdir also refuses a path that exists already; in both cases nothing
  // is mounted.
  if (geteuid() != 0 || mkdir(path.c_str(), 0755) != 0) return;
  mounted_ = mount("velm-test", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  // MNT_DETACH takes the mount out of the tree even while files on it are in use; rmdir would fail
  // on a folder that is still a mount point.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  rmdir(path_.c_str());
}

bool WaitForEntry(const std::string& directory, const std::string& prefix) {
  // 6000 rounds of 10 ms: gives up after about a minute. A folder that does not exist yet lists as
  // empty, so waiting may start before it is made.
  for (int i = 0; i < 6000; ++i) {
    for (const std::string& name : Listing(directory))
      if (name.rfind(prefix, 0) == 0) return true;
    usleep(10000);
  }
  return false;
}

bool WaitForUnnamedFiles(int pid, const std::string& directory, int count) {
  char real[4096];
  // The links under /proc show resolved paths, so a directory reached through a symbolic link has
  // to be resolved before comparing.
  if (realpath(directory.c_str(), real) == nullptr) return false;
  const std::string prefix = std::string(real) + "/";
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string deleted = " (deleted)";
  for (int i = 0; i < 6000; ++i) {
    int found = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
      char target[4096];
      const ssize_t n = readlink(e.path().c_str(), target, sizeof target - 1);
      // A descriptor can be closed between the listing and this call; it is passed over.
      if (n <= 0) continue;
      const std::string t(target, static_cast<std::size_t>(n));
      // Counts open files without a name directly in the directory. For "/tmp/a", "/tmp/a/#12
      // (deleted)" counts, but "/tmp/a/b/#12 (deleted)" has a further slash and "/tmp/a/x" still
      // has its name.
      if (t.rfind(prefix, 0) == 0 && t.size() > deleted.size() &&
          t.compare(t.size() - deleted.size(), deleted.size(), deleted) == 0 &&
          t.find('/', prefix.size()) == std::string::npos)
        ++found;
    }
    if (found >= count) return true;
    usleep(10000);
  }
  return false;
}

// Overlapping finds count, as the search goes on one character after the last: "aa" is found twice
// in "aaa".
std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(directory, ec))
    names.push_back(e.path().filename().string());
  // A directory is read in no particular order; RasterizeWithPoppler relies on the sorting to get
  // its pages in sequence.
  std::sort(names.begin(), names.end());
  return names;
}

// Reads until read returns 0, since files under /proc commonly report a size of 0. An error midway
// discards what was read, so a partial text is not returned.
std::string ReadProcessFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      text.clear();
      break;
    }
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

bool Generate(const TempDir& dir, const std::vector<std::string>& argv, const std::string& file) {
  HostRunResult r = RunProgram(argv, dir.path());
  if (r.exitCode != 0) {
    ADD_FAILURE() << argv[0] << " failed: " << r.err;
    return false;
  }
  // An empty file name is for programs that write their result themselves; their standard output
  // is then dropped.
  if (!file.empty()) dir.Write(file, r.out);
  return true;
}

// Returns false without recording a test failure, whether groff is missing or fails, and leaves
// the reaction to the caller. Generate, in contrast, records one.
bool MakeGroffDocument(const TempDir& dir, const std::string& name, int paragraphs) {
  if (!HaveProgram("groff")) return false;
  std::string page =
      ".TH VELMTEST 1 2024 velm \"User Commands\"\n.SH NAME\nvelmtest \\- a page\n"
      ".SH DESCRIPTION\n";
  for (int i = 1; i <= paragraphs; ++i) {
    char mark[16];
    // Numbers each paragraph, "Page-01", "Page-02" and on, so that a single one can be found in
    // the output.
    std::snprintf(mark, sizeof mark, "Page-%02d", i);
    page += ".PP\nParagraph " + std::string(mark) +
            " of the test page, long enough to wrap onto a second line of the page.\n";
  }
  dir.Write("page.1", page);
  HostRunResult r =
      RunProgram({"groff", "-man", "-Tps", "-dpaper=letter", "-P-pletter", "page.1"}, dir.path());
  if (r.exitCode != 0) return false;
  dir.Write(name, r.out);
  return true;
}

// Renders at 4 dpi because the pages are just counted, one output file for each, and their pixels
// are not looked at.
GhostscriptResult RenderWithGhostscript(const std::string& psFile) {
  GhostscriptResult g;
  TempDir pages;
  HostRunResult r = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw",
                                "-r4", "-sOutputFile=" + pages.File("p%05d.pgm"), psFile},
                               "");
  g.messages = r.out + r.err;
  // The messages are searched as well, so a run that prints an error but exits with 0 does not
  // pass as ok.
  g.ok = r.exitCode == 0 && g.messages.find("Error") == std::string::npos;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(pages.path(), ec)) {
    (void)e;
    ++g.pages;
  }
  return g;
}

namespace {

bool ReadPgm(const std::string& file, Raster& raster) {
  std::ifstream f(file, std::ios::binary);
  std::string magic;
  f >> magic;
  if (magic != "P5") return false;
  // Width, height and the largest grey value. The third is read to get past it; the pixels are
  // taken as one byte each.
  int values[3];
  for (int& v : values) {
    f >> std::ws;
    while (f.peek() == '#') {
      std::string comment;
      std::getline(f, comment);
      f >> std::ws;
    }
    f >> v;
  }
  // Exactly one whitespace byte parts the header from the pixels. Skipping more would swallow
  // leading pixels whose values happen to be 10 or 32.
  f.get();
  raster.width = values[0];
  raster.height = values[1];
  raster.pixels.resize(static_cast<std::size_t>(raster.width) * raster.height);
  f.read(reinterpret_cast<char*>(raster.pixels.data()),
         static_cast<std::streamsize>(raster.pixels.size()));
  // False when the file ended before all pixels were read.
  return static_cast<bool>(f);
}

}  // namespace

RasterResult RasterizeWithGhostscript(const std::string& psFile, int dpi,
                                      const std::vector<std::string>& extraArgs,
                                      const std::string& directory) {
  RasterResult result;
  TempDir pages;
  std::vector<std::string> argv = {
      "gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pgmraw", "-r" + std::to_string(dpi)};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back("-sOutputFile=" + pages.File("p%05d.pgm"));
  argv.push_back(psFile);
  HostRunResult run = RunProgram(argv, directory);
  result.messages = run.out + run.err;
  result.ok = run.exitCode == 0 && result.messages.find("Error") == std::string::npos;
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%05d.pgm", i);
    Raster r;
    // Ghostscript numbers the pages from 1 without gaps, so the first file that is missing or
    // unreadable ends the list.
    if (!ReadPgm(pages.File(name), r)) break;
    result.pages.push_back(std::move(r));
  }
  return result;
}

RasterResult RasterizeWithPoppler(const std::string& pdfFile, int dpi) {
  RasterResult result;
  TempDir pages;
  HostRunResult run = RunProgram({"pdftoppm", "-gray", "-aa", "no", "-aaVector", "no", "-r",
                                  std::to_string(dpi), pdfFile, pages.File("p")},
                                 "");
  result.messages = run.out + run.err;
  result.ok = run.exitCode == 0 && result.messages.empty();
  // p-1.pgm, or p-01.pgm and on with ten pages or more: in their order.
  for (const std::string& name : Listing(pages.path())) {
    Raster r;
    if (ReadPgm(pages.File(name), r)) result.pages.push_back(std::move(r));
  }
  return result;
}

// Takes the rectangle in points from the lower left corner. At 144 dpi on a raster 1584 rows high,
// y from 72 to 144 becomes pixels 144 to 288 from the bottom, thus rows 1296 up to but not
// including 1440.
int Raster::InkInRect(double x0, double y0, double x1, double y1, double dpi, int threshold) const {
  auto px = [&](double pt) { return static_cast<int>(pt * dpi / 72.0); };
  // Clipped to the raster: a rectangle wholly outside gives empty loops and a count of 0.
  int left = std::max(0, px(x0)), right = std::min(width, px(x1));
  // Raster rows count from the top.
  int top = std::max(0, height - px(y1)), bottom = std::min(height, height - px(y0));
  int ink = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (pixels[static_cast<std::size_t>(y) * width + x] < threshold) ++ink;
  return ink;
}

HostRunResult MakeDebianPackage(const std::string& buildDir, const std::string& into) {
  // Test processes packaging from the same build folder take turns through this lock. If the file
  // cannot be opened, packaging goes ahead without it.
  const std::string lockFile = buildDir + "/.velm-test-cpack.lock";
  const int lock = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0)
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
  HostRunResult made = RunProgram({"cpack", "-G", "DEB", "-B", into}, buildDir);
  // Closing releases the lock. O_CLOEXEC keeps the descriptor out of cpack, so nothing cpack
  // leaves running can hold on to it.
  if (lock >= 0) close(lock);
  return made;
}

std::vector<std::vector<PageWord>> WordsOfPages(const std::string& pdf) {
  const HostRunResult r = RunProgram({"pdftotext", "-bbox", pdf, "-"}, "/");
  std::vector<std::vector<PageWord>> pages;
  if (r.exitCode != 0) return pages;
  static const std::regex word(
      R"re(xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<)re");
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    // Each page opens its own list before any word is read, so a page without words keeps its
    // place and index 0 is the first page.
    if (line.find("<page ") != std::string::npos) pages.emplace_back();
    std::smatch m;
    if (pages.empty() || !std::regex_search(line, m, word)) continue;
    // Group 5 is the text between the tags, with escapes such as "&amp;" left as they stand;
    // groups 1 to 4 are the edges in the order xMin, yMin, xMax, yMax.
    pages.back().push_back(
        {m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
  }
  return pages;
}

}  // namespace velm::test
