#include "psinput/DocumentStart.h"

#include <string_view>

#include "runtime/RunContext.h"

namespace velm {
namespace {

// The preamble and the first line fit in this many bytes; a longer
// preamble is not taken for one.
constexpr int kExamined = 8192;
constexpr std::string_view kExit = "%-12345X";  // after ESC
// PDF readers look for the header this far into the file: a job header,
// a byte-order mark or other bytes may come first.
constexpr std::size_t kPdfHeaderWithin = 1024;
constexpr std::string_view kPdfHeader = "%PDF-";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// A PDF ends with its end-of-file comment, within this many last bytes.
constexpr Pos kPdfEndWithin = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "%PDF-" and a version ("1.7", "2.0") at `at`.
bool PdfHeaderAt(std::string_view b, std::size_t at) {
  return b.substr(at, kPdfHeader.size()) == kPdfHeader && at + 6 < b.size() && IsDigit(b[at + 5]) &&
         b[at + 6] == '.';
}

// Bytes no text has: a NUL, or a control code other than the line ends,
// tab, form feed, byte 4 and escape.
bool HoldsNoText(std::string_view b) {
  for (char ch : b) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 && c != 9 && c != 10 && c != 12 && c != 13 && c != 4 && c != 27) return true;
  }
  return false;
}

// The file's last bytes hold the end-of-file comment of a PDF. Leaves the
// reader at the file's first byte.
bool EndsAsPdf(RunContext& rc) {
  InputReader& in = rc.input;
  const Pos size = in.fileSize();
  const Pos from = size > kPdfEndWithin ? size - kPdfEndWithin + 1 : 1;
  char tail[kPdfEndWithin];
  std::size_t n = 0;
  in.Seek(rc, from);
  while (n < sizeof tail) {
    const uint8_t c = in.ReadByte(rc);
    if (in.atEnd()) break;
    tail[n++] = static_cast<char>(c);
  }
  in.Seek(rc, 0);
  return std::string_view(tail, n).find("%%EOF") != std::string_view::npos;
}

// Where a PDF reader finds the header: at the start of the document (after
// a printer's preamble, a UTF-8 byte-order mark and blank lines), or later
// within the first 1024 bytes. There it is taken for one only in a file
// that is no text anyway or that ends as a PDF does, so that a text that
// quotes a header near its top stays a text.
bool FindsPdfHeader(RunContext* rc, std::string_view b, std::size_t documentStart) {
  std::size_t at = documentStart;
  if (b.substr(at, kByteOrderMark.size()) == kByteOrderMark) at += kByteOrderMark.size();
  while (at < b.size() && (b[at] == '\r' || b[at] == '\n')) ++at;
  if (b.substr(at, kPdfHeader.size()) == kPdfHeader) return true;
  const std::string_view head = b.substr(0, kPdfHeaderWithin + kPdfHeader.size() + 2);
  for (std::size_t p = head.find(kPdfHeader); p != std::string_view::npos;
       p = head.find(kPdfHeader, p + 1)) {
    if (p >= kPdfHeaderWithin) break;
    if (!PdfHeaderAt(head, p)) continue;
    return HoldsNoText(b.substr(0, p)) || (rc != nullptr && EndsAsPdf(*rc));
  }
  return false;
}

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
  return ExamineDocumentBytes(std::string_view(head, static_cast<std::size_t>(n)), n < kExamined, &rc);
}

DocumentStart ExamineDocumentBytes(std::string_view b, bool whole, RunContext* rc) {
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
  d.pdf = !d.postScript && FindsPdfHeader(rc, b, i);
  const std::size_t end = b.find_first_of("\r\n", i);
  d.crLineEnds = end != std::string_view::npos && b[end] == '\r' &&
                 (end + 1 >= b.size() ? whole : b[end + 1] != '\n');
  return d;
}

bool IsJobLanguageExit(std::string_view keptLine) {
  return keptLine.substr(0, kExit.size()) == kExit;
}

}  // namespace velm
