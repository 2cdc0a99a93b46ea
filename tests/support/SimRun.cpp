#include "support/SimRun.h"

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
// velm's own) and its code, with the escapes undone.
std::string GlyphsShown(std::string_view output) {
  static const std::string kBaseEnd = ") show";
  static const std::string kOwnEnd = ") VELM$gshow";
  std::string glyphs;
  for (const std::string& line : OutputLines(output)) {
    if (line.empty() || line[0] != '(') continue;
    const bool own = line.ends_with(kOwnEnd);
    if (!own && !line.ends_with(kBaseEnd)) continue;
    // The text of one line never exceeds the line buffer; a longer one
    // shows as an "!" glyph, which no test expects.
    if (line.size() - 1 - (own ? kOwnEnd : kBaseEnd).size() > 255) glyphs += "!!";
    // Runs of one font: "...) show (..." or "...) VELM$gshow (...".
    std::string text = line.substr(1);
    while (!text.empty()) {
      std::size_t end = std::string::npos;
      bool runOwn = false;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\') {
          ++i;
          continue;
        }
        if (text[i] == ')') {
          end = i;
          runOwn = text.compare(i, kOwnEnd.size(), kOwnEnd) == 0;
          break;
        }
      }
      if (end == std::string::npos) break;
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
        glyphs += runOwn ? 'O' : 'B';
        glyphs += static_cast<char>(code);
      }
      const std::size_t next = text.find(" (", end);
      text = next == std::string::npos ? std::string() : text.substr(next + 2);
    }
  }
  return glyphs;
}

}  // namespace velm::test
