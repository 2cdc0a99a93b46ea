// Source listings in their styles: what the text formatter asks while it
// typesets a file with highlighting on. Each line is lexed when the
// formatter reaches it; the formatter then learns the style of the bytes
// ahead and how far that style reaches, and ends its fast runs there.
// Highlighting changes the look of characters (the body font's faces and
// the ink), never where they stand.
#pragma once

#include <array>
#include <cstdint>

#include "highlight/Language.h"
#include "highlight/Lexer.h"
#include "runtime/InputReader.h"
#include "runtime/TextStyle.h"

namespace velm {

struct RunContext;
struct PageSpan;

// The two styles: for a monochrome printer (the default: bold keywords,
// italic comments, strings in a dark gray), and in colour.
enum class HighlightStyle : uint8_t { Mono, Colour };
const TextStyle& StyleOf(Token token, HighlightStyle style);

// The /HIghlight switch read: off, the language forced for every file (or
// null: each file's own), and the style. Unknown words end the run with
// the names that are known.
struct HighlightChoice {
  bool on = false;
  const Language* forced = nullptr;
  HighlightStyle style = HighlightStyle::Mono;
};
HighlightChoice ReadHighlightChoice(RunContext& rc);
// Checked once before any output is opened.
void CheckHighlightChoice(RunContext& rc);

// The language the current text file is highlighted in, or null: decided
// once per file (the reader is positioned at the file's start) and kept
// in the job state for the file's later pages.
const Language* HighlightLanguage(RunContext& rc);

class SourceHighlighter {
 public:
  SourceHighlighter(const Language& language, HighlightStyle style);

  // Typesetting begins at the start of the file. `crLines`: the file's
  // lines end with a carriage return alone.
  void BeginFile(Pos start, bool crLines);
  // Typesetting begins with a counted page: the lexer goes on from the
  // state the counting pass recorded for it. Moves the reader; the caller
  // seeks to the page afterwards.
  void BeginPage(RunContext& rc, const PageSpan& span, bool crLines);
  // The counting pass records where a page's lexing begins.
  void RecordPage(PageSpan& span) const;

  // The style of the byte at the reader's position; `until` is the first
  // position past it that may look different.
  const TextStyle& StyleAhead(RunContext& rc, Pos& until);

 private:
  void LexPiece(RunContext& rc, Pos at, bool lineStart);

  Lexer lexer_;
  const HighlightStyle style_;
  LexState state_;
  // The piece of a line lexed last: [pieceStart_, pieceEnd_), the state it
  // began with, and whether a line end follows it.
  Pos pieceStart_ = 0;
  Pos pieceEnd_ = 0;
  LexState pieceState_;
  bool pieceLineStart_ = true;
  bool pieceEndsLine_ = true;
  bool lexed_ = false;
  uint8_t lineEnd_ = 10;  // a line feed, or a carriage return
  // The piece's runs by their look.
  struct StyledRun {
    int end;
    const TextStyle* style;
  };
  std::array<StyledRun, Lexer::kMaxLine + 2> runs_{};
  const TextStyle* looks_[kTokenKinds] = {};  // by token
  int runCount_ = 0;
  int run_ = 0;
  // A line that runs across the reader's block is copied here to be lexed.
  std::array<uint8_t, Lexer::kMaxLine> copy_{};
};

}  // namespace velm
