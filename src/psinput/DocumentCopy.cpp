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

// velm's names in a document velm made, moved one level down as they are
// copied: VELM$x becomes VELM1x, VELM1x VELM2x and so on, so that a
// document velm makes of its own output (a listing printed again 4-up, as
// a booklet) keeps the inner document's procedures and state apart from
// the outer one's. The byte after "VELM" is the one changed, so a copy is
// as long as its original, and only names change: nothing in a string
// (text a page shows) or a comment, which end at the line's end here.
class NameShift {
 public:
  uint8_t Next(uint8_t c, bool lineEnd) {
    if (lineEnd) {
      *this = NameShift{};
      return c;
    }
    if (comment_) return c;
    if (strings_ > 0) {
      if (escape_) escape_ = false;
      else if (c == '\\') escape_ = true;
      else if (c == '(') ++strings_;
      else if (c == ')') --strings_;
      return c;
    }
    const bool boundary = startable_;
    startable_ = c <= 32 || c == '/' || c == '{' || c == '}' || c == '[' || c == ']' ||
                 c == '(' || c == ')' || c == '<' || c == '>';
    if (matched_ == 4) {
      matched_ = 0;
      if (c == '$') return '1';
      if (c >= '1' && c <= '8') return static_cast<uint8_t>(c + 1);
    }
    if (c == '%') comment_ = true;
    if (c == '(') strings_ = 1;
    if (matched_ > 0 && c == static_cast<uint8_t>("VELM"[matched_])) ++matched_;
    else matched_ = c == 'V' && boundary ? 1 : 0;
    return c;
  }

 private:
  int strings_ = 0;  // depth of parentheses
  int matched_ = 0;  // bytes of "VELM" just seen at a name's start
  bool escape_ = false;
  bool comment_ = false;
  bool startable_ = true;
};

// The copy of CopySpan for a file with counted data: line by line as the
// scan saw them, so that the data after a %%BeginBinary or %%BeginData
// comment is found where the scan found it and copied with its bytes 4.
// The rest of a line that is no comment, and counted bytes, are taken from
// the reader's block in runs; line starts, comments and counted lines byte
// by byte. The writes and progress reports come out as byte by byte.
// A document velm made is copied byte by byte, its names shifted.
void CopyKeepingCountedData(RunContext& rc, Pos start, Pos end) {
  const bool shift = rc.pages.velmNames;
  NameShift names;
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
    if (rawLines == 0 && (rawBytes > 0 || (state == Line::Other && !shift))) {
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
    if (c != 4) chunk[len++] = static_cast<char>(shift ? names.Next(c, endsLine(c)) : c);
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
  if (rc.pages.countedData || rc.pages.velmNames)
    CopyKeepingCountedData(rc, start, end);
  else
    CopySpan(rc, start, end, rc.pages.noByte4);
  rc.output.WriteLine(rc, "%%EndDocument");
}

}  // namespace velm
