// Text in the content stream: positions and text objects, the font shown,
// the runs of a line by face (base, named, own and system glyphs), and the
// text style's colour, background and underline.
#include "device/PdfWriter.h"

#include <cstring>

#include "device/CellLayout.h"
#include "device/PdfSyntax.h"
#include "device/SystemGlyphOutline.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The characters a PostScript string text shows: an escape is one, an
// octal one of up to three digits.
std::size_t StringLength(std::string_view run) {
  std::size_t n = run.size();
  for (std::size_t i = 0; i < run.size();) {
    const void* hit = std::memchr(run.data() + i, '\\', run.size() - i);
    if (hit == nullptr) break;
    std::size_t k = static_cast<std::size_t>(static_cast<const char*>(hit) - run.data()) + 1;
    std::size_t digits = 0;
    while (digits < 3 && k + digits < run.size() && run[k + digits] >= '0' &&
           run[k + digits] <= '7')
      ++digits;
    const std::size_t skipped = digits > 0 ? digits : (k < run.size() ? 1 : 0);
    n -= skipped;
    i = k + skipped;
  }
  return n;
}

}  // namespace

void PdfWriter::Num(double v) { AddNum(content_, v); }

// The next baseline straight below the last one is "T*" (the leading set
// once); any other position is a text matrix, and a page has a few dozen
// baselines, the same on every page: each one's operator is formatted once
// per run.
void PdfWriter::EmitPosition(double x, double y) {
  if (nextLinePending_) {
    Emit("T*\n");
    nextLinePending_ = false;
  }
  // The leading is set once a text object, by the first step down; the
  // positions are rounded, their differences nearly equal. The step itself
  // goes with the line's first run (its ' operator).
  if (lineValid_ && x == lineX_ && y < lineY_ &&
      (leading_ < 0 || std::abs(lineY_ - y - leading_) < 1e-6)) {
    if (leading_ < 0) {
      leading_ = RoundedTo(lineY_ - y, 4);
      Num(leading_);
      Emit(" TL\n");
    }
    nextLinePending_ = true;
  } else if (lineValid_) {
    // A step from the line before (a continuation mark and back): shorter
    // than a matrix.
    Num(x - lineX_);
    Emit(" ");
    Num(y - lineY_);
    Emit(" Td\n");
  } else {
    uint64_t kx, ky;
    std::memcpy(&kx, &x, sizeof kx);
    std::memcpy(&ky, &y, sizeof ky);
    const uint64_t key = ky ^ (kx * 0x9E3779B97F4A7C15ull);
    auto it = positions_.find(key);
    if (it == positions_.end()) {
      if (positions_.size() > 4096) positions_.clear();
      it = positions_.emplace(key, Nums({1, 0, 0, 1, x, y}, "Tm")).first;
    }
    Emit(it->second);
  }
  lineValid_ = true;
  lineX_ = x;
  lineY_ = y;
  textX_ = x;
}

void PdfWriter::EndText() {
  nextLinePending_ = false;
  if (!inText_) return;
  Emit("ET\n");
  inText_ = false;
  lineValid_ = false;
}

void PdfWriter::SelectFont(RunContext&, std::string_view name, double size) {
  State& s = states_.back();
  s.font = FontNamed(name.substr(0, 40));
  s.size = size;
}

void PdfWriter::MoveTo(RunContext&, double x, double y) {
  penX_ = RoundedTo(x, 2);
  penY_ = RoundedTo(y, 2);
  penMoved_ = true;
}

void PdfWriter::UseFont(const FontRef* font, double size) {
  State& s = states_.back();
  if (s.shownFont == font && s.shownSize == size) return;
  Emit(font->resource);
  Emit(" ");
  Num(size);
  Emit(" Tf\n");
  s.shownFont = font;
  s.shownSize = size;
}

void PdfWriter::ShowRun(std::string_view run, Face face) {
  State& s = states_.back();
  if (s.font == nullptr) s.font = FontNamed("Courier");
  if (face == Face::Named) {
    ShowNamedRun(run);
    return;
  }
  if (face == Face::Base) {
    const FontRef* font = StyledFont(s.font);
    UseFont(font, s.size);
    MarkShownCodes(run, font->shown);
  } else {
    // The own glyphs' 600 units are the base font's blank.
    UseFont(&ownFont_, s.size * s.font->blank / 600);
    ownUsed_ = true;
  }
  if (run.empty()) return;
  Advance(StringLength(run));
  EmitShow(run);
}

// The run's codes stand for the run's glyphs asked by name; each slot's
// code is found once for the document. A glyph the embedded font lacks is
// velm's substitute under its code (its character still found in the
// text), one past the encoding's codes velm's own substitute; each in its
// place among the others.
void PdfWriter::ShowNamedRun(std::string_view shown) {
  const FontRef* font = StyledFont(states_.back().font);
  enum class Kind { kNamed, kMissing, kSubstitute } kind = Kind::kNamed;
  std::string codes;  // the octal codes of the kind pending
  std::size_t count = 0;
  auto show = [&] {
    if (count == 0) return;
    State& s = states_.back();
    if (kind == Kind::kSubstitute) {
      ShowRun(codes, Face::Own);
    } else {
      const FontRef* shownIn = kind == Kind::kNamed ? NamedTwin(font) : &missingFont_;
      if (kind == Kind::kMissing) missingUsed_ = true;
      // The own glyphs' 600 units are the base font's blank.
      UseFont(shownIn, kind == Kind::kNamed ? s.size : s.size * s.font->blank / 600);
      Advance(count);
      EmitShow(codes);
    }
    codes.clear();
    count = 0;
  };
  if (namedSlots_ != nullptr)
    ForEachNamedGlyphSlot(shown, [&](uint16_t slot) {
      if (slot >= namedSlots_->names.size()) return;
      if (systemGlyphCache_ != nullptr &&
          systemGlyphs_.Place(*systemGlyphCache_, CharacterOfNamePair(namedSlots_->names[slot]))
                  .font >= 0) {
        show();
        ShowSystemGlyph(slot);
        return;
      }
      if (slot >= codeOfSlot_.size()) codeOfSlot_.resize(slot + std::size_t{1}, kUnknown);
      int& code = codeOfSlot_[slot];
      if (code == kUnknown) code = AssignNamedCode(namedSlots_->names[slot], font);
      if (code == kNoGlyph) return;
      const Kind k = code == kSubstitute ? Kind::kSubstitute
                     : code >= kMissing  ? Kind::kMissing
                                         : Kind::kNamed;
      const int shownCode = k == Kind::kSubstitute ? 0300
                            : k == Kind::kMissing  ? code - kMissing
                                                   : code;
      if (k != kind) {
        show();
        kind = k;
      }
      if (k != Kind::kSubstitute)
        (k == Kind::kNamed ? NamedTwin(font) : &missingFont_)->shown.codes[shownCode & 0xFF] = true;
      const char octal[4] = {'\\', static_cast<char>('0' + (shownCode >> 6)),
                             static_cast<char>('0' + ((shownCode >> 3) & 7)),
                             static_cast<char>('0' + (shownCode & 7))};
      codes.append(octal, 4);
      ++count;
    });
  show();
}

// A glyph of the system's fonts: its code in its Type 3 font, whose 600
// units are the base font's blank, as velm's own glyphs' are.
bool PdfWriter::ShowSystemGlyph(uint16_t slot) {
  const PdfSystemGlyphs::Placed p =
      systemGlyphs_.Place(*systemGlyphCache_, CharacterOfNamePair(namedSlots_->names[slot]));
  if (p.font < 0) return false;
  while (static_cast<int>(systemFonts_.size()) <= p.font) {
    FontRef f;
    f.resource = "/VelmY" + std::to_string(systemFonts_.size() + 1);
    f.object = NewObject();
    systemFonts_.push_back(f);
  }
  State& s = states_.back();
  UseFont(&systemFonts_[static_cast<std::size_t>(p.font)], s.size * s.font->blank / 600);
  Advance(static_cast<std::size_t>(p.columns));
  const char octal[4] = {'\\', static_cast<char>('0' + (p.code >> 6)),
                         static_cast<char>('0' + ((p.code >> 3) & 7)),
                         static_cast<char>('0' + (p.code & 7))};
  if (p.columns > 0) {
    EmitShow(std::string_view(octal, 4));
    return true;
  }
  // A mark, shown half a column back, over the character before it.
  Emit("[300 (");
  Emit(std::string_view(octal, 4));
  Emit(")] TJ\n");
  return true;
}

// A run takes as many blanks as it has characters, as the PostScript output
// measures a styled run; its background and underline are drawn first, under
// it, where and as wide as the PostScript output draws them.
void PdfWriter::Advance(std::size_t characters) {
  const State& s = states_.back();
  const double width = static_cast<double>(characters) * s.font->blank * s.size / 1000;
  if (style_.underline || style_.background != kNoColor) Decorate(width);
  textX_ += width;
}

// A run shown where the text stands, or on the next line (' steps first).
void PdfWriter::EmitShow(std::string_view text) {
  Emit("(");
  Emit(text);
  Emit(nextLinePending_ ? ") '\n" : ") Tj\n");
  nextLinePending_ = false;
}

void PdfWriter::Decorate(double width) {
  const double x = textX_, y = lineY_;
  EndText();
  if (style_.background != kNoColor) {
    Emit("q\n");
    Emit(RgbColor(style_.background));
    Emit(Nums({x, y - 0.22 * pitch_, width, pitch_}, "re"));
    Emit("f\nQ\n");
  }
  // The underline in the text's colour, a little below the baseline.
  if (style_.underline) Emit(Nums({x, y - 1.5, width, 0.6}, "re") + "f\n");
  Emit("BT\n");
  inText_ = true;
  EmitPosition(x, y);
}

void PdfWriter::ShowLine(RunContext& rc, std::string_view runs, Face face) {
  pitch_ = rc.geometry.lineHeight;
  namedSlots_ = &rc.namedGlyphs;
  systemGlyphCache_ = &rc.systemGlyphs;
  if (!inText_) {
    Emit("BT\n");
    inText_ = true;
    penMoved_ = true;
  }
  if (penMoved_) {
    EmitPosition(penX_, penY_);
    penMoved_ = false;
  }
  // The runs are PostScript string texts: a ")" that is not escaped closes
  // a run, and the operator after it names the run's face.
  // Most lines hold none: the search runs at memchr's speed.
  std::size_t start = 0;
  for (std::size_t from = 0; from < runs.size();) {
    const void* hit = std::memchr(runs.data() + from, ')', runs.size() - from);
    if (hit == nullptr) break;
    const std::size_t i = static_cast<std::size_t>(static_cast<const char*>(hit) - runs.data());
    std::size_t b = i;
    while (b > start && runs[b - 1] == '\\') --b;
    from = i + 1;
    if ((i - b) % 2 == 1) continue;  // escaped
    const std::size_t open = runs.find('(', i);
    if (open == std::string_view::npos) break;
    const std::string_view op = runs.substr(i, open - i);
    const Face of = op.find("VELM$gshow") != std::string_view::npos ? Face::Own
                    : op.find("VELM$x") != std::string_view::npos   ? Face::Named
                                                                    : Face::Base;
    ShowRun(runs.substr(start, i - start), of);
    start = open + 1;
    from = start;
  }
  ShowRun(runs.substr(start), face);
}

void PdfWriter::ContinuationMark(RunContext&, double x, double y) {
  if (!inText_) {
    Emit("BT\n");
    inText_ = true;
  }
  EmitPosition(RoundedTo(x, 2), RoundedTo(y, 2));
  ShowRun("+", Face::Base);
  // The pen stays at the start of its line.
  penMoved_ = true;
}

void PdfWriter::SetTextStyle(RunContext&, const TextStyle& style) {
  style_ = style;
  if (style.color == color_) return;
  color_ = style.color;
  if (style.color == kNoColor) {
    Emit("0 g\n");
    return;
  }
  Emit(RgbColor(style.color));
}

}  // namespace velm
