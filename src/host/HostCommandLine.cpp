#include "host/HostCommandLine.h"

#include "host/HostSpooler.h"

namespace velm::host {
namespace {

// A switch: "//..." or "/..." without a second "/" before its first ':' or
// '='. Anything else ("/home/u/a.txt") is a file.
bool IsSwitchArgument(std::string_view arg) {
  if (arg.empty() || arg[0] != '/') return false;
  if (arg.size() >= 2 && arg[1] == '/') return true;
  std::size_t valueMark = arg.find_first_of(":=");
  std::string_view name =
      arg.substr(1, valueMark == std::string_view::npos ? std::string_view::npos : valueMark - 1);
  return name.find('/') == std::string_view::npos;
}

// The text in double quotes, inner double quotes doubled: the reader takes
// it back exactly, blanks and "/" included.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// One switch of a chain ("/N:4", "/B", "/"), as written unless a blank or a
// quote would split or unquote it: then what follows its ':' or '=' (or its
// "/" when it has no value) goes in quotes.
void AppendChainedSwitch(std::string& out, std::string_view part) {
  if (part.find_first_of(" \t\"'") == std::string_view::npos) {
    out += part;
    return;
  }
  std::size_t valueMark = part.find_first_of(":=");
  std::size_t valueStart = valueMark != std::string_view::npos ? valueMark + 1 : 1;
  out += part.substr(0, valueStart);
  AppendQuoted(out, part.substr(valueStart));
}

std::string Refused(std::string_view what) {
  return std::string(what) + "\n" + std::string(kOptionHint);
}

// The switches of one argument: chained at each "/", until a switch that
// takes a file name or a text, whose value is the rest of the argument. A
// switch that takes a value and is given an empty one (`/O:` with the file
// name after a blank) is refused: the next argument would be printed.
void AppendSwitches(MappedCommandLine& mapped, std::string_view arg, SwitchLookup lookup) {
  std::string& out = mapped.tail;
  std::size_t at = 0;
  while (at < arg.size()) {
    // arg[at] is the "/" that begins a switch.
    std::size_t nameEnd = arg.find_first_of(":=/", at + 1);
    const bool hasMark = nameEnd != std::string_view::npos && arg[nameEnd] != '/';
    const SwitchFacts facts =
        hasMark && lookup != nullptr ? lookup(arg.substr(at + 1, nameEnd - at - 1)) : SwitchFacts{};
    // The value of a text switch is the rest of the argument, "/" included.
    const bool valueEmpty =
        hasMark && (nameEnd + 1 == arg.size() || (!facts.takesText && arg[nameEnd + 1] == '/'));
    if (valueEmpty && facts.takesValue) {
      if (mapped.refusal.empty())
        mapped.refusal = Refused("velm: switch '" + std::string(arg.substr(at, nameEnd + 1 - at)) +
                                 "' needs a value (no blank after '" + arg[nameEnd] + "')");
      return;
    }
    if (hasMark && facts.takesText) {
      out += arg.substr(at, nameEnd - at);
      out += '=';
      AppendQuoted(out, arg.substr(nameEnd + 1));
      return;
    }
    std::size_t next = arg.find('/', at + 1);
    if (next == std::string_view::npos) next = arg.size();
    AppendChainedSwitch(out, arg.substr(at, next - at));
    at = next;
  }
}

std::string PageRange(std::string_view value);

// "--NAME[=VALUE]" and "--no-NAME": the switch of that full name, as the
// reader takes it. False when no switch has that name.
bool AppendLongOption(MappedCommandLine& mapped, std::string_view arg, SwitchLookup lookup) {
  std::string_view body = arg.substr(2);
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  const bool off = name.starts_with("no-");
  if (off) name.remove_prefix(3);
  const SwitchFacts facts = lookup != nullptr ? lookup(name) : SwitchFacts{};
  std::string upper(name);
  bool lowerCase = true;
  for (char& c : upper) {
    if (c >= 'A' && c <= 'Z') lowerCase = false;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // Full names only, in lower case: abbreviations are the slash form's.
  if (!facts.known || facts.fullName != upper || !lowerCase) return false;
  if (!mapped.refusal.empty()) return true;
  const std::string option = "'--" + std::string(off ? "no-" : "") + std::string(name) + "'";
  const bool hasValue = equals != std::string_view::npos;
  if (hasValue && (off || !facts.takesValue)) {
    mapped.refusal = Refused("velm: option " + option + " takes no value");
  } else if (hasValue && equals + 1 == body.size()) {
    mapped.refusal = Refused("velm: option " + option + " needs a value after '='");
  } else if (!hasValue && !off && facts.needsValue) {
    mapped.refusal =
        Refused("velm: option " + option + " needs a value (--" + std::string(name) + "=VALUE)");
  } else {
    mapped.tail += " /";
    mapped.tail += upper;
    if (off) mapped.tail += '-';
    if (hasValue) {
      mapped.tail += '=';
      std::string_view value = body.substr(equals + 1);
      const std::string range = facts.fullName == "PAGES" ? PageRange(value) : std::string();
      AppendQuoted(mapped.tail, range.empty() ? value : std::string_view(range));
    }
  }
  return true;
}

// The pages of --pages as the Unix tools write them: "N-M" is N to M, "N-"
// N to the end, "-M" 1 to M, one number N page N alone. Empty for any other
// value (the DOS form n:m among them), which the reader judges as written.
std::string PageRange(std::string_view value) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos)
    return digits(value) ? std::string(value) + ":" + std::string(value) : std::string();
  const std::string_view from = value.substr(0, dash);
  const std::string_view to = value.substr(dash + 1);
  if ((!from.empty() && !digits(from)) || (!to.empty() && !digits(to)) ||
      (from.empty() && to.empty()))
    return {};
  return std::string(from.empty() ? std::string_view("1") : from) +
         (to.empty() ? "" : ":" + std::string(to));
}

void AppendOutput(MappedCommandLine& mapped, std::string_view file) {
  mapped.tail += " /OUTPUT=";
  AppendQuoted(mapped.tail, file);
}

// One argument of one-letter options ("-2", "-2r", "-P queue", "-Pqueue",
// "-#3", "-Epython"), each the long option the switch table pairs it with,
// so that it does exactly what that long option does. An option that takes
// an argument ends the letters: the rest of the argument, or the next one,
// is its value. False when a letter is no such option.
bool AppendShortOptions(MappedCommandLine& mapped, int argc, char** argv, int& i,
                        SwitchLookup lookup, ShortOptionLookup shortOptions) {
  const std::string_view arg(argv[i]);
  for (std::size_t at = 1; at < arg.size(); ++at) {
    const ShortOptionFacts facts = shortOptions(arg[at]);
    if (!facts.known) return false;
    std::string_view value = facts.fixedValue;
    bool given = facts.giveValue;
    if (facts.takesArgument) {
      value = arg.substr(at + 1);
      if (value.empty() && facts.attachedOnly) {
        given = false;
      } else if (value.empty()) {
        if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '\0') {
          value = argv[++i];
        } else {
          if (mapped.refusal.empty())
            mapped.refusal =
                Refused("velm: option '-" + std::string(1, arg[at]) + "' needs a value (-" +
                        std::string(1, arg[at]) + " " + std::string(facts.argumentName) + ")");
          return true;
        }
      }
    }
    std::string longOption = "--" + std::string(facts.longName);
    if (given) longOption += "=" + std::string(facts.valuePrefix) + std::string(value);
    if (!AppendLongOption(mapped, longOption, lookup)) return false;
    if (facts.takesArgument) break;
  }
  return true;
}

}  // namespace

MappedCommandLine MapArguments(int argc, char** argv, SwitchLookup lookup,
                               ShortOptionLookup shortOptions) {
  MappedCommandLine mapped;
  bool filesOnly = false;
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    std::string_view arg(argv[i]);
    if (arg.empty()) continue;  // an empty word names nothing
    if (!filesOnly) {
      CommandRequest request = CommandRequest::kNone;
      if (arg == "--help" || arg == "-h") request = CommandRequest::kHelp;
      if (arg == "--version") request = CommandRequest::kVersion;
      if (request != CommandRequest::kNone) {
        if (mapped.request == CommandRequest::kNone) mapped.request = request;
        continue;
      }
      if (arg == "--") {
        filesOnly = true;
        continue;
      }
      if (arg == "-q" || arg == "--quiet") {
        mapped.quiet = true;
        continue;
      }
      if (arg == "--lp-option" || arg.starts_with("--lp-option=")) {
        std::string_view value;
        if (arg.size() > 11) {
          value = arg.substr(12);
        } else if (i + 1 < argc && argv[i + 1] != nullptr) {
          value = argv[++i];
        }
        // The spooler takes KEY=VALUE; anything else could pass for one of
        // lp's own options.
        if (IsSpoolerOption(value))
          mapped.lpOptions.emplace_back(value);
        else if (mapped.refusal.empty())
          mapped.refusal = Refused("velm: option '--lp-option' needs KEY=VALUE (as lp -o takes)");
        continue;
      }
      if (arg == "--title" || arg.starts_with("--title=")) {
        std::string_view value;
        if (arg.size() > 7) {
          value = arg.substr(8);
        } else if (i + 1 < argc && argv[i + 1] != nullptr) {
          value = argv[++i];
        } else if (mapped.refusal.empty()) {
          mapped.refusal = Refused("velm: option '--title' needs a text");
        }
        // A title comes from anywhere (a print dialog, a web page): one
        // line of text, whatever it holds.
        mapped.title.assign(value);
        for (char& c : mapped.title)
          if (static_cast<unsigned char>(c) < ' ' || c == '\x7F') c = ' ';
        continue;
      }
      if (arg.starts_with("-o")) {
        if (arg.size() > 2) {
          AppendOutput(mapped, arg.substr(2));
        } else if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '\0') {
          AppendOutput(mapped, argv[++i]);
        } else if (mapped.refusal.empty()) {
          mapped.refusal = Refused("velm: option '-o' needs a file name");
        }
        continue;
      }
      if (arg.size() > 1 && arg[0] == '-') {
        const bool known = arg.starts_with("--") ? AppendLongOption(mapped, arg, lookup)
                                                 : shortOptions != nullptr &&
                                                       AppendShortOptions(mapped, argc, argv, i,
                                                                          lookup, shortOptions);
        if (!known && mapped.refusal.empty())
          mapped.refusal = Refused("velm: unknown option '" + std::string(arg) + "'");
        continue;
      }
    }
    if (arg == "-") {
      mapped.tail += " STDIN";
    } else if (!filesOnly && IsSwitchArgument(arg)) {
      mapped.tail += ' ';
      AppendSwitches(mapped, arg, lookup);
    } else {
      mapped.tail += ' ';
      AppendQuoted(mapped.tail, arg);
    }
  }
  return mapped;
}

}  // namespace velm::host
