#include "compose/ShowLine.h"

#include <algorithm>
#include <cstring>

#include "device/Device.h"
#include "runtime/CharWidth.h"
#include "runtime/RunContext.h"
#include "runtime/Utf8.h"

namespace velm {
namespace {

// What closes a run and opens the next where a line changes face, by the
// face of the run it closes.
constexpr std::string_view kRunClosings[] = {") show", ") VELM$gshow", ") VELM$x"};

void AppendText(LineBuffer& line, std::string_view text) {
  for (char c : text) line.Append(c);
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The last character of the line while a mark may still compose with it:
// the one AppendGlyph put last, or an ASCII letter the formatter copied.
char32_t LastChar(const LineBuffer& line, int& start) {
  if (line.lastEnd >= 0 && line.lastEnd == line.length) {
    start = line.lastStart;
    return line.lastChar;
  }
  if (line.face == Face::Base && line.length > 0 && IsAsciiLetter(line.data[line.length - 1])) {
    start = line.length - 1;
    return static_cast<unsigned char>(line.data[line.length - 1]);
  }
  return 0;
}

// Decodes a UTF-8 text character by character.
template <typename F>
void ForEachChar(std::string_view utf8, F&& f) {
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto* const end = p + utf8.size();
  while (p < end) {
    char32_t c;
    const int n = DecodeUtf8(p, end, c);
    f(c, n);
    p += n;
  }
}

}  // namespace

namespace {

// A code as it stands in a string: control codes would not survive every
// channel to the printer.
void AppendOctal(LineBuffer& line, uint8_t c) {
  line.Append('\\');
  line.Append(static_cast<char>('0' + (c >> 6)));
  line.Append(static_cast<char>('0' + ((c >> 3) & 7)));
  line.Append(static_cast<char>('0' + (c & 7)));
}
void AppendCode(LineBuffer& line, uint8_t c) {
  if (c < 32 || c == 127)
    AppendOctal(line, c);
  else
    AppendShowChar(line, c);
}

void SwitchFace(LineBuffer& line, Face face) {
  if (face == line.face) return;
  line.namedSet = 0;  // a named run starts in the first set
  if (line.length > 0) {
    AppendText(line, kRunClosings[static_cast<int>(line.face)]);
    AppendText(line, " (");
  }
  line.face = face;
}

}  // namespace

void AppendNamedGlyph(LineBuffer& line, char32_t shown, uint16_t slot) {
  SwitchFace(line, Face::Named);
  const int start = line.length;
  const uint8_t set = static_cast<uint8_t>(slot >> 8);
  if (set != line.namedSet) {
    // A zero byte and the number of the set plus one switch the run to
    // another twin.
    AppendText(line, "\\000");
    AppendOctal(line, static_cast<uint8_t>(set + 1));
    line.namedSet = set;
  }
  AppendCode(line, static_cast<uint8_t>(slot & 0xFF));
  line.named = true;
  line.namedFresh = true;
  line.lastChar = shown;
  line.lastStart = start;
  line.lastEnd = line.length;
}

void AppendGlyph(LineBuffer& line, Glyph glyph, char32_t shown) {
  if (glyph.face == Face::Named) {
    const uint16_t slot = line.namedSlots != nullptr ? NamedGlyphSlot(*line.namedSlots, shown) : 0;
    if (slot != 0) {
      AppendNamedGlyph(line, shown, slot);
      return;
    }
    glyph = kSubstitute;  // past every set
  }
  SwitchFace(line, glyph.face);
  const int start = line.length;
  AppendCode(line, glyph.code);
  line.lastChar = shown;
  line.lastStart = start;
  line.lastEnd = line.length;
}

PlacedChar PlaceChar(const LineBuffer& line, char32_t c) {
  PlacedChar p;
  if (c < 0xA0) return p;  // C1 controls, as the C0 ones, are dropped
  if (const uint8_t code = CommonBaseCode(c); code != 0) {
    p.action = PlacedChar::Action::Add;
    p.glyph = Glyph{Face::Base, code};
    p.shown = c;
    p.columns = 1;
    return p;
  }
  switch (ClassifyChar(c)) {
    case CharKind::Invisible:
      return p;
    case CharKind::Combining: {
      int start = 0;
      const char32_t last = LastChar(line, start);
      const char32_t composed = ComposeWithMark(last, c);
      if (composed != 0 && FindGlyph(composed, p.glyph)) {
        p.action = PlacedChar::Action::ReplaceLast;
        p.shown = composed;
        return p;
      }
      p.substituted = true;
      // A mark on a character that has no glyph belongs to its substitute;
      // one on a glyph asked by name is left out.
      if (last == kReplacementChar) return p;
      if (line.face == Face::Named && line.lastEnd == line.length && line.length > 0) return p;
      p.action = PlacedChar::Action::Add;
      p.glyph = kSubstitute;
      p.shown = kReplacementChar;
      p.columns = 1;
      return p;
    }
    case CharKind::Wide:
      p.action = PlacedChar::Action::Add;
      p.glyph = kWideSubstitute;
      p.shown = kReplacementChar;
      p.columns = 2;
      p.substituted = true;
      return p;
    case CharKind::Narrow:
      break;
  }
  p.action = PlacedChar::Action::Add;
  p.columns = 1;
  p.shown = c;
  // The page's font is asked for the rest when the document prints.
  if (!FindGlyph(c, p.glyph)) p.glyph = Glyph{Face::Named, 0};
  return p;
}

void PutPlacedChar(LineBuffer& line, const PlacedChar& placed) {
  if (placed.action == PlacedChar::Action::Nothing) return;
  if (placed.action == PlacedChar::Action::ReplaceLast) {
    int start = 0;
    LastChar(line, start);
    line.length = start;
    line.edited = true;
  }
  AppendGlyph(line, placed.glyph, placed.shown);
  if (placed.cluster != 0) {
    line.clusterChar = placed.cluster;
    line.clusterEnd = line.length;
  }
}

namespace {

// Columns of a text character by character, as PlaceChar will put it.
class ColumnCounter {
 public:
  int Add(char32_t c) {
    if (c < 0x80) {
      last_ = c;
      return 1;
    }
    LineBuffer probe;  // stands for the line: only its last character counts
    probe.lastChar = last_;
    probe.lastStart = 0;
    probe.lastEnd = 0;
    const PlacedChar p = PlaceChar(probe, c);
    if (p.action != PlacedChar::Action::Nothing) last_ = p.shown;
    return p.columns;
  }

 private:
  char32_t last_ = 0;
};

}  // namespace

int TextColumns(std::string_view utf8) {
  if (IsAscii(utf8)) return static_cast<int>(utf8.size());
  ColumnCounter counter;
  int columns = 0;
  ForEachChar(utf8, [&](char32_t c, int) { columns += counter.Add(c); });
  return columns;
}

std::size_t PrefixWithinColumns(std::string_view utf8, int columns) {
  if (IsAscii(utf8)) return std::min(utf8.size(), static_cast<std::size_t>(std::max(columns, 0)));
  ColumnCounter counter;
  std::size_t bytes = 0;
  int used = 0;
  bool full = false;
  ForEachChar(utf8, [&](char32_t c, int n) {
    if (full) return;
    used += counter.Add(c);
    if (used > columns) {
      full = true;
      return;
    }
    bytes += static_cast<std::size_t>(n);
  });
  return bytes;
}

std::size_t PrefixOfCharacters(std::string_view utf8, std::size_t characters) {
  if (IsAscii(utf8)) return std::min(utf8.size(), characters);
  std::size_t bytes = 0;
  std::size_t count = 0;
  ForEachChar(utf8, [&](char32_t, int n) {
    if (count < characters) {
      bytes += static_cast<std::size_t>(n);
      ++count;
    }
  });
  return bytes;
}

void WriteShowLine(RunContext& rc, std::string_view text, Face face, bool named) {
  if (named) rc.device->DefineNamedGlyphs(rc, text, face);
  rc.device->ShowLine(rc, text, face);
}

void WriteStyleChange(RunContext& rc, const TextStyle& style) {
  rc.device->SetTextStyle(rc, style);
  rc.composition->shownStyle = style;
}

namespace {

// The show lines of a text, each handed to `emit` (empty ones too).
template <typename Emit>
void ForEachShowLine(std::string_view utf8, NamedGlyphSlots& slots, Emit&& emit) {
  LineBuffer line;
  line.namedSlots = &slots;
  if (IsAscii(utf8)) {
    for (char c : utf8) {
      if (line.length >= kShowFlushAt) {
        emit(line);
        line.Clear();
      }
      AppendShowChar(line, static_cast<unsigned char>(c));
    }
    emit(line);
    return;
  }
  ForEachChar(utf8, [&](char32_t c, int) {
    if (line.length >= kShowFlushAt || ((c >= 0x80 || line.face != Face::Base) &&
                                        line.length + kGlyphRoom > LineBuffer::kCapacity)) {
      emit(line);
      line.Clear();
    }
    if (c < 0x80) {
      if (line.face == Face::Base)
        AppendShowChar(line, static_cast<unsigned char>(c));
      else if (c >= 32)
        AppendGlyph(line, Glyph{Face::Base, static_cast<uint8_t>(c)}, c);
      return;
    }
    PutPlacedChar(line, PlaceChar(line, c));
  });
  emit(line);
}

}  // namespace

void ShowText(RunContext& rc, std::string_view utf8) {
  if (!rc.job.pageSelected) return;
  ForEachShowLine(utf8, rc.namedGlyphs, [&rc](const LineBuffer& line) { WriteShowLine(rc, line); });
}

void ShowTextLines(std::string_view utf8, NamedGlyphSlots& slots, std::string& texts,
                   std::vector<ShownLine>& lines) {
  ForEachShowLine(utf8, slots, [&](const LineBuffer& line) {
    if (line.Empty()) return;  // as WriteShowLine
    texts.append(line.data, static_cast<std::size_t>(line.length));
    lines.push_back({texts.size(), line.face, line.named});
  });
}

}  // namespace velm
