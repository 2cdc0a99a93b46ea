/*
 * Keeps velm's switches in a CUPS queue's device URI, and adds, changes or removes such queues and
 * releases held jobs from the command line. The command line is parsed whole into one command
 * before anything is acted on; the work is then done by running lpadmin, lpstat and lp and reading
 * their exit status and output. Encoding and decoding of the URI must stay inverse, since the URI
 * is where the target and the switches are stored. An existing queue whose URI is seen to have
 * another scheme is left alone. Commands end with 0 when done, 2 when the request is refused and 1
 * when the spooler's side fails.
 */
#include "host/HostPrinterQueue.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/HostSystemCalls.h"
#include "host/HostTemporaryFile.h"

namespace velm::host {
namespace {

// The longest device URI the scheduler keeps (its URI buffers hold 1024).
constexpr std::size_t kUriLimit = 1023;

// The order decides what an abbreviation means: "B" and "BOTH" give BOTH, not BOTHFILE, and "2P"
// gives 2PASS while "2PF" is needed for 2PFLAT. A new keyword placed earlier can change the
// meaning of short forms already in use.
constexpr std::array<std::string_view, 10> kFeedKeywords = {
    "MANUAL", "CONTINUOUS", "BOTH",  "BOTHFILE", "2PASS",
    "2PFLAT", "FRONTS",     "BACKS", "RBACKS",   "DUPLEX"};

// The characters a URI may carry as they are. The ranges are spelled out so that the locale has no
// say, as it would with isalnum.
bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Each byte outside the unreserved set becomes "%" and two hex digits: a blank (0x20) turns into
// "%20" and "/" into "%2F". The separators "?" and "&" inside a word are encoded too, so they
// cannot be taken for the URI's own.
void AppendEncoded(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    // Through unsigned char, since a byte above 0x7F may be negative as a char and would index
    // outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Takes small letters as well, though AppendEncoded writes capitals, so a URI written elsewhere is
// still read. -1 marks a character that is no digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes AppendEncoded. A "%" without two hex digits after it fails the whole text, and `out` then
// holds only the part before it; a "+" stays a plus.
bool Decoded(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The second digit sits at i + 2 and must exist: "%41" has size 3 and passes, "%4" has size 2
    // and is refused.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    // "%41" gives 4 * 16 + 1 = 65, which is "A".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// ASCII letters only; other bytes, such as those of UTF-8, pass unchanged.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The keyword of /Feed a value abbreviates: the first in list order that
// begins with it.
std::string_view FeedKeyword(std::string_view value) {
  const std::string upper = Upper(value);
  // Every keyword begins with the empty text, so without this test a /Feed with no value would
  // mean MANUAL.
  if (upper.empty()) return {};
  for (std::string_view keyword : kFeedKeywords)
    if (keyword.starts_with(upper)) return keyword;
  return {};
}

// The line goes out in one write with its newline. The result is dropped on purpose: there is
// nowhere left to report a failed message.
void Say(std::string_view line) {
  std::string text = "velm: " + std::string(line) + "\n";
  (void)!host::Sys().write(STDERR_FILENO, text.data(), text.size());
}

// The running binary, for checking switches with its own reader.
std::string OwnExecutable() {
  std::vector<char> buffer(4096);
  const ssize_t n = host::Sys().readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink neither ends the text with a null nor says that it cut it. A completely filled buffer
  // is therefore taken as a path cut short and gives no path.
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// "device for NAME: URI" from lpstat -v; empty when there is no such queue.
std::string DeviceUriOf(const std::string& queue) {
  const ProgramRun run = RunProgram({SpoolerTool("lpstat"), "-v", queue});
  if (!run.Succeeded()) return {};
  // The colon belongs to the prefix, so that asking for "laser" does not match the line of a queue
  // called "laser2".
  const std::string prefix = "device for " + queue + ": ";
  std::size_t at = run.said.find(prefix);
  if (at == std::string::npos) return {};
  at += prefix.size();
  const std::size_t end = run.said.find('\n', at);
  return run.said.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Judged by lpstat's exit status alone; its text is not read.
bool QueueExists(const std::string& queue) {
  return RunProgram({SpoolerTool("lpstat"), "-p", queue}).Succeeded();
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

// What the command line asks for, filled by ParsePrinterCommand and not changed afterwards. A
// non-empty `refusal` means that nothing may be run. `targetGiven` tells a --target with an empty
// value, which is refused, from no --target at all, which means the default printer.
struct PrinterCommand {
  enum Kind { kNone, kAdd, kRemove, kRelease } kind = kNone;
  std::string name;  // the queue added or removed, the job released
  std::string target;
  bool targetGiven = false;
  bool quiet = false;
  std::vector<std::string> words;  // the switches for the queue
  std::string refusal;
};

// The value of "--option VALUE" or "--option=VALUE" at argv[i].
bool OptionValue(int argc, char** argv, int& i, std::string_view option, std::string& value,
                 bool optional = false) {
  // The "=" must follow the option's full name: "--target=laser" gives "laser", "--target=" gives
  // an empty value, and "--targets" is no match. An argument that does not match leaves `i` and
  // `value` alone, so the caller can try one option after another.
  std::string_view arg(argv[i]);
  if (arg.size() > option.size() && arg.starts_with(option) && arg[option.size()] == '=') {
    value.assign(arg.substr(option.size() + 1));
    return true;
  }
  if (arg != option) return false;
  // Taking the next argument moves the caller's `i` past it. With `optional`, one that begins with
  // "-" or "/" is left to be parsed on its own: in "--release -q" the value stays empty and -q
  // still counts. At the end of the line the option matches with an empty value.
  if (i + 1 < argc && argv[i + 1] != nullptr &&
      !(optional && (argv[i + 1][0] == '-' || argv[i + 1][0] == '/'))) {
    value = argv[++i];
  }
  return true;
}

// Reads the whole line even after a refusal, since a printer command may stand anywhere in it.
// What it does not know goes into `words` unjudged: in an ordinary run those are velm's own
// arguments, and RunPrinterCommand discards the result.
PrinterCommand ParsePrinterCommand(int argc, char** argv) {
  PrinterCommand command;
  // Only the first refusal is kept. A release may lack a name, because Release answers that with
  // the list of held jobs.
  auto setKind = [&](PrinterCommand::Kind kind, std::string value, std::string_view option) {
    if (command.kind != PrinterCommand::kNone && command.refusal.empty())
      command.refusal = "one printer command at a time";
    command.kind = kind;
    command.name = std::move(value);
    if (kind != PrinterCommand::kRelease && command.name.empty() && command.refusal.empty())
      command.refusal = "option '" + std::string(option) + "' needs a printer name";
  };
  bool filesOnly = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string_view arg(argv[i]);
    std::string value;
    if (filesOnly) {
      command.words.emplace_back(arg);
    } else if (arg == "--") {
      // The "--" itself is kept among the words, so that AddPrinter sees and refuses it.
      filesOnly = true;
      command.words.emplace_back(arg);
    } else if (OptionValue(argc, argv, i, "--add-printer", value)) {
      setKind(PrinterCommand::kAdd, value, "--add-printer");
    } else if (OptionValue(argc, argv, i, "--remove-printer", value)) {
      setKind(PrinterCommand::kRemove, value, "--remove-printer");
    } else if (OptionValue(argc, argv, i, "--release", value, true)) {
      setKind(PrinterCommand::kRelease, value, "--release");
    } else if (OptionValue(argc, argv, i, "--target", value)) {
      command.target = value;
      command.targetGiven = true;
    } else if (arg == "-q" || arg == "--quiet") {
      // Quiet applies to this command and is not put among the queue's switches.
      command.quiet = true;
    } else {
      command.words.emplace_back(arg);
    }
  }
  return command;
}

// The cheap checks of names and words come first, then a trial run of the switches, then the
// questions to the spooler; lpadmin runs last, so a refusal on the way leaves the queues as they
// were.
int AddPrinter(const PrinterCommand& command, SwitchLookup lookup) {
  const std::string& name = command.name;
  if (!IsQueueName(name)) {
    Say("'" + name + "' cannot name a printer (blanks, '/', '#', '?', '%', quotes are refused)");
    return 2;
  }
  if (command.targetGiven && !IsQueueName(command.target)) {
    Say("'" + command.target + "' cannot name a printer");
    return 2;
  }
  // `name` is not empty here, so a missing target, being empty, cannot match it.
  if (command.target == name) {
    Say("the printer " + name + " cannot send its jobs to itself");
    return 2;
  }
  for (const std::string& word : command.words) {
    if (word.size() < 2 || (word[0] != '/' && word[0] != '-') || word == "--") {
      Say("a velm printer takes switches, not files: '" + word + "'");
      return 2;
    }
    // Catches "-o" with the file name attached as well. The long and slash spellings are met by
    // name in the loop below.
    if (word.starts_with("-o")) {
      Say("a velm printer sends its jobs to its target queue, not to a file ('" + word + "')");
      return 2;
    }
  }
  for (const NamedSwitch& sw : SwitchesOf(command.words, lookup)) {
    if (sw.name == "OUTPUT" || sw.name == "CLONE" || sw.name == "HELP") {
      Say("/" + sw.name + " has no place in a velm printer's switches");
      return 2;
    }
  }
  // The switches read by velm's own reader, on a one-line document written
  // nowhere: a switch or value it refuses is refused now, not at each job.
  // (An empty document would be refused as nothing to print.)
  const std::string self = OwnExecutable();
  // With no path to the binary, or no temporary file, the trial is skipped and the printer is
  // still added; only a trial that ran and failed refuses the switches.
  const int sample = self.empty() ? -1 : OpenAnonymousTemporaryFile();
  if (sample >= 0) {
    constexpr std::string_view kLine = "velm\n";
    // The write leaves the offset at the end of the sample; it is set back so that a reader of the
    // inherited descriptor starts at the first byte.
    const bool written = host::Sys().write(sample, kLine.data(), kLine.size()) ==
                             static_cast<ssize_t>(kLine.size()) &&
                         host::Sys().lseek(sample, 0, SEEK_SET) == 0;
    std::vector<std::string> check{"velm", "-q"};
    check.insert(check.end(), command.words.begin(), command.words.end());
    // The output goes after the words. The "--" ends the switches, so /dev/stdin, which is the
    // sample, is read as a file name and not as a slash switch.
    for (const char* tail : {"-o", "/dev/null", "--", "/dev/stdin"}) check.emplace_back(tail);
    ChildProcess child;
    ChildProcess::Options options;
    options.program = self;
    options.stdinFd = sample;
    const bool started = written && child.Start(check, options) == 0;
    // Closed on both outcomes, before the result is looked at; a started child has its own copy.
    host::Sys().close(sample);
    if (started) {
      if (!child.Finish().Succeeded()) {
        std::string said = child.Diagnostics();
        while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
        if (!said.empty())
          (void)!host::Sys().write(STDERR_FILENO, (said + "\n").data(), said.size() + 1);
        Say("the printer " + name + " is not added: its switches are refused");
        return 2;
      }
    }
  }
  if (SpoolerTool("lpadmin").empty()) {
    Say("lpadmin is not installed (CUPS: cups-client); no printer added");
    return 1;
  }
  // lpadmin -p changes an existing queue as readily as it adds one, so the present URI is looked
  // at first. One with velm's scheme may be overwritten: adding a velm printer again is how its
  // switches are changed.
  const std::string existing = DeviceUriOf(name);
  if (!existing.empty() && !existing.starts_with(kDeviceScheme)) {
    Say("a printer " + name + " exists and is not a velm printer; it is left as it is");
    return 1;
  }
  if (command.targetGiven && !QueueExists(command.target)) {
    Say("there is no printer " + command.target + " to send the jobs to");
    return 1;
  }
  // The limit applies to the encoded text, where each reserved byte takes three: "/FEED:2PASS" has
  // 11 characters but fills 15 bytes, plus one for its separator.
  const std::string uri = EncodeDeviceUri(command.target, command.words);
  if (uri.size() > kUriLimit) {
    Say("the switches are too long for a printer (" + std::to_string(uri.size()) +
        " bytes in its device URI; the scheduler keeps " + std::to_string(kUriLimit) + ")");
    return 2;
  }
  const std::string destination =
      command.target.empty() ? std::string("the default printer") : command.target;
  const std::string switches = command.words.empty() ? "velm's defaults" : Joined(command.words);
  // -E has to come after -p NAME, where it enables the queue and lets it accept jobs; before it,
  // lpadmin would read it as a demand for encryption. The abort-job policy drops a job that fails
  // instead of stopping the queue for those behind it.
  const ProgramRun run =
      RunProgram({SpoolerTool("lpadmin"), "-p", name, "-E", "-v", uri, "-D",
                  "velm: " + switches + ", to " + destination, "-o", "printer-is-shared=false",
                  "-o", "printer-error-policy=abort-job"});
  if (!run.Succeeded()) {
    Say(run.Failure("lpadmin"));
    Say("no printer added");
    return 1;
  }
  if (!command.quiet)
    Say("printer " + name + (existing.empty() ? " added" : " changed") +
        ": its jobs are laid out with " + switches + " and sent to " + destination);
  return 0;
}

int RemovePrinter(const PrinterCommand& command) {
  const std::string uri = DeviceUriOf(command.name);
  if (uri.empty()) {
    Say("there is no printer " + command.name);
    return 1;
  }
  // lpadmin -x removes a queue of any kind, so the scheme is checked before it is run.
  if (!uri.starts_with(kDeviceScheme)) {
    Say("the printer " + command.name + " is not a velm printer; it is left as it is");
    return 1;
  }
  const ProgramRun run = RunProgram({SpoolerTool("lpadmin"), "-x", command.name});
  if (!run.Succeeded()) {
    Say(run.Failure("lpadmin"));
    return 1;
  }
  if (!command.quiet) Say("printer " + command.name + " removed");
  return 0;
}

// The user's jobs held until released, as lpstat -l -o lists them (an
// id line, then indented lines; a held job's alerts name
// job-hold-until-specified).
std::vector<std::string> HeldJobsOfTheUser() {
  std::vector<std::string> held;
  const char* name = std::getenv("USER");
  std::string user = name != nullptr ? name : "";
  if (user.empty())
    if (const passwd* entry = getpwuid(getuid())) user = entry->pw_name;
  const ProgramRun run = RunProgram({SpoolerTool("lpstat"), "-l", "-o"});
  if (!run.Succeeded()) return held;
  std::string job;
  bool mine = false;
  std::size_t from = 0;
  while (from < run.said.size()) {
    std::size_t end = run.said.find('\n', from);
    if (end == std::string::npos) end = run.said.size();
    const std::string line = run.said.substr(from, end - from);
    from = end + 1;
    // A line that is not indented starts a new job: the id runs to the first blank and the owner
    // follows the blanks after it. From "laser-12  anna  1024" come "laser-12" and "anna".
    if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
      const std::size_t blank = line.find_first_of(" \t");
      job = line.substr(0, blank);
      const std::size_t owner = line.find_first_not_of(" \t", blank);
      // The name must end where the owner's field ends, or "anna" would also claim the jobs of
      // "annabel". If no user name was found, the empty name matches no job.
      mine = owner != std::string::npos && line.compare(owner, user.size(), user) == 0 &&
             (owner + user.size() == line.size() || line[owner + user.size()] == ' ');
    } else if (mine && line.find("job-hold-until-specified") != std::string::npos) {
      held.push_back(job);
      // Cleared so that a job whose details name the hold twice is listed once.
      mine = false;
    }
  }
  return held;
}

int Release(const PrinterCommand& command) {
  std::vector<std::string> jobs;
  if (!command.name.empty()) jobs.push_back(command.name);
  if (jobs.empty()) {
    // Never a job released unnamed: a job held on purpose would print.
    const std::vector<std::string> held = HeldJobsOfTheUser();
    if (held.empty()) {
      Say("you have no held jobs; velm --release JOB releases the job named");
    } else {
      Say("name the job to release: velm --release JOB; your held jobs: " + Joined(held));
      Say("a velm printer names the held half of a duplex job \"velm: fronts held, velm "
          "--release JOB\"");
    }
    return 2;
  }
  int status = 0;
  for (const std::string& job : jobs) {
    const ProgramRun run = RunProgram({SpoolerTool("lp"), "-i", job, "-H", "resume"});
    if (!run.Succeeded()) {
      Say(run.Failure("lp -i " + job + " -H resume"));
      status = 1;
      continue;
    }
    if (!command.quiet) Say("job " + job + " released: it prints now");
  }
  return status;
}

}  // namespace

// The scheme, a slash, the encoded target, then the words after "?" and "&". Target "laser" with
// "/2" and "/FEED:BACKS" ends in "/laser?%2F2&%2FFEED%3ABACKS"; an empty target leaves nothing
// between the slash and the "?".
std::string EncodeDeviceUri(std::string_view target, const std::vector<std::string>& words) {
  std::string uri(kDeviceScheme);
  uri += '/';
  AppendEncoded(uri, target);
  for (std::size_t i = 0; i < words.size(); ++i) {
    uri += i == 0 ? '?' : '&';
    AppendEncoded(uri, words[i]);
  }
  return uri;
}

// Reads back what EncodeDeviceUri wrote, except that empty words are dropped. After false,
// `target` and `words` may hold a part of the URI and are not to be used.
bool DecodeDeviceUri(std::string_view uri, std::string& target, std::vector<std::string>& words) {
  target.clear();
  words.clear();
  if (!uri.starts_with(kDeviceScheme)) return false;
  std::string_view rest = uri.substr(kDeviceScheme.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  const std::size_t query = rest.find('?');
  if (!Decoded(rest.substr(0, query), target)) return false;
  if (query == std::string_view::npos) return true;
  std::string_view list = rest.substr(query + 1);
  while (!list.empty()) {
    const std::size_t amp = list.find('&');
    std::string word;
    // Split at "&" first and decoded after: the other way round, a "%26" inside a word would cut
    // it in two.
    if (!Decoded(list.substr(0, amp), word)) return false;
    if (!word.empty()) words.push_back(std::move(word));
    list = amp == std::string_view::npos ? std::string_view() : list.substr(amp + 1);
  }
  return true;
}

bool IsQueueName(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // The control test has to come before strchr, which would find a null byte as the end of its
    // list. Bytes above 0x7F pass, so names in UTF-8 are allowed.
    if (c <= ' ' || c == 0x7F || std::strchr("/#\\?%'\"", ch) != nullptr) return false;
  }
  return true;
}

// Gives the switches in the order of the words, under the full names `lookup` knows. Unknown names
// are left out without a word, and so are words with a single "-"; a null `lookup` gives an empty
// list.
std::vector<NamedSwitch> SwitchesOf(const std::vector<std::string>& words, SwitchLookup lookup) {
  std::vector<NamedSwitch> found;
  if (lookup == nullptr) return found;
  for (const std::string& w : words) {
    std::string_view word(w);
    if (word.starts_with("--")) {
      std::string_view body = word.substr(2);
      const std::size_t equals = body.find('=');
      std::string_view name = body.substr(0, equals);
      // "--no-NAME" is looked up as NAME, so the list does not tell a switch turned off from one
      // turned on.
      if (name.starts_with("no-")) name.remove_prefix(3);
      const SwitchFacts facts = lookup(name);
      if (facts.known)
        found.push_back({std::string(facts.fullName), equals == std::string_view::npos
                                                          ? ""
                                                          : std::string(body.substr(equals + 1))});
      continue;
    }
    if (!word.starts_with('/')) continue;
    // Chained at each "/" as on DOS, until a switch that takes a text.
    std::size_t at = word.starts_with("//") ? 1 : 0;
    // "/2/FEED:BACKS" is taken in two steps: "2" ends at the second slash and has no value, then
    // "FEED" ends at the colon and has the value "BACKS". `next` lies beyond `at` each time, so
    // the loop ends.
    while (at < word.size()) {
      const std::size_t nameEnd = word.find_first_of(":=/", at + 1);
      const bool hasMark = nameEnd != std::string_view::npos && word[nameEnd] != '/';
      const std::string_view name = word.substr(
          at + 1, nameEnd == std::string_view::npos ? std::string_view::npos : nameEnd - at - 1);
      const SwitchFacts facts = lookup(name);
      // A text may itself contain slashes, as a path does, so it takes the rest of the word and
      // ends the chain.
      if (hasMark && facts.takesText) {
        found.push_back({std::string(facts.fullName), std::string(word.substr(nameEnd + 1))});
        break;
      }
      std::size_t next = word.find('/', at + 1);
      if (next == std::string_view::npos) next = word.size();
      if (facts.known)
        found.push_back({std::string(facts.fullName),
                         hasMark ? std::string(word.substr(nameEnd + 1, next - nameEnd - 1)) : ""});
      at = next;
    }
  }
  return found;
}

HeldDuplex HeldDuplexOf(const std::vector<std::string>& words, SwitchLookup lookup) {
  // A view into the fixed keyword list, so it stays valid after the switches are gone. The last
  // /FEED counts; if its value abbreviates no keyword, it cancels an earlier one.
  std::string_view feed;
  for (const NamedSwitch& sw : SwitchesOf(words, lookup))
    if (sw.name == "FEED") feed = FeedKeyword(sw.value);
  HeldDuplex held;
  if (feed == "2PASS") held = {true, "/FEED:RBACKS", "/FEED:FRONTS", "fronts"};
  if (feed == "2PFLAT") held = {true, "/FEED:FRONTS", "/FEED:BACKS", "backs"};
  held.targetDuplex = feed == "DUPLEX";
  return held;
}

// The best single line to show: why the program did not start, else the first line it wrote that
// is not blank, else how it ended.
std::string ProgramRun::Failure(std::string_view command) const {
  if (startError != 0)
    return std::string(command) + " could not be started: " + std::strerror(startError);
  std::size_t from = 0;
  while (from < said.size()) {
    std::size_t end = said.find('\n', from);
    std::string line = said.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? said.size() : end + 1;
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  }
  return std::string(command) + " ended with " + exit.Description();
}

ProgramRun RunProgram(const std::vector<std::string>& argv, int stdinFd) {
  ProgramRun run;
  // SpoolerTool gives an empty name for a tool it does not find. Here that becomes ENOENT, so
  // callers can pass its result straight on.
  if (argv.empty() || argv[0].empty()) {
    run.startError = ENOENT;
    return run;
  }
  // The name as the program calls itself in its messages.
  std::vector<std::string> args = argv;
  const std::size_t slash = args[0].rfind('/');
  if (slash != std::string::npos) args[0] = argv[0].substr(slash + 1);
  ChildProcess child;
  ChildProcess::Options options;
  options.program = argv[0];
  options.stdinFd = stdinFd;
  run.startError = child.Start(args, options);
  if (run.startError != 0) return run;
  run.exit = child.Finish();
  run.said = child.Diagnostics();
  return run;
}

// The search by name comes first. The fixed folders follow because an ordinary user's PATH often
// lacks /usr/sbin, where lpadmin is usually installed.
std::string SpoolerTool(std::string_view name) {
  std::string found = FindProgram(name);
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/"}) {
    if (!found.empty()) break;
    found = FindProgram(std::string(dir) + std::string(name));
  }
  return found;
}

// From "request id is laser-42 (1 file(s))" comes "laser-42"; without the phrase the result is
// empty.
std::string RequestIdIn(std::string_view said) {
  constexpr std::string_view kRequest = "request id is ";
  std::size_t at = said.find(kRequest);
  if (at == std::string_view::npos) return {};
  at += kRequest.size();
  const std::size_t end = said.find_first_of(" \n", at);
  return std::string(
      said.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

std::optional<int> RunPrinterCommand(int argc, char** argv, SwitchLookup lookup) {
  PrinterCommand command = ParsePrinterCommand(argc, argv);
  // No value means that this is no printer command and the ordinary run goes on. It is decided
  // before the signal below is changed, so that run keeps its own handling.
  if (command.kind == PrinterCommand::kNone) return std::nullopt;
  // A spooler program that stops reading is an error it reports, not the
  // end of velm.
  signal(SIGPIPE, SIG_IGN);
  if (!command.refusal.empty()) {
    Say(command.refusal);
    return 2;
  }
  // Removing and releasing would otherwise ignore the extra arguments silently; the first of them
  // is named, --target before the others.
  if (command.kind != PrinterCommand::kAdd && (command.targetGiven || !command.words.empty())) {
    Say("'" + (command.targetGiven ? std::string("--target") : command.words.front()) +
        "' belongs to --add-printer only");
    return 2;
  }
  switch (command.kind) {
    case PrinterCommand::kAdd:
      return AddPrinter(command, lookup);
    case PrinterCommand::kRemove:
      return RemovePrinter(command);
    case PrinterCommand::kRelease:
      return Release(command);
    case PrinterCommand::kNone:
      break;
  }
  return std::nullopt;
}

}  // namespace velm::host
