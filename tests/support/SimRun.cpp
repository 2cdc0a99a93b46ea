#include "support/SimRun.h"

#include <map>
#include <sstream>

namespace velm::test {

std::string FatalMessageSince(const SimulatedDos& dos, std::size_t from) {
  std::string text = dos.Transcript().substr(from);
  std::size_t at = text.find("VELM: ");
  if (at == std::string::npos) return {};
  at += 6;
  std::size_t end = text.find('\a', at);
  if (end == std::string::npos) end = text.size();
  if (end > at && text[end - 1] == '.') --end;
  return text.substr(at, end - at);
}

std::vector<std::string> OutputLines(std::string_view output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t nl = output.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? output.size() : nl;
    std::size_t stop = end;
    if (stop > start && output[stop - 1] == '\r') --stop;
    lines.emplace_back(output.substr(start, stop - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// The glyphs of the show lines, each as its font (B: the page's, O:
// velm's own) and its code, with the escapes undone; a glyph asked by name
// as N and its pair of names. Styled runs count as their fonts' runs.
namespace {

// One code of a string's text at text[i], escapes undone.
int ReadCode(const std::string& text, std::size_t& i) {
  if (text[i] != '\\') return static_cast<unsigned char>(text[i++]);
  if (text[i + 1] >= '0' && text[i + 1] <= '7') {
    const int code = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
    i += 4;
    return code;
  }
  i += 2;
  return static_cast<unsigned char>(text[i - 1]);
}

}  // namespace

std::string GlyphsShown(std::string_view output) {
  struct Closing {
    std::string text;
    char font;
  };
  static const Closing kClosings[] = {{") show", 'B'},      {") VELM$sshow", 'B'},
                                      {") VELM$gshow", 'O'}, {") VELM$sgshow", 'O'},
                                      {") VELM$x", 'N'},     {") VELM$sx", 'N'}};
  auto closingAt = [](const std::string& text, std::size_t i) -> const Closing* {
    for (const Closing& c : kClosings)
      if (text.compare(i, c.text.size(), c.text) == 0 &&
          (i + c.text.size() == text.size() || text[i + c.text.size()] == ' '))
        return &c;
    return nullptr;
  };
  std::string glyphs;
  // The named glyphs defined on the current page ("set [code/names ...]
  // VELM$nd"), by set * 256 + code.
  std::map<int, std::string> named;
  for (const std::string& line : OutputLines(output)) {
    if (line.starts_with("%%Page:")) named.clear();
    if (line.ends_with("] VELM$nd")) {
      const int set = std::stoi(line);
      const std::size_t open = line.find('[');
      std::istringstream in(line.substr(open + 1, line.rfind(']') - open - 1));
      for (std::string word; in >> word;) {
        const std::size_t slash = word.find('/');
        named[set * 256 + std::stoi(word.substr(0, slash))] = word.substr(slash);
      }
      continue;
    }
    if (line.empty() || line[0] != '(') continue;
    const std::size_t lastClose = line.rfind(')');
    if (lastClose == std::string::npos || closingAt(line, lastClose) == nullptr ||
        lastClose + closingAt(line, lastClose)->text.size() != line.size())
      continue;
    // The text of one line never exceeds the line buffer; a longer one
    // shows as an "!" glyph, which no test expects.
    if (lastClose - 1 > 255) glyphs += "!!";
    // Runs of one font: "...) show (..." or "...) VELM$gshow (...".
    std::string text = line.substr(1);
    while (!text.empty()) {
      std::size_t end = std::string::npos;
      char font = 'B';
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
          continue;
        }
        if (text[i] == ')') {
          end = i;
          const Closing* c = closingAt(text, i);
          font = c != nullptr ? c->font : 'B';
          break;
        }
      }
      if (end == std::string::npos) break;
      if (font == 'N') {
        // Codes of the named glyphs the page has defined; one it has not
        // shows as "?".
        int set = 0;
        for (std::size_t i = 0; i < end;) {
          int code = ReadCode(text, i);
          if (code == 0) {
            set = ReadCode(text, i) - 1;
            continue;
          }
          const auto it = named.find(set * 256 + code);
          // An ASCII sign asked by name ("/uni0028/parenleft", between two
          // characters asked by name) is the page font's own glyph.
          if (it != named.end() && it->second.starts_with("/uni00") && it->second.size() > 8) {
            const int ascii = std::stoi(it->second.substr(6, 2), nullptr, 16);
            if (ascii >= 32 && ascii < 127) {
              glyphs += 'B';
              glyphs += static_cast<char>(ascii);
              continue;
            }
          }
          glyphs += 'N';
          glyphs += it != named.end() ? it->second : std::string("?");
        }
      } else {
        for (std::size_t i = 0; i < end; ++i) {
          int code = static_cast<unsigned char>(text[i]);
          if (text[i] == '\\') {
            if (text[i + 1] >= '0' && text[i + 1] <= '7') {
              code = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
              i += 3;
            } else {
              code = static_cast<unsigned char>(text[++i]);
            }
          }
          glyphs += font;
          glyphs += static_cast<char>(code);
        }
      }
      const std::size_t next = text.find(" (", end);
      text = next == std::string::npos ? std::string() : text.substr(next + 2);
    }
  }
  return glyphs;
}

}  // namespace velm::test
