#include "highlight/SourceHighlighter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "highlight/LanguageDetection.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

constexpr uint32_t kDarkGray = 0x555555;

TextStyle Look(bool bold, bool italic, uint32_t color = kNoColor, bool underline = false) {
  TextStyle s;
  s.bold = bold;
  s.italic = italic;
  s.underline = underline;
  s.color = color;
  return s;
}

// By token, in the order of Token. On a monochrome page every style differs
// from the others in its face or its gray. Types and builtins, and numbers,
// stay plain there: the page stays calm, and the colour style shows them.
const std::array<TextStyle, kTokenKinds> kMono = {
    TextStyle{},                        // Text
    Look(true, false),                  // Keyword
    TextStyle{},                        // Type
    Look(false, true, kDarkGray),       // Comment
    Look(false, false, kDarkGray),      // String
    TextStyle{},                        // Number
    Look(true, true),                   // Directive
    Look(true, false, kNoColor, true),  // Inserted: bold, underlined
    Look(false, true, kDarkGray),       // Deleted
};
const std::array<TextStyle, kTokenKinds> kColour = {
    TextStyle{},                   // Text
    Look(true, false, 0x1A3C99),   // Keyword: dark blue
    Look(true, false, 0x00707A),   // Type: teal
    Look(false, true, 0x3A7A2A),   // Comment: green
    Look(false, false, 0xA31515),  // String: dark red
    Look(false, false, 0x8A4B00),  // Number: brown
    Look(true, false, 0x7A1F7A),   // Directive: purple
    Look(false, false, 0x00802A),  // Inserted: green
    Look(false, false, 0xC41A1A),  // Deleted: red
};

// What the counting pass keeps per page (in PageSpan::lexStart).
struct PageLexStart {
  Pos from = 0;
  LexState state;
  bool lineStart = true;
};
static_assert(sizeof(PageLexStart) <= sizeof(PageSpan::lexStart));
static_assert(std::is_trivially_copyable_v<PageLexStart>);

bool IsLineEnd(uint8_t c, uint8_t lineEnd = 10) { return c == lineEnd || c == 12; }

// The words of the switch's value: separated by blanks or commas ("+" is
// part of a name: c++).
template <typename F>
void ForEachWord(std::string_view value, F&& f) {
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == ',')) ++i;
    std::size_t j = i;
    while (j < value.size() && value[j] != ' ' && value[j] != ',') ++j;
    if (j > i) f(value.substr(i, j - i));
    i = j;
  }
}

bool SameInAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int IndexOf(const Language* l) {
  return l == nullptr ? -1 : static_cast<int>(l - Languages().data());
}

}  // namespace

const TextStyle& StyleOf(Token token, HighlightStyle style) {
  const auto& table = style == HighlightStyle::Colour ? kColour : kMono;
  return table[static_cast<std::size_t>(token)];
}

HighlightChoice ReadHighlightChoice(RunContext& rc) {
  HighlightChoice choice;
  if (!rc.platform.HasHostSwitches() || !rc.switches.highlights()) return choice;
  choice.on = true;
  ForEachWord(rc.switches.highlightLanguages(), [&](std::string_view word) {
    if (SameInAnyCase(word, "COLOR") || SameInAnyCase(word, "COLOUR")) {
      choice.style = HighlightStyle::Colour;
    } else if (SameInAnyCase(word, "MONO") || SameInAnyCase(word, "GRAY") ||
               SameInAnyCase(word, "GREY")) {
      choice.style = HighlightStyle::Mono;
    } else if (SameInAnyCase(word, "AUTO")) {
      choice.forced = nullptr;
    } else if (const Language* l = LanguageNamed(word)) {
      choice.forced = l;
    } else {
      std::string known;
      for (const Language& l : Languages()) {
        if (!known.empty()) known += ", ";
        known += l.name;
      }
      FatalError(rc, "Unknown language for /HIghlight: " + std::string(word) +
                         " (AUTO, COLOR, MONO or one of: " + known + ")");
    }
  });
  return choice;
}

void CheckHighlightChoice(RunContext& rc) { ReadHighlightChoice(rc); }

const Language* HighlightLanguage(RunContext& rc) {
  JobState& job = rc.job;
  if (job.highlightFile == job.filesProcessed) {
    return job.highlightLanguage < 0 ? nullptr : &Languages()[job.highlightLanguage];
  }
  const HighlightChoice choice = ReadHighlightChoice(rc);
  const Language* language = choice.forced;
  if (choice.on && language == nullptr) {
    // The first line, from the start of the file the reader stands at.
    InputReader& in = rc.input;
    std::string_view firstLine;
    if (in.PeekByte(rc) >= 0) {
      const uint8_t* begin = in.BufferedBegin();
      const std::size_t room = std::min<std::size_t>(in.BufferedEnd() - begin, 256);
      std::size_t n = 0;
      while (n < room && !IsLineEnd(begin[n])) ++n;
      firstLine = std::string_view(reinterpret_cast<const char*>(begin), n);
    }
    language = DetectLanguage(job.fileSpec, firstLine);
  }
  job.highlightFile = job.filesProcessed;
  job.highlightLanguage = static_cast<int16_t>(choice.on ? IndexOf(language) : -1);
  return choice.on ? language : nullptr;
}

SourceHighlighter::SourceHighlighter(const Language& language, HighlightStyle style)
    : lexer_(language), style_(style) {
  // Tokens that look the same share one style, so that runs of the same
  // look are told by their style's address.
  for (int t = 0; t < kTokenKinds; ++t) {
    looks_[t] = &StyleOf(static_cast<Token>(t), style_);
    for (int u = 0; u < t; ++u)
      if (*looks_[u] == *looks_[t]) looks_[t] = looks_[u];
  }
}

void SourceHighlighter::BeginFile(Pos start, bool crLines) {
  lineEnd_ = crLines ? 13 : 10;
  state_ = LexState{};
  pieceStart_ = pieceEnd_ = start;
  pieceLineStart_ = true;
  pieceEndsLine_ = false;  // the first piece begins at `start`, a line's start
  lexed_ = false;
  runCount_ = run_ = 0;
}

void SourceHighlighter::RecordPage(PageSpan& span) const {
  PageLexStart rec;
  rec.from = pieceStart_;
  rec.state = pieceState_;
  rec.lineStart = pieceLineStart_;
  if (!lexed_) {
    rec.state = state_;
    rec.lineStart = true;
  }
  std::memcpy(span.lexStart.data(), &rec, sizeof rec);
}

void SourceHighlighter::BeginPage(RunContext& rc, const PageSpan& span, bool crLines) {
  lineEnd_ = crLines ? 13 : 10;
  PageLexStart rec;
  std::memcpy(&rec, span.lexStart.data(), sizeof rec);
  state_ = rec.state;
  lexed_ = false;
  runCount_ = run_ = 0;
  if (rec.from <= 0) {
    BeginFile(span.start, crLines);
    return;
  }
  // Lexed again from where the counting pass stood, up to the page.
  Pos at = rec.from;
  bool lineStart = rec.lineStart;
  for (;;) {
    rc.input.Seek(rc, at);
    LexPiece(rc, at, lineStart);
    const Pos next = pieceEndsLine_ ? pieceEnd_ + 1 : pieceEnd_;
    if (span.start < next || next <= at || rc.input.atEnd()) break;
    at = next;
    lineStart = pieceEndsLine_;
  }
}

void SourceHighlighter::LexPiece(RunContext& rc, Pos at, bool lineStart) {
  InputReader& in = rc.input;
  const uint8_t* bytes = nullptr;
  int n = 0;
  bool endsLine = true;  // the end of the file ends the last line
  if (in.PeekByte(rc) >= 0) {
    const uint8_t* begin = in.BufferedBegin();
    const int room = static_cast<int>(std::min<int64_t>(in.BufferedEnd() - begin, Lexer::kMaxLine));
    const void* end = nullptr;
    // A line end, else a form feed, ends the piece: the nearer of the two.
    end = std::memchr(begin, lineEnd_, static_cast<std::size_t>(room));
    const int lf = end ? static_cast<int>(static_cast<const uint8_t*>(end) - begin) : room;
    const void* ff = std::memchr(begin, 12, static_cast<std::size_t>(lf));
    n = ff ? static_cast<int>(static_cast<const uint8_t*>(ff) - begin) : lf;
    bytes = begin;
    if (n == room && !ff && !end) {
      if (room == Lexer::kMaxLine) {
        endsLine = false;
      } else {
        // The line goes on in the next block: copied up to its end.
        n = 0;
        in.ScanAhead(rc, [&](const uint8_t* p, std::size_t size) {
          std::size_t k = 0;
          while (k < size && n < Lexer::kMaxLine && !IsLineEnd(p[k], lineEnd_)) copy_[n++] = p[k++];
          if (n == Lexer::kMaxLine && k < size && !IsLineEnd(p[k], lineEnd_)) endsLine = false;
          return k == size && n < Lexer::kMaxLine;
        });
        if (n == Lexer::kMaxLine) endsLine = false;
        bytes = copy_.data();
      }
    }
  }
  pieceState_ = state_;
  pieceStart_ = at;
  pieceEnd_ = at + n;
  pieceLineStart_ = lineStart;
  pieceEndsLine_ = endsLine;
  // The runs by their look: neighbours that look the same (a number in
  // plain text on a monochrome page) are one.
  const int runs = lexer_.LexLine(state_, bytes, n, lineStart, endsLine);
  runCount_ = 0;
  for (int r = 0; r < runs; ++r) {
    const TokenRun& run = lexer_.runs()[r];
    const TextStyle* look = looks_[static_cast<int>(run.token)];
    if (runCount_ > 0 && runs_[runCount_ - 1].style == look) {
      runs_[runCount_ - 1].end = run.end;
    } else {
      runs_[runCount_++] = StyledRun{run.end, look};
    }
  }
  // A line's indentation prints no ink: unless the next run is underlined
  // or has a background, it is shown in that run's style, which saves the
  // change of style in front of almost every line of a listing.
  if (runCount_ > 1 && !runs_[1].style->underline && runs_[1].style->background == kNoColor) {
    int k = 0;
    while (k < runs_[0].end && (bytes[k] == ' ' || bytes[k] == '\t')) ++k;
    if (k == runs_[0].end) {
      std::memmove(runs_.data(), runs_.data() + 1,
                   sizeof runs_[0] * static_cast<std::size_t>(runCount_ - 1));
      --runCount_;
    }
  }
  run_ = 0;
  lexed_ = true;
}

const TextStyle& SourceHighlighter::StyleAhead(RunContext& rc, Pos& until) {
  const Pos p = rc.input.position();
  if (p >= pieceEnd_) {
    if (p == pieceEnd_ && pieceEndsLine_ && lexed_) {
      // The line end itself.
      until = p + 1;
      return StyleOf(Token::Text, style_);
    }
    // The next line, or the next piece of a long one; a line skipped in
    // between (a seek) is not lexed.
    const bool lineStart = !lexed_ || pieceEndsLine_ || p != pieceEnd_;
    LexPiece(rc, p, lineStart);
    if (runCount_ == 0) {
      until = p + 1;
      return StyleOf(Token::Text, style_);
    }
  }
  while (run_ + 1 < runCount_ && pieceStart_ + runs_[run_].end <= p) ++run_;
  if (p < pieceStart_) {
    until = pieceStart_;
    return StyleOf(Token::Text, style_);
  }
  until = pieceStart_ + runs_[run_].end;
  return *runs_[run_].style;
}

}  // namespace velm
