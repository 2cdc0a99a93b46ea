#include "psinput/DocumentStart.h"

#include <string_view>

#include "runtime/RunContext.h"

namespace velm {
namespace {

// The preamble and the first line fit in this many bytes; a longer
// preamble is not taken for one.
constexpr int kExamined = 8192;
constexpr std::string_view kExit = "%-12345X";  // after ESC

}  // namespace

DocumentStart ExamineDocumentStart(RunContext& rc) {
  InputReader& in = rc.input;
  in.Seek(rc, 0);
  char head[kExamined];
  int n = 0;
  while (n < kExamined) {
    uint8_t c = in.ReadByte(rc);
    if (in.atEnd()) break;
    head[n++] = static_cast<char>(c);
  }
  in.Seek(rc, 0);
  return ExamineDocumentBytes(std::string_view(head, static_cast<std::size_t>(n)), n < kExamined);
}

DocumentStart ExamineDocumentBytes(std::string_view b, bool whole) {
  std::size_t i = 0;
  bool preamble = false, jobLanguage = false;
  while (i < b.size()) {
    const char c = b[i];
    if (c == 4) {
      preamble = true;
      ++i;
    } else if (c == 27 && b.substr(i + 1, kExit.size()) == kExit) {
      preamble = jobLanguage = true;
      i += 1 + kExit.size();
    } else if ((c == 13 || c == 10) && preamble) {
      ++i;
    } else if (c == '@' && jobLanguage && b.substr(i, 4) == "@PJL") {
      std::size_t lf = b.find('\n', i);
      if (lf == std::string_view::npos) break;
      i = lf + 1;
    } else {
      break;
    }
  }

  DocumentStart d;
  d.start = static_cast<Pos>(i) + 1;
  // Four significant bytes: bytes 4 among them are skipped.
  char first[4];
  int got = 0;
  for (std::size_t k = i; k < b.size() && got < 4; ++k)
    if (b[k] != 4) first[got++] = b[k];
  d.postScript = got == 4 && std::string_view(first, 4) == "%!PS";
  d.pdf = b.substr(i, 5) == "%PDF-";
  const std::size_t end = b.find_first_of("\r\n", i);
  d.crLineEnds = end != std::string_view::npos && b[end] == '\r' &&
                 (end + 1 >= b.size() ? whole : b[end + 1] != '\n');
  return d;
}

bool IsJobLanguageExit(std::string_view keptLine) {
  return keptLine.substr(0, kExit.size()) == kExit;
}

}  // namespace velm
