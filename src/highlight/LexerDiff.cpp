// Patches: headers, hunks and their added and removed lines, a hunk's
// remaining line counts carried from line to line.
#include "highlight/LineLexer.h"

namespace velm::lexing {

namespace {

// A patch's remaining line counts, kept in the delimiter bytes.
void SetCounts(LexState& s, uint32_t oldLines, uint32_t newLines) {
  // The two counts fill the first eight delimiter bytes; memcpy is used because a char array
  // promises no alignment for a uint32_t.
  std::memcpy(s.delimiter, &oldLines, 4);
  std::memcpy(s.delimiter + 4, &newLines, 4);
}
void GetCounts(const LexState& s, uint32_t& oldLines, uint32_t& newLines) {
  std::memcpy(&oldLines, s.delimiter, 4);
  std::memcpy(&newLines, s.delimiter + 4, 4);
}

}  // namespace

void LineLexer::DiffLine() {
  // An empty line counts as a blank one, so inside a hunk it is taken as context.
  const uint8_t c = n_ > 0 ? p_[0] : ' ';
  // Hunk lines are tried before headers: while old lines remain, "--- x" is a deleted line whose
  // text is "-- x", not a file header.
  if (s_.mode == kHunk) {
    uint32_t oldLines, newLines;
    GetCounts(s_, oldLines, newLines);
    Token t = Token::Text;
    bool inHunk = true;
    if (c == '+' && newLines > 0) {
      --newLines;
      t = Token::Inserted;
    } else if (c == '-' && oldLines > 0) {
      --oldLines;
      t = Token::Deleted;
    } else if (c == ' ' && (oldLines > 0 || newLines > 0)) {
      if (oldLines > 0) --oldLines;
      if (newLines > 0) --newLines;
    } else if (c == '\\') {
      t = Token::Comment;  // "\ No newline at end of file"
    } else {
      inHunk = false;
    }
    if (inHunk) {
      SetCounts(s_, oldLines, newLines);
      // Once both counts run out the hunk is over, so a following "--- " line is read as a header
      // again.
      if (oldLines == 0 && newLines == 0) s_.mode = kNormal;
      LineToken(t);
      return;
    }
    // A line the counts don't allow ends the hunk early and is then classified like any line
    // outside one.
    s_.mode = kNormal;
  }
  if (At(0, "@@")) {
    // A range without a comma keeps the count 1: "@@ -3 +5,2 @@" gives 1 old line and 2 new ones.
    uint32_t oldLines = 1, newLines = 1;
    int k = 2;
    auto number = [&](uint32_t& count) {
      while (k < n_ && p_[k] != ',' && p_[k] != ' ') ++k;
      if (k < n_ && p_[k] == ',') {
        count = 0;
        for (++k; k < n_ && p_[k] >= '0' && p_[k] <= '9'; ++k)
          count = std::min<uint32_t>(count * 10 + (p_[k] - '0'), 1u << 30);
      }
    };
    while (k < n_ && p_[k] != '-') ++k;
    // Both calls advance the same k, so the "+" search resumes where the old range stopped.
    number(oldLines);
    while (k < n_ && p_[k] != '+') ++k;
    number(newLines);
    if (oldLines > 0 || newLines > 0) {
      s_.mode = kHunk;
      SetCounts(s_, oldLines, newLines);
    }
    LineToken(Token::Directive);
    return;
  }
  // Tested before the single-character markers below, which would otherwise take "--- " as deleted
  // and "+++ " as inserted.
  static constexpr std::string_view kHeaders[] = {
      "diff ", "index ", "--- ", "+++ ", "new file mode", "deleted file mode", "similarity index",
      "rename from", "rename to", "old mode", "new mode", "Binary files", "Only in ", "*** "};
  for (std::string_view h : kHeaders) {
    if (At(0, h)) {
      LineToken(Token::Keyword);
      return;
    }
  }
  if (c == '+' || c == '>') LineToken(Token::Inserted);
  else if (c == '-' || c == '<') LineToken(Token::Deleted);
  else LineToken(Token::Text);
}

void LineLexer::LineToken(Token t) {
  Emit(n_, t);
  s_.token = static_cast<uint8_t>(t);
}

}  // namespace velm::lexing
