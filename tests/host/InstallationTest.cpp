// What an installation of velm holds beside the binary: the manual page,
// the bash completion, and the Debian package `cpack -G DEB` makes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "runtime/SwitchTable.h"
#include "support/HostRun.h"
#include "support/TerminalRun.h"

namespace velm::test {
namespace {

// Checks what gets installed by running real tools over it: groff and man on the manual page,
// cmake, cpack and dpkg-deb on the installed layout, and bash on the completion script. The switch
// table is the reference for the page and the completion, so a switch added there fails these
// tests until both know it. The expected names come from one helper, which the page test and the
// completion test share. A test is skipped from the point where a tool it needs is missing, and
// what it writes goes into its own temporary folder.
const std::string kSource = VELM_SOURCE_DIR;
const std::string kManPage = kSource + "/docs/velm.1";
const std::string kCompletion = kSource + "/completion/velm.bash";

// stat follows symbolic links, so a link to a regular file counts; a missing path gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char may hold for bytes above 127,
  // hence the cast to unsigned char first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every switch as the help screen writes it: "/" and the name with its
// minimum abbreviation in capitals ("/BORder", "/TOCFrom").
std::vector<std::string> TypedSwitchNames() {
  // Entry n of the result belongs to switch n of the table, and callers rely on that to pair a
  // name with its kind and abbreviation length.
  SwitchTable table;
  std::vector<std::string> names;
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    std::string name(table.Name(n));
    // Lowering starts after the abbreviation: BORDER with a minimum of 3 keeps BOR and becomes
    // "/BORder".
    for (std::size_t i = table.MinAbbrev(n); i < name.size(); ++i)
      name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    names.push_back("/" + name);
  }
  return names;
}

TEST(ManPage, RendersWithoutWarningsAndDocumentsEverySwitch) {
  if (!HaveProgram("groff")) GTEST_SKIP() << "groff missing";
  // -z drops the rendered text and -ww turns on all warnings, so stderr holds just the complaints.
  // It is compared as well because a warning need not change the exit code.
  HostRunResult r = RunProgram({"groff", "-man", "-Tutf8", "-ww", "-z", kManPage}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::ifstream in(kManPage);
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration. If the page cannot be opened the string is empty and the searches below fail.
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* section :
       {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "HEADER MACROS", "DATE TEMPLATES",
        "HOST CONVENTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
    EXPECT_NE(page.find(std::string("\n.SH ") + section + "\n"), std::string::npos) << section;
  for (const std::string& name : TypedSwitchNames())
    EXPECT_NE(page.find(name), std::string::npos) << name;
  // And every long option, as the switch table makes them.
  SwitchTable table;
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    // The page's source is searched, not its rendering, so a literal minus has to appear as roff's
    // \- escape.
    std::string option = "\\-\\-" + LongOptionName(table.Name(n));
    EXPECT_NE(page.find(option), std::string::npos) << option;
  }
  for (const char* option : {"\\-o", "\\-q", "\\-\\-quiet", "/etc/velm/defaults"})
    EXPECT_NE(page.find(option), std::string::npos) << option;
  for (const char* convention : {"\\-\\-help", "\\-\\-version", "/O:out/listing", "/O:\\-",
                                 "XDG_CONFIG_HOME", "SOURCE_DATE_EPOCH"})
    EXPECT_NE(page.find(convention), std::string::npos) << convention;
}

TEST(Installation, PutsTheBinaryManPageAndCompletionInPlace) {
  if (!HaveProgram("cmake")) GTEST_SKIP() << "cmake missing";
  TempDir prefix;
  // Installs from the existing build tree; --prefix sends the files to the temporary folder
  // instead of the configured prefix.
  HostRunResult r =
      RunProgram({"cmake", "--install", VELM_BUILD_DIR, "--prefix", prefix.path()}, "");
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string page = prefix.File("share/man/man1/velm.1.gz");
  EXPECT_TRUE(IsFile(prefix.File("bin/velm")));
  EXPECT_TRUE(IsFile(page));
  EXPECT_TRUE(IsFile(prefix.File("share/bash-completion/completions/velm")));
  EXPECT_TRUE(IsFile(prefix.File("share/doc/velm/copyright")));
  EXPECT_TRUE(IsFile(prefix.File("share/doc/velm/changelog.gz")));
  // The backend of velm printers, where CUPS looks for it, run as CUPS's
  // unprivileged user (not 0700).
  struct stat backend {};
  ASSERT_EQ(stat(prefix.File("lib/cups/backend/velm").c_str(), &backend), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so 04755 would fail
  // as well as 0700.
  EXPECT_EQ(backend.st_mode & 07777, 0755u);
  // The installed page reads as man shows it.
  if (!HaveProgram("man")) GTEST_SKIP() << "man missing";
  // cat as the pager keeps man from waiting for a key, and the fixed width makes line breaks
  // independent of the terminal.
  HostRunResult shown =
      RunProgram({"man", "-l", page}, "", "", {"MANPAGER=cat", "PAGER=cat", "MANWIDTH=80"});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  for (const char* text : {"VELM(1)", "HOST CONVENTIONS", "/O:out/listing", "EXIT STATUS"})
    EXPECT_NE(shown.out.find(text), std::string::npos) << text << "\n" << shown.out;
}

TEST(Installation, DebianPackageHoldsTheBinaryManPageAndCompletion) {
  if (!HaveProgram("cpack") || !HaveProgram("dpkg-deb"))
    GTEST_SKIP() << "cpack or dpkg-deb missing";
  TempDir packages;
  HostRunResult made = MakeDebianPackage(VELM_BUILD_DIR, packages.path());
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  std::vector<std::string> packaged = Listing(packages.path());
  // The architecture follows the second underscore and differs between machines, so only the start
  // and the suffix are matched. The version is written here and again in the expected fields
  // below; both change together.
  auto found = std::find_if(packaged.begin(), packaged.end(), [](const std::string& name) {
    return name.starts_with("velm_2.10_") && name.ends_with(".deb");
  });
  // Must stop the test here, since the iterator is dereferenced next.
  ASSERT_NE(found, packaged.end()) << made.out;
  const std::string deb = packages.File(*found);
  ASSERT_TRUE(IsFile(deb)) << made.out;
  HostRunResult contents = RunProgram({"dpkg-deb", "-c", deb}, "");
  ASSERT_EQ(contents.exitCode, 0) << contents.err;
  // The leading blank and the final newline anchor the whole path in the listing, so a longer name
  // or a symbolic link, listed with " -> target", does not match.
  for (const char* entry :
       {" ./usr/bin/velm\n", " ./usr/share/man/man1/velm.1.gz\n",
        " ./usr/share/bash-completion/completions/velm\n", " ./usr/share/doc/velm/copyright\n",
        " ./usr/share/doc/velm/changelog.gz\n", " ./usr/lib/cups/backend/velm\n"})
    EXPECT_NE(contents.out.find(entry), std::string::npos) << entry << contents.out;
  HostRunResult fields =
      RunProgram({"dpkg-deb", "-f", deb, "Package", "Version", "Depends", "Recommends"}, "");
  EXPECT_EQ(
      fields.out,
      "Package: velm\nVersion: 2.10\nDepends: libc6, libqpdf29, libfontconfig1, libfreetype6, "
      "libfribidi0, fonts-urw-base35\n"
      "Recommends: bash-completion, fonts-dejavu-core, fonts-wqy-microhei | fonts-noto-cjk | "
      "fonts-droid-fallback\n");
  // Debian's own checker finds nothing wrong with it (its notes aside).
  if (!HaveProgram("lintian")) GTEST_SKIP() << "lintian missing";
  // A limit of 0 lifts lintian's cap on repeated tags, so a failure shows them all.
  HostRunResult checked = RunProgram({"lintian", "--tag-display-limit", "0", deb}, "");
  EXPECT_EQ(checked.out.find("E: "), std::string::npos) << checked.out;
  EXPECT_EQ(checked.out.find("W: "), std::string::npos) << checked.out;
  EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

// --- Completion -----------------------------------------------------------

// What bash offers for the word at the end of the line, one per entry.
std::vector<std::string> Complete(const std::string& line, const std::string& directory) {
  // The line arrives as $1 (the second "bash" is $0), so its quotes and backslashes reach _velm
  // unparsed. COMP_POINT equal to the length puts the cursor at the end.
  const std::string script = "source '" + kCompletion +
                             "'\n"
                             "COMP_WORDBREAKS=$' \\t\\n\"\\'><=;|&(:'\n"
                             "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}\n"
                             "_velm\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
  HostRunResult r = RunProgram({"bash", "-c", script, "bash", "velm " + line}, directory, "",
                               {"VELM_PROGRAM=" + VelmBinary()});
  std::vector<std::string> offered;
  std::size_t from = 0;
  // With no candidates printf still prints one bare newline; skipping empty entries turns that
  // into an empty list.
  for (std::size_t end; (end = r.out.find('\n', from)) != std::string::npos; from = end + 1)
    if (end > from) offered.push_back(r.out.substr(from, end - from));
  return offered;
}

bool Offers(const std::vector<std::string>& offered, const std::string& candidate) {
  return std::find(offered.begin(), offered.end(), candidate) != offered.end();
}

TEST(BashCompletion, OffersEverySwitchItsKeywordsAndFileNames) {
  if (!HaveProgram("bash")) GTEST_SKIP() << "bash missing";
  SwitchTable table;
  table.WireKeywordLists();
  std::vector<std::string> names = TypedSwitchNames();
  for (std::size_t n = 0; n < kSwitchCount; ++n) {
    // Its minimum abbreviation completes to its name, with ':' when it
    // takes a value.
    const SwitchKind kind = table.Kind(n);
    // The extra 1 counts the slash: "/BORder" with a minimum of 3 is typed as "/BOR" and must
    // offer "/BORder:".
    std::string typed = names[n].substr(0, 1 + table.MinAbbrev(n));
    std::string expected = names[n] + (kind == SwitchKind::Flag ? "" : ":");
    EXPECT_TRUE(Offers(Complete(typed, ""), expected)) << typed << " -> " << expected;
    if (kind != SwitchKind::Keyword) continue;
    // After the ':', its keywords: the part after the ':' is what bash
    // replaces.
    std::set<std::string> keywords, offered;
    std::string_view list = table.KeywordList(static_cast<Sw>(n));
    // An entry is two characters, the keyword and a closing '.', on which the loop relies to
    // advance. "12ABC.34DE." gives ABC at i = 0, then DE at i = 6, and ends at i = 11.
    for (std::size_t i = 0; i + 2 < list.size();) {
      std::size_t end = list.find('.', i + 2);
      keywords.insert(std::string(list.substr(i + 2, end - i - 2)));
      i = end + 1;
    }
    // Completion offers mixed case such as "Dropshadow", so both sides are compared in capitals;
    // the sets ignore order.
    for (const std::string& k : Complete(names[n] + ":", "")) offered.insert(Upper(k));
    EXPECT_EQ(offered, keywords) << names[n];
  }

  TempDir dir;
  dir.Write("notes.txt", "");
  std::filesystem::create_directory(dir.File("sub"));
  dir.Write("sub/.keep", "");
  // Offers are compared as whole lists, in order, so another file here starting with "no", "su" or
  // "my" would break cases. As ':' is a word break, "/BORder:d" expects "Dropshadow" without the
  // switch.
  struct Case {
    std::string line;
    std::vector<std::string> offered;
  } cases[] = {
      {"/bor", {"/BORder:"}},
      {"/BORder:d", {"Dropshadow"}},
      {"/Feed:2P", {"2pass", "2PFlat"}},
      {"/O:no", {"notes.txt"}},
      {"/O:su", {"sub/"}},
      {"/PR:sub/.", {"sub/.keep"}},
      {"no", {"notes.txt"}},
      {"--vers", {"--version"}},
      {"--np", {"--npages="}},
      {"--border=d", {"dropshadow"}},
      {"--no-acr", {"--no-across"}},
      {"--output=no", {"notes.txt"}},
      // The printer commands; --target only after --add-printer.
      {"--add", {"--add-printer"}},
      {"--rem", {"--remove-printer"}},
      {"--rel", {"--release"}},
      {"--tit", {"--title"}},
      {"--add-printer velm-x --tar", {"--target"}},
      {"--tar", {}},
      // A name with blanks, typed quoted or escaped, is completed whole.
      {"\"no", {"notes.txt"}},
      {"my\\ r", {"my report \xc3\xa9.txt"}},
      {"'my r", {"my report \xc3\xa9.txt"}},
  };
  // Must exist before the loop below runs the cases that expect it.
  dir.Write("my report \xc3\xa9.txt", "");
  for (const Case& c : cases) EXPECT_EQ(Complete(c.line, dir.path()), c.offered) << c.line;
}

// At an interactive bash, a completed name with a blank is quoted as bash
// quotes file names, so the run prints that file.
TEST(BashCompletion, CompletedNamesAreQuotedAndPrinted) {
  if (!HaveProgram("bash") || VelmBinary().empty()) GTEST_SKIP() << "bash or velm missing";
  TempDir dir;
  dir.Write("my report \xc3\xa9.txt", "accented name\n");
  // Goes first in PATH, so the typed "velm" is the built binary.
  const std::string binaryDir = VelmBinary().substr(0, VelmBinary().rfind('/'));
  dir.Write("rc", "PATH='" + binaryDir + "':$PATH\nsource '" + kCompletion + "'\nPS1='$ '\n");
  // The tester's own profile, rc file and key bindings stay out, and the UTF-8 locale lets
  // readline treat the accented letter as one character.
  TerminalRun bash({"bash", "--noprofile", "--rcfile", dir.File("rc"), "-i"}, dir.path(),
                   {"INPUTRC=/dev/null", "TERM=dumb", "LC_ALL=C.UTF-8"});
  ASSERT_TRUE(bash.started());
  ASSERT_TRUE(bash.WaitForConsole("$ "));
  // Tab completes "my" to the one matching file, and the newline then runs the command.
  bash.Type("velm -q -o out.ps my\t\n");
  ASSERT_TRUE(bash.WaitForConsole("my\\ report\\ \xc3\xa9.txt")) << bash.console();
  // $? is expanded after velm has finished, so bash exits with velm's status and Wait reports it.
  bash.Type("exit $?\n");
  EXPECT_EQ(bash.Wait(), 0) << bash.console();
  EXPECT_NE(dir.Read("out.ps").find("(accented name"), std::string::npos) << bash.console();
}

}  // namespace
}  // namespace velm::test
