#include "psinput/DocumentCopy.h"

#include <algorithm>
#include <string>

#include "compose/SpanCopier.h"
#include "psinput/CountedData.h"
#include "psinput/ScanLine.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The input's name as DSC text: the bare name when it has no blank or
// special character, else a PostScript string.
std::string DocumentName(RunContext& rc) {
  const std::string& spec = rc.job.fileSpec;
  std::string name = spec.substr(spec.rfind(rc.platform.PathSeparator()) + 1);
  if (name.empty()) name = "stdin";
  bool bare = true;
  for (unsigned char c : name)
    if (c <= 32 || c >= 127 || c == '(' || c == ')' || c == '\\' || c == '%') bare = false;
  if (bare) return name;
  std::string s = "(";
  for (unsigned char c : name) {
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    if (c < 32 || c >= 127) {
      const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                            static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7))};
      s.append(octal, 4);
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + ")";
}

// The copy of CopySpan for a file with counted data: line by line as the
// scan saw them, so that the data after a %%BeginBinary or %%BeginData
// comment is found where the scan found it and copied with its bytes 4.
// The rest of a line that is no comment, and counted bytes, are taken from
// the reader's block in runs; line starts, comments and counted lines byte
// by byte. The writes and progress reports come out as byte by byte.
void CopyKeepingCountedData(RunContext& rc, Pos start, Pos end) {
  InputReader& in = rc.input;
  const bool cr = rc.pages.crLineEnds;
  auto endsLine = [cr](uint8_t c) { return c == 10 || c == 12 || (cr && c == 13); };
  enum class Line { Start, Comment, Other };
  Line state = Line::Start;
  if (start > rc.pages.documentStart) {
    in.Seek(rc, start - 1, end);
    const uint8_t before = in.ReadByte(rc);
    if (in.atEnd() || !endsLine(before)) state = Line::Other;
  } else {
    in.Seek(rc, start, end);
  }
  CopyChunks out(rc, start, end);
  char* const chunk = out.chunk;
  int len = 0;
  uint8_t last = 0;
  ScanLine head;
  head.length = 0;
  int64_t rawBytes = 0, rawLines = 0;  // counted data still to come

  while (in.position() < end) {
    if (rawLines == 0 && (rawBytes > 0 || state == Line::Other)) {
      const uint8_t* const runBegin = in.BufferedBegin();
      const int64_t available =
          std::min<int64_t>(in.BufferedEnd() - runBegin, end - in.position());
      const uint8_t* const stop = runBegin + (rawBytes > 0 ? std::min(available, rawBytes) : available);
      const uint8_t* p = runBegin;
      if (rawBytes > 0) {
        for (; p < stop; ++p) {
          if (out.Full(len)) out.WriteFull(len, in.position() + (p - runBegin) + 1);
          chunk[len++] = static_cast<char>(*p);
        }
        rawBytes -= p - runBegin;
      } else {
        // Up to the line end, which goes the slow way.
        for (; p < stop && !endsLine(*p); ++p) {
          if (out.Full(len)) out.WriteFull(len, in.position() + (p - runBegin) + 1);
          if (*p != 4) chunk[len++] = static_cast<char>(*p);
        }
      }
      if (p > runBegin) {
        last = p[-1];
        in.ConsumeRun(static_cast<int>(p - runBegin));
        continue;
      }
    }
    const uint8_t c = in.ReadByte(rc);
    if (in.atEnd()) break;
    if (out.Full(len)) out.WriteFull(len, in.position());
    last = c;
    if (rawBytes > 0) {
      --rawBytes;
      chunk[len++] = static_cast<char>(c);
      continue;
    }
    if (rawLines > 0) {
      chunk[len++] = static_cast<char>(c);
      if (endsLine(c)) --rawLines;
      continue;
    }
    if (c != 4) chunk[len++] = static_cast<char>(c);
    if (endsLine(c)) {
      CountedData data;
      if (state == Line::Comment && OpensCountedData(head.View(), data))
        (data.lines ? rawLines : rawBytes) = data.count;
      state = Line::Start;
      head.length = 0;
      continue;
    }
    const bool kept = c >= 32 || c == 9;
    if (state == Line::Start && kept) state = c == '%' ? Line::Comment : Line::Other;
    if (state == Line::Comment && kept && head.length < ScanLine::kMaxLength)
      head.data[head.length++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  out.Finish(len, last);
}

}  // namespace

void CopyDocumentPart(RunContext& rc, Pos start, Pos end) {
  if (start < 1) start = 1;
  if (start >= end) return;
  rc.output.WriteLine(rc, "%%BeginDocument: " + DocumentName(rc));
  if (rc.pages.countedData)
    CopyKeepingCountedData(rc, start, end);
  else
    CopySpan(rc, start, end, rc.pages.noByte4);
  rc.output.WriteLine(rc, "%%EndDocument");
}

}  // namespace velm
