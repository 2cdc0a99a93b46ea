// The "(" text ") show" line that prints text on a page, for the body lines
// of the formatter and for headers alike. A line shows ASCII and the Latin
// characters in the page's font and switches to velm's own font for box
// drawing and substitutes: "(abc) show (...) VELM$gshow (def) show".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compose/CompositionState.h"
#include "compose/GlyphSet.h"
#include "runtime/Composition.h"
#include "runtime/RunContext.h"
#include "runtime/TextStyle.h"

namespace velm {

// A show line is written out at this length, so that an escaped character
// or the truncation mark still fits into its buffer.
constexpr int kShowFlushAt = 250;

// The pending text of one "(" ... ") show" line, already escaped. Fixed
// capacity: it is written out at kShowFlushAt characters. A line that
// changes font holds the end of one run and the start of the next.
struct LineBuffer {
  static constexpr int kCapacity = 255;
  char data[kCapacity + 1];
  int length = 0;
  Face face = Face::Base;  // of the run at the end
  // How the whole line looks; it outlives Clear, as the style goes on to
  // the next line.
  TextStyle style;
  bool named = false;  // it holds a run of glyphs asked by name
  // It may hold a glyph asked by name that its side has not defined yet
  // (false only where the caller knows the side has them all).
  bool namedFresh = false;
  // Something put was taken back (a mark composed with the character
  // before it): what the line held is no longer all in it.
  bool edited = false;
  uint8_t namedSet = 0;  // the set of the named run at the end
  // Where the codes of glyphs asked by name come from (the run's record);
  // none: they print as the substitute.
  NamedGlyphSlots* namedSlots = nullptr;
  // The last character put by AppendGlyph, at data[lastStart, length), as
  // long as nothing followed it: a combining mark may still change it.
  char32_t lastChar = 0;
  int lastStart = -1;
  int lastEnd = -1;
  // An emoji put last, at data[.., clusterEnd), as long as nothing
  // followed it, and where a zero-width joiner after it left the line:
  // what comes there joins its cluster.
  char32_t clusterChar = 0;
  int clusterEnd = -1;
  int joinAt = -1;

  void Clear() {
    length = 0;
    face = Face::Base;
    named = false;
    namedFresh = false;
    edited = false;
    namedSet = 0;
    lastEnd = -1;
    clusterEnd = -1;
    joinAt = -1;
  }
  bool Empty() const { return length == 0; }
  // Appends as long as there is room; the callers' limits keep it in bounds.
  void Append(char c) {
    if (length < kCapacity) data[length++] = c;
  }
};

// Adds one ASCII character in the page's font as it stands inside the
// parentheses: "(", ")" and "\\" escaped, control codes dropped.
inline void AppendShowChar(LineBuffer& line, unsigned char c) {
  if (c == '(' || c == ')' || c == '\\') line.Append('\\');
  if (c >= 32) line.Append(static_cast<char>(c));
}

// The most AppendGlyph adds: the end of one font's run and the start of the
// next (") VELM$gshow ("), and a code written as an octal escape.
constexpr int kGlyphRoom = 18;
// The most AppendGlyph adds for a glyph asked by name: the end of a run,
// a switch of set and the code.
constexpr int kNamedGlyphRoom = 16 + 8 + 4;

// Adds the glyph that prints `shown`, ending the run of the other font
// first when it is in that one.
void AppendGlyph(LineBuffer& line, Glyph glyph, char32_t shown);

// Adds a glyph asked by name, its slot (NamedGlyphSlot) given.
void AppendNamedGlyph(LineBuffer& line, char32_t shown, uint16_t slot);

// What a character above ASCII does to a line: adds a glyph of one or two
// columns, changes the last character (a combining mark composed with it),
// or adds nothing (invisible characters, controls, a mark on a substitute).
struct PlacedChar {
  enum class Action : uint8_t { Add, ReplaceLast, Nothing };
  Action action = Action::Nothing;
  Glyph glyph;
  char32_t shown = 0;  // the character the glyph prints
  int columns = 0;
  bool substituted = false;  // it does not print as itself
  // An emoji that begins a cluster: the characters joined to it follow.
  char32_t cluster = 0;
};
PlacedChar PlaceChar(const LineBuffer& line, char32_t c);
// Carries out the placement (the caller has made room and wrapped).
void PutPlacedChar(LineBuffer& line, const PlacedChar& placed);

// Columns a header text takes (UTF-8; every ASCII byte one column, as
// before, East Asian wide characters two, combining marks none where they
// compose).
int TextColumns(std::string_view utf8);
// Bytes of the longest start of the text that takes at most `columns`
// columns, or holds at most `characters` characters; a character is never
// split.
std::size_t PrefixWithinColumns(std::string_view utf8, int columns);
std::size_t PrefixOfCharacters(std::string_view utf8, std::size_t characters);

// Writes one show line: the escaped runs, the last in `face`, in the style
// in force. A line that asks for glyphs by name lets the device prepare
// for them first.
void WriteShowLine(RunContext& rc, std::string_view text, Face face, bool named = false);
// Puts the style in force for the lines shown next on the current virtual
// page (face, colour, underline, background); nothing moves.
void WriteStyleChange(RunContext& rc, const TextStyle& style);
// Writes the pending line, if any, as one show line, in its style.
inline void WriteShowLine(RunContext& rc, const LineBuffer& line) {
  if (line.Empty()) return;
  if (line.style != rc.composition->shownStyle) WriteStyleChange(rc, line.style);
  WriteShowLine(rc, std::string_view(line.data, static_cast<std::size_t>(line.length)), line.face,
                line.named && line.namedFresh);
}

// Shows a whole text (UTF-8) on the current line: in pieces of at most
// kShowFlushAt characters, when the page is selected.
void ShowText(RunContext& rc, std::string_view utf8);

// The show lines ShowText writes for the text: their escaped texts
// appended to `texts` one after another, each line's end there and font
// appended to `lines`.
void ShowTextLines(std::string_view utf8, NamedGlyphSlots& slots, std::string& texts,
                   std::vector<ShownLine>& lines);

}  // namespace velm
