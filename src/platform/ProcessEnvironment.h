// The process's environment and the conventions of the system it runs on:
// environment strings, the command line and what it asks for, the limits
// the program keeps, how errors are explained, the text code page and the
// system's paper.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

struct DosVersion {
  int major = 5;
  int minor = 0;
};

// What a command line may ask for instead of a run, in the host's own
// conventions (--help, --version); DOS knows none.
enum class CommandRequest { kNone, kHelp, kVersion };

// What the switch table says of a switch name as typed (any case, without
// its "/" and its value): the host's mapping of its arguments asks it, for
// the slash forms and for the long options made of the full names.
struct SwitchFacts {
  bool known = false;
  std::string_view fullName;  // the stored name, upper case ("NPAGES")
  bool takesValue = false;    // a number, a keyword or a text
  bool takesText = false;     // a file name or a text: the rest of the argument
  bool needsValue = false;    // a text that is refused without one
};
using SwitchLookup = SwitchFacts (*)(std::string_view typedName);

// What the switch table says of a one-letter option of the host (the habits
// of enscript, a2ps and lp users: "-P QUEUE", "-2", "-r"): the long option it
// stands for and the value it gives.
struct ShortOptionFacts {
  bool known = false;
  std::string_view longName;      // "output"
  std::string_view valuePrefix;   // put before the option's argument ("PRN:")
  std::string_view fixedValue;    // the value of an option without argument ("2")
  bool takesArgument = false;     // attached ("-Pq") or the next argument ("-P q")
  bool attachedOnly = false;      // an optional argument, attached only ("-E[LANG]")
  bool giveValue = false;         // the long option takes a value (fixed or argument)
  std::string_view argumentName;  // for messages ("QUEUE")
};
using ShortOptionLookup = ShortOptionFacts (*)(char letter);

class ProcessEnvironment {
 public:
  virtual ~ProcessEnvironment() = default;

  // --- Process --------------------------------------------------------
  virtual DosVersion GetDosVersion() = 0;
  // The environment strings, each NAME=value, in their order.
  virtual std::vector<std::string> EnvironmentStrings() = 0;
  // The command tail as DOS passes it (on the host, rebuilt from argv).
  virtual std::string CommandTail() = 0;
  // A request the command line makes instead of a run.
  virtual CommandRequest CommandLineRequest() { return CommandRequest::kNone; }
  // An argument refused before anything is read or printed (an unknown
  // option, a switch that needs a value and has none): the message, else
  // empty. DOS passes every word to the reader.
  virtual std::string CommandLineRefusal() { return {}; }
  // The command line asked for no banner, progress or summary (the host's
  // -q); errors and prompts stay.
  virtual bool QuietRequested() { return false; }
  // With no file spec the program reads standard input (the host, when it
  // is not a terminal); DOS ends the run without a word.
  virtual bool StandardInputByDefault() { return false; }
  // The name standard input goes by in headers and in the spooler job's
  // title (the host's --title, a print job's title); empty when none is
  // given, as on DOS.
  virtual std::string StandardInputName() { return {}; }
  // The one usage line shown when no file spec is given at a terminal;
  // empty on DOS, where such a run ends without a word.
  virtual std::string ShortUsage() { return {}; }
  // Messages say more than DOS's: an invalid value lists what is accepted,
  // and the usage lines follow only errors of the command line.
  virtual bool ExplainsErrors() { return false; }
  // How messages name the program: "VELM: " as on DOS; the host writes
  // its command's name, as the system's tools do ("velm: ").
  virtual std::string_view MessageTag() { return "VELM: "; }
  // The banner's notice after "VELM v2.10. ": what the program does here.
  virtual std::string_view BannerNotice() {
    return "Text and PostScript files printed n-up on PostScript printers.";
  }

  // --- Capacities -----------------------------------------------------
  // Capacity of the command text, the switch text and the file-spec list.
  virtual std::size_t TextCapacity() = 0;
  // Longest file name the program keeps for a file spec: 66 on DOS; the
  // host allows paths as long as the system does.
  virtual std::size_t FileNameCapacity() { return 66; }
  // Whether the switches of the host's own features (after the 36 stored
  // ones) are known: not on DOS.
  virtual bool HasHostSwitches() { return false; }
  // Longest message the fatal-error path shows: 80 characters on DOS; the
  // host shows a message with a long path whole.
  virtual std::size_t MessageCapacity() { return 80; }
  // Most pages the page table holds for one file: 1024 in the memory of
  // DOS; the host lets the table grow as far as the input goes.
  virtual int PageTableCapacity() { return 1024; }
  // The name of the paper the system prints on (as "a4" or "letter"), for
  // a run that names none; empty when the system names none (DOS: the
  // built-in Letter stays).
  virtual std::string SystemPaperName() { return {}; }

  // --- Text -----------------------------------------------------------
  // The single-byte code page that text which is not UTF-8 is read in, by
  // its number (437, 850, 1252, ...): on DOS the one DOS reports; on the
  // host the user's choice or the locale's.
  virtual int TextCodePage() = 0;
  // A code page setting that names no code page the program knows: the
  // message, else empty.
  virtual std::string TextCodePageError() { return {}; }
  // Text files are read as people write them today: UTF-8 with stray bytes,
  // man-page overstrike, colour escapes, carriage-return lines, binary files
  // passed over, page totals counted in advance, headers that keep the end
  // of a path. A DOS machine keeps the rules of its time.
  virtual bool ReadsEverydayText() { return false; }
  // VELM_CODEPAGE named an encoding: it applies to every text file, and no
  // file's bytes are looked at to choose one (0: none forced; 65001: UTF-8,
  // else the code page TextCodePage gives).
  virtual int ForcedTextEncoding() { return 0; }
};

}  // namespace velm
