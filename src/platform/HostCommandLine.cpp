#include "platform/HostCommandLine.h"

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

// The switches of one argument: chained at each "/", until a switch that
// takes a file name or a text, whose value is the rest of the argument.
void AppendSwitches(std::string& out, std::string_view arg, TextSwitchTest takesText) {
  std::size_t at = 0;
  while (at < arg.size()) {
    // arg[at] is the "/" that begins a switch.
    std::size_t nameEnd = arg.find_first_of(":=/", at + 1);
    if (nameEnd != std::string_view::npos && arg[nameEnd] != '/' && nameEnd + 1 < arg.size() &&
        takesText != nullptr && takesText(arg.substr(at + 1, nameEnd - at - 1))) {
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

}  // namespace

MappedCommandLine MapArguments(int argc, char** argv, TextSwitchTest takesText) {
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
    }
    if (arg == "-") {
      mapped.tail += " STDIN";
    } else if (!filesOnly && IsSwitchArgument(arg)) {
      mapped.tail += ' ';
      AppendSwitches(mapped.tail, arg, takesText);
    } else if (arg.find('|') != std::string_view::npos) {
      // '|' separates the file-spec list; such a name cannot be carried.
      if (mapped.error.empty()) mapped.error = "File name may not contain |: " + std::string(arg);
    } else {
      mapped.tail += ' ';
      AppendQuoted(mapped.tail, arg);
    }
  }
  return mapped;
}

}  // namespace velm::host
