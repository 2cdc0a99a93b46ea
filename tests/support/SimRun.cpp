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

}  // namespace velm::test
