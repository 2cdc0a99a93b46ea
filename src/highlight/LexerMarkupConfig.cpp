// Markup and configuration files: XML and HTML tags and entities, YAML's
// scalars, INI's lines. (Section headers and document markers, read at a
// line's start, are in Lexer.cpp with the other line-start rules.)
#include "highlight/LineLexer.h"

namespace velm::lexing {

int LineLexer::MarkupToken(int i) {
  const uint8_t c = p_[i];
  if (c == '<') {
    for (std::size_t r = 0; r < lang_.blockComments.size(); ++r) {
      if (At(i, lang_.blockComments[r].open)) return OpenBlockComment(i, r);
    }
    if (At(i, "<![CDATA[")) {
      return OpenDelimited(i, i + 9, reinterpret_cast<const uint8_t*>("]]>"), 3, Token::String);
    }
    if (At(i, "<?") || At(i, "<!")) {
      const uint8_t* close = reinterpret_cast<const uint8_t*>(p_[i + 1] == '?' ? "?>" : ">");
      return OpenDelimited(i, i + 2, close, p_[i + 1] == '?' ? 2 : 1, Token::Directive);
    }
    int j = i + 1;
    if (j < n_ && p_[j] == '/') ++j;
    if (j < n_ && Is(p_[j], kWordStart)) {
      j = WordEnd(j);
      Plain(i);
      Emit(j, Token::Keyword);
      s_.mode = kTag;
      return j;
    }
  } else if (c == '&') {
    int j = i + 1;
    if (j < n_ && p_[j] == '#') ++j;
    const int k = WordEnd(j);
    if (k > j && k < n_ && p_[k] == ';') {
      Plain(i);
      Emit(k + 1, Token::Number);
      return k + 1;
    }
  }
  return i + 1;
}

int LineLexer::InTag(int i) {
  const uint8_t c = p_[i];
  if (c == '>' || (c == '/' && i + 1 < n_ && p_[i + 1] == '>')) {
    const int j = c == '>' ? i + 1 : i + 2;
    Plain(i);
    Emit(j, Token::Keyword);
    s_.mode = kNormal;
    return j;
  }
  if (c == '"' || c == '\'') {
    for (std::size_t r = 0; r < lang_.strings.size(); ++r) {
      if (At(i, lang_.strings[r].open)) {
        const int j = OpenString(i, i, r);
        s_.flags = kReturnToTag;
        return j;
      }
    }
  }
  if (Is(c, kWordStart)) {
    const int j = WordEnd(i + 1);
    Plain(i);
    Emit(j, Token::Type);
    return j;
  }
  return i + 1;
}

// YAML: the byte before i that is not a blank, or -1.
int LineLexer::LastNonBlank(int i) const {
  int b = i - 1;
  while (b >= 0 && Is(p_[b], kBlank)) --b;
  return b;
}

// Whether a scalar may begin at i: first on the line, or after a key's
// colon, an entry's dash, an opening bracket or a comma of a flow.
bool LineLexer::ScalarBegins(int i) const {
  int b = LastNonBlank(i);
  // A tag or an anchor before it (!!str 'x', &name "y") is part of it.
  if (b >= 0 && b + 1 < i) {
    int w = b;
    while (w > 0 && !Is(p_[w - 1], kBlank)) --w;
    if (p_[w] == '!' || p_[w] == '&') b = LastNonBlank(w);
  }
  if (b < 0) return lineStart_;
  const uint8_t c = p_[b];
  if (c == ':' || c == '-' || c == '?') return b + 1 < i;
  return c == '[' || c == '{' || c == ',';
}

// "|" or ">" (with its indicators) as a node's whole value begins a
// block scalar on the next line. i when it is no such indicator.
int LineLexer::BlockScalar(int i) {
  if (!ScalarBegins(i)) return i;
  int k = i + 1;
  while (k < n_ && (p_[k] == '-' || p_[k] == '+' || (p_[k] >= '1' && p_[k] <= '9'))) ++k;
  const int after = SkipBlanks(k);
  if (after < n_ && !(p_[after] == '#' && after > k)) return i;
  // The scalar's lines are those indented past the node it belongs to:
  // the key (after any "- " of entries) or the entry's dash.
  const int b = LastNonBlank(i);
  int parent = SkipBlanks(0);
  if (b < 0) {
    parent = i - 1;
  } else if (p_[b] == '-') {
    parent = b;
  } else {
    while (parent + 1 < n_ && p_[parent] == '-' && Is(p_[parent + 1], kBlank))
      parent = SkipBlanks(parent + 1);
  }
  pendingBlock_ = true;
  pendingIndent_ = std::max(parent, 0);
  Plain(k);
  return k;
}

// A comment, a section header, or a key, its separator and its value,
// each ending with the line: nothing carries to the next.
void LineLexer::IniLine() {
  if (!lineStart_) {
    Emit(n_, static_cast<Token>(s_.token));  // the rest of a long line
  } else {
    const int first = SkipBlanks(0);
    if (first >= n_) {
    } else if (p_[first] == ';' || p_[first] == '#') {
      Plain(first);
      Emit(n_, Token::Comment);
    } else if (p_[first] == '[') {
      int j = n_;
      while (j > first && p_[j - 1] != ']') --j;
      Plain(first);
      Emit(j > first ? j : n_, Token::Directive);
    } else {
      int sep = first;
      while (sep < n_ && p_[sep] != '=' && p_[sep] != ':') ++sep;
      if (sep < n_) {
        int keyEnd = sep;
        while (keyEnd > first && Is(p_[keyEnd - 1], kBlank)) --keyEnd;
        Plain(first);
        Emit(keyEnd, Token::Type);
        int v = SkipBlanks(sep + 1);
        // A comment after the value begins with a blank and ";" or "#".
        int end = v;
        while (end < n_ && !((p_[end] == ';' || p_[end] == '#') && Is(p_[end - 1], kBlank))) ++end;
        int valueEnd = end;
        while (valueEnd > v && Is(p_[valueEnd - 1], kBlank)) --valueEnd;
        Plain(v);
        Emit(valueEnd, Token::String);
        Plain(end);
        Emit(n_, Token::Comment);
      }
    }
  }
  s_.token = lineEnds_ ? 0 : static_cast<uint8_t>(x_.runCount_ > 0 ? x_.runs_[x_.runCount_ - 1].token : Token::Text);
}

}  // namespace velm::lexing
