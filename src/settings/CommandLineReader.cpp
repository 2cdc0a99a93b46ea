#include "settings/CommandLineReader.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "runtime/FatalError.h"
#include "runtime/RunContext.h"
#include "runtime/StringHelpers.h"
#include "settings/SettingsResolution.h"

namespace velm {
namespace {

// Stands in the switch text for a "/" typed between quotes, so that it
// does not end the switch.
constexpr char kQuotedSlash = 27;

enum class SwitchForm { On, Off, Value };

struct SwitchRequest {
  std::size_t entry = 0;
  SwitchForm form = SwitchForm::On;
  std::string value;
};

// The switch text and the file-spec list collected from the command text
// and its continuation lines.
struct Collector {
  RunContext& rc;
  std::size_t capacity;
  std::string switchText;

  void CheckCapacity(std::size_t length) {
    if (length > capacity) FatalError(rc, "Command line too long");
  }
  void AppendSwitch(char c) { switchText.push_back(c); }
  void AppendFileSpec(char c) {
    AppendFileSpecChar(rc.fileSpecList, c);
    CheckCapacity(rc.fileSpecList.size());
  }
  void AppendSeparator() {
    rc.fileSpecList.push_back('|');
    CheckCapacity(rc.fileSpecList.size());
  }

  // A quoted section opened by line[i]: appends its characters (a "/" as
  // kQuotedSlash when `slashEscape`; a doubled quote as one) and returns
  // the position after its closing quote, or the line's end.
  template <typename Append>
  std::size_t QuotedSection(std::string_view line, std::size_t i, Append append, bool slashEscape) {
    const char quote = line[i++];
    while (i < line.size()) {
      char c = line[i++];
      if (c == quote) {
        if (i < line.size() && line[i] == quote) {
          append(quote);
          ++i;
          continue;
        }
        return i;
      }
      append(c == '/' && slashEscape ? kQuotedSlash : c);
    }
    return i;
  }

  // Scans one line; true when it asked for a continuation line.
  bool CollectLine(std::string_view line) {
    bool continues = !line.empty() && line.back() == ',';
    if (continues) line.remove_suffix(1);

    auto toSwitch = [this](char c) { AppendSwitch(c); };
    auto toFileSpec = [this](char c) { AppendFileSpec(c); };
    std::size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      if (c == ' ') {
        ++i;
      } else if (c == '/') {
        // A switch token runs to the next blank; a "/" inside it starts
        // the next switch later, in LookUpSwitch.
        while (i < line.size() && line[i] != ' ') {
          if (line[i] == '"' || line[i] == '\'') {
            i = QuotedSection(line, i, toSwitch, true);
          } else {
            AppendSwitch(line[i++]);
          }
        }
      } else {
        // A file word runs to a blank or an unquoted "/". Quotes protect
        // blanks and "/" in it, so that host paths pass as one word; DOS
        // names hold no quotes, so nothing changes there.
        std::size_t listLength = rc.fileSpecList.size();
        if (!rc.fileSpecList.empty()) AppendSeparator();
        std::size_t wordStart = rc.fileSpecList.size();
        while (i < line.size() && line[i] != ' ' && line[i] != '/') {
          if (line[i] == '"' || line[i] == '\'') {
            i = QuotedSection(line, i, toFileSpec, false);
          } else {
            AppendFileSpec(line[i++]);
          }
        }
        // A word of nothing but an empty quote names no file.
        if (rc.fileSpecList.size() == wordStart) rc.fileSpecList.resize(listLength);
      }
    }

    // "//" discards every switch before its second "/".
    std::size_t last = switchText.rfind("//");
    if (last != std::string::npos) {
      switchText.erase(0, last + 1);
      if (switchText == "/") switchText.clear();
    }
    // Judged once "//" has had its effect; until then the text holds at
    // most this line more than the capacity.
    CheckCapacity(switchText.size());
    return continues;
  }
};

// One switch of the switch text (the text between two "/"): its entry, form
// and value.
SwitchRequest LookUpSwitch(RunContext& rc, std::string_view switchItem) {
  std::string text(switchItem);

  std::size_t equals = text.find('=');
  if (equals != std::string::npos) text[equals] = ':';
  SwitchRequest request;
  std::string name;
  SplitAt(':', text, name, request.value);
  if (name.empty()) FatalError(rc, "Invalid switch: /");
  UpcaseInPlace(name);

  if (!request.value.empty()) {
    request.form = SwitchForm::Value;
  } else if (name.back() == '-') {
    request.form = SwitchForm::Off;
    name.pop_back();
  }
  if (name == "?") name = "HELP";

  int found = rc.switches.FindEntry(
      name, rc.platform.HasHostSwitches() ? kHostSwitchCount : kSwitchCount);
  if (found >= 0) {
    request.entry = static_cast<std::size_t>(found);
    return request;
  }
  ReplaceChar(name, kQuotedSlash, '/');
  FatalError(rc, "Invalid switch: /" + name);
}

// A number as the user may type it: blanks, a sign, then decimal digits or
// "$" and hexadecimal digits, and nothing else. The value must fit a signed
// 16-bit integer.
bool ReadNumber(std::string_view text, int16_t& result) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == text.size()) return false;
  int32_t magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > 32768) return false;  // checked per digit, so it never overflows
  }
  int32_t value = negative ? -magnitude : magnitude;
  if (value > INT16_MAX) return false;
  result = static_cast<int16_t>(value);
  return true;
}

bool ApplyNumber(SwitchTable& t, Sw s, std::string value) {
  t.SetValuesGiven(s, 1);
  if (t.ValuesAccepted(s) == 2) {
    std::string first, rest;
    SplitAt(':', value, first, rest);
    if (!rest.empty()) {
      int16_t v2;
      if (!ReadNumber(rest, v2) || v2 > t.Max2(s)) return false;
      t.SetValue2(s, v2);
      t.SetValuesGiven(s, 2);
    }
    value = first;
  }
  int16_t v1;
  if (!ReadNumber(value, v1) || v1 > t.Max1(s)) return false;
  t.SetValue1(s, v1);
  return true;
}

// The ordinal of the first keyword of the list that begins with `word`, or
// -1.
int FindKeyword(std::string_view list, std::string_view word) {
  // Items: ordinal byte, ".", keyword, ".".
  std::size_t i = 0;
  while (i + 2 < list.size()) {
    int ordinal = static_cast<uint8_t>(list[i]);
    std::size_t start = i + 2;
    std::size_t end = list.find('.', start);
    if (end == std::string_view::npos) break;
    if (list.substr(start, end - start).substr(0, word.size()) == word &&
        word.size() <= end - start)
      return ordinal;
    i = end + 1;
  }
  return -1;
}

bool ApplyKeyword(SwitchTable& t, Sw s, std::string value) {
  UpcaseInPlace(value);
  const std::string_view list = t.KeywordList(s);
  const uint8_t mask = t.ExclusiveMask(s);
  uint8_t keyword = 0;
  t.SetKeyword(s, 0);
  for (;;) {
    std::string word, rest;
    SplitAt(':', value, word, rest);
    if (!rest.empty() && mask == 0xFF) return false;
    if (word.empty()) break;
    int found = FindKeyword(list, word);
    if (found < 0) return false;
    uint8_t o = static_cast<uint8_t>(found);
    if (o > mask) {
      keyword |= o;
    } else {
      if ((keyword & mask) != 0) return false;
      keyword = static_cast<uint8_t>((keyword & ~mask) | o);
    }
    t.SetKeyword(s, keyword);
    value = rest;
  }
  return true;
}

// The longest text a switch takes. A file name may be as long as the
// system takes one (DOS's are shorter than the entry's limit).
std::size_t LongestText(RunContext& rc, Sw s) {
  const std::size_t entryLimit = rc.switches.MaxLength(s);
  const bool fileName = s == Sw::Output || s == Sw::Prologue;
  return fileName ? std::max(entryLimit, rc.platform.FileNameCapacity()) : entryLimit;
}

bool ApplyText(RunContext& rc, Sw s, std::string value) {
  SwitchTable& t = rc.switches;
  if (value.size() > LongestText(rc, s)) return false;
  ReplaceChar(value, kQuotedSlash, '/');
  t.SetText(s, value);  // cut to the entry's 90 characters
  return true;
}

// What a switch accepts, for the message that refuses a value.
std::string AcceptedValues(RunContext& rc, std::size_t entry) {
  const SwitchTable& t = rc.switches;
  const Sw s = static_cast<Sw>(entry);
  switch (t.Kind(entry)) {
    case SwitchKind::Flag:
      return "it takes no value; /" + std::string(t.Name(entry)) + "- turns it off";
    case SwitchKind::Number:
      if (t.ValuesAccepted(s) == 2)
        return "a number up to " + IntToText(t.Max1(s)) + ", or two as n:m up to " +
               IntToText(t.Max2(s));
      return "a number up to " + IntToText(t.Max1(s));
    case SwitchKind::Keyword: {
      std::string list = "one of";
      const std::string_view items = t.KeywordList(s);
      for (std::size_t i = 0; i + 2 < items.size();) {
        std::size_t end = items.find('.', i + 2);
        if (end == std::string_view::npos) break;
        list += (i == 0 ? " " : ", ") + std::string(items.substr(i + 2, end - i - 2));
        i = end + 1;
      }
      return list;
    }
    case SwitchKind::Text:
      return "a text of 1 to " + IntToText(static_cast<int64_t>(LongestText(rc, s))) +
             " characters";
  }
  return "see velm --help";
}

void ApplySwitchValue(RunContext& rc, const SwitchRequest& request) {
  SwitchTable& table = rc.switches;
  const Sw s = static_cast<Sw>(request.entry);
  const SwitchKind kind = table.Kind(request.entry);
  bool valid = true;
  switch (request.form) {
    case SwitchForm::On:
      table.SetOn(s, true);
      if (kind == SwitchKind::Text && table.ValueRequired(s)) valid = false;
      break;
    case SwitchForm::Off:
      table.SetOn(s, false);
      break;
    case SwitchForm::Value:
      table.SetOn(s, true);
      switch (kind) {
        case SwitchKind::Number:
          valid = ApplyNumber(table, s, request.value);
          break;
        case SwitchKind::Keyword:
          valid = ApplyKeyword(table, s, request.value);
          break;
        case SwitchKind::Text:
          valid = ApplyText(rc, s, request.value);
          break;
        default:  // a flag, or a kind that takes no value
          valid = false;
          break;
      }
      break;
  }
  if (!valid) {
    std::string message = "Invalid value on /" + std::string(table.Name(request.entry));
    if (rc.platform.ExplainsErrors()) message += " (" + AcceptedValues(rc, request.entry) + ")";
    FatalError(rc, message);
  }
}

// True when a switch token of the text opens a quoted section that does
// not close, read as the collector reads a line: a quote means something
// only inside a switch token, and a doubled quote goes on with the section.
bool LeavesQuoteOpen(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '/') {
      for (++i; i < text.size() && text[i] != ' ';) {
        const char c = text[i++];
        if (c != '\'' && c != '"') continue;
        for (;;) {
          const std::size_t close = text.find(c, i);
          if (close == std::string_view::npos) return true;
          i = close + 1;
          if (i >= text.size() || text[i] != c) break;
          ++i;  // a doubled quote: the section goes on
        }
      }
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '/') ++i;
    }
  }
  return false;
}

}  // namespace

std::string GetEnvironmentValue(RunContext& rc, std::string_view name) {
  const std::string wanted = Upcased(name);
  for (const std::string& s : rc.platform.EnvironmentStrings()) {
    std::string head, tail;
    SplitAt('=', s, head, tail);
    if (TrimTrailing(head) == wanted) return TrimTrailing(TrimLeading(tail));
  }
  return {};
}

void ReadSettings(RunContext& rc) {
  Platform& p = rc.platform;
  // Blanks around the text carry nothing, so they are dropped before its
  // length is judged.
  const std::size_t capacity = p.TextCapacity();
  const std::string variable = GetEnvironmentValue(rc, "VELM");
  std::string commandText = TrimLeading(TrimTrailing(variable + " " + p.CommandTail()));
  // An empty command ends the run on DOS; a host with a usage line of its
  // own goes on, to read standard input or to show that line.
  if (commandText.empty() && p.ShortUsage().empty()) FatalError(rc, "");
  if (commandText.size() > capacity) FatalError(rc, "Command line too long");

  rc.fileSpecList.clear();
  CommandLineErrors commandLine(rc);
  // A quote the variable leaves open would take the whole command line
  // into one value (DOS does just that); where errors are explained, the
  // variable is named instead.
  if (p.ExplainsErrors() && LeavesQuoteOpen(variable))
    FatalError(rc, "Unterminated quote in the environment variable VELM: " + variable);
  Collector collector{rc, capacity, {}};
  std::string line = commandText;
  while (collector.CollectLine(line)) {
    p.ConsoleWrite("VELM> ");
    line = p.ConsoleReadLine();
    if (line.size() > capacity) FatalError(rc, "Command line too long");
  }

  // Every switch now ends with "/", and the leading "/" is gone.
  std::string& switchText = collector.switchText;
  switchText.push_back('/');
  switchText.erase(0, 1);
  // Taken from the front one by one, in one pass however many there are.
  ListItems switches(switchText, '/');
  for (std::string_view item; switches.Next(item);) ApplySwitchValue(rc, LookUpSwitch(rc, item));
  switchText.clear();

  ResolveSettings(rc);
}

}  // namespace velm
