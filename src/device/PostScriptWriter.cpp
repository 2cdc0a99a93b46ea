// The PostScript writer: every step of composition as the lines the
// printer reads. Lines that are the same on every page of a run, or of a
// cell and side, or of a baseline, are composed once and then copied (the
// writer's PageSetupLines and BaselineLineCaches).
#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(VELM_PORTABLE)
#include <emmintrin.h>
#endif
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/CellLayout.h"
#include "device/Device.h"
#include "device/NumberFormat.h"
#include "device/PostScriptSystemGlyphs.h"
#include "device/PostScriptTextStyle.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

constexpr int kPathField = 6;
// Font names are written whole up to this length, the length /FOnt and
// /HFont accept.
constexpr std::size_t kFontNameLimit = 40;

// The show operators that close a line's text, padded for the output's
// fixed-size copy.
constexpr char kBaseClosing[OutputChannel::kClosingRoom] = ") show";
constexpr char kOwnClosing[OutputChannel::kClosingRoom] = ") VELM$gshow";
constexpr char kNamedClosing[OutputChannel::kClosingRoom] = ") VELM$x";
constexpr std::size_t kBaseClosingLength = std::string_view(kBaseClosing).size();
constexpr std::size_t kOwnClosingLength = std::string_view(kOwnClosing).size();

void AddLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

LineBuilder& AppendMoveTo(LineBuilder& line, double x, double y) {
  return line.Real(x, 5, 2).Add(' ').Real(y, 5, 2).Add(" moveto");
}

// One line of a border path. Its numbers stand in 6-character fields
// without a separator of their own; one that fills its field gets a blank
// in front, so that two numbers never touch.
class PathLine {
 public:
  explicit PathLine(std::string& out) : out_(out) {}
  PathLine& Real(double v) {
    LineBuilder n;
    n.Real(v, 0, 1);
    return Field(n);
  }
  PathLine& Int(int v) {
    LineBuilder n;
    n.Int(v);
    return Field(n);
  }
  void End(std::string_view tail) {
    line_.Add(tail);
    AddLine(out_, line_.View());
  }

 private:
  PathLine& Field(const LineBuilder& number) {
    if (number.size() >= kPathField) line_.Add(' ');
    for (int i = number.size(); i < kPathField; ++i) line_.Add(' ');
    line_.Add(number.View());
    return *this;
  }

  std::string& out_;
  LineBuilder line_;
};

// The L-shaped band along the right and bottom edges, shifted down and to
// the right: it looks like the shadow of the page.
void AddDropShadow(std::string& out, double w, double h) {
  const int o = kShadowOffset;
  AddLine(out, "gsave newpath");
  PathLine(out).Real(w).Real(h - o).End(" moveto");
  PathLine(out).Real(w + o).Real(h - o).End(" lineto");
  PathLine(out).Real(w + o).Int(-o).End(" lineto");
  PathLine(out).Int(o).Int(-o).End(" lineto");
  PathLine(out).Int(o).Int(0).End(" lineto");
  PathLine(out).Real(w).Int(0).End(" lineto");
  AddLine(out, "closepath 0 setgray fill grestore");
}

void AddBox(std::string& out, double w, double h) {
  AddLine(out, "gsave newpath");
  PathLine(out).Int(0).Real(h).End(" moveto");
  PathLine(out).Int(0).Int(0).End(" lineto");
  PathLine(out).Real(w).Int(0).End(" lineto");
  PathLine(out).Real(w).Real(h).End(" lineto closepath");
  AddLine(out, "1 setlinewidth stroke grestore");
}

// An underline below the header area when bar and text have the same gray,
// otherwise a filled bar behind the header text.
void AddHeaderBar(const RunContext& rc, std::string& out) {
  const HeaderBar bar = BarOfHeader(rc.switches, rc.geometry);
  LineBuilder line;
  line.Add("gsave newpath ").Real(bar.a, 6, 1).Add(' ').Real(bar.c, 6, 1).Add(" moveto ");
  line.Real(bar.b, 6, 1).Add(' ').Real(bar.c, 6, 1).Add(" lineto");
  AddLine(out, line.View());
  line.Clear();
  if (bar.underline) {
    AddLine(out, "0.5 setlinewidth stroke grestore");
    return;
  }
  line.Real(bar.b, 6, 1).Add(' ').Real(bar.d, 6, 1).Add(" lineto ");
  line.Real(bar.a, 6, 1).Add(' ').Real(bar.d, 6, 1).Add(" lineto closepath ");
  line.Real(bar.gray, 3, 1).Add(" setgray fill grestore");
  AddLine(out, line.View());
}

// The border and the header bar.
void AddDecoration(const RunContext& rc, std::string& out) {
  const SheetGeometry& pc = rc.geometry;
  const SwitchTable& t = rc.switches;
  const BorderKw border = t.Border();
  if (border == BorderKw::DropShadow) AddDropShadow(out, pc.paperWidth, pc.paperHeight);
  if (border == BorderKw::DropShadow || border == BorderKw::Box)
    AddBox(out, pc.paperWidth, pc.paperHeight);
  if (t.On(Sw::VHeader) && t.On(Sw::VHGray)) AddHeaderBar(rc, out);
}

void AddTextScale(const RunContext& rc, std::string& out) {
  LineBuilder line;
  line.Real(rc.geometry.textScaleX, 7, 4).Add(' ').Real(rc.geometry.textScaleY, 7, 4).Add(" scale");
  AddLine(out, line.View());
}

void AddHeaderGray(const RunContext& rc, std::string& out) {
  out.append("gsave ");
  LineBuilder line;
  line.Real(rc.switches.headerTextGray() / 100.0, 3, 1).Add(" setgray");
  AddLine(out, line.View());
}

void AddFontSelection(std::string& out, std::string_view name, double size) {
  LineBuilder line;
  line.Add('/')
      .Add(name.substr(0, kFontNameLimit))
      .Add(" findfont ")
      .Real(size, 6, 3)
      .Add(" scalefont setfont");
  AddLine(out, line.View());
}

void AddMoveTo(std::string& out, double x, double y) {
  LineBuilder line;
  AddLine(out, AppendMoveTo(line, x, y).View());
}

// Lines of the virtual page set-up that are the same on every page of the
// run (the geometry and the switches never change once the output is
// open), or on every page of one cell and side: composed once, then
// copied.
struct PageSetupLines {
  // Per cell and side (index 2 * cell + 1 for a back): the rotation and
  // placement of the cell; empty until composed.
  std::vector<std::string> cells;
  // What comes before the virtual header, for a text page and a PostScript
  // page (kTextPage, kPostScriptPage); and after it on a text page.
  std::string beforeHeader[2];
  std::string textAfterHeader;
  bool ready = false;
};

// The rotation of a landscape sheet side and the placement of the cell:
// the same lines for every page of the cell and side.
const std::string& CellLines(const RunContext& rc, std::vector<std::string>& cache) {
  const CellPlacement& cell = rc.placement;
  const std::size_t index = 2 * static_cast<std::size_t>(cell.cellIndex) + (cell.frontSide ? 0 : 1);
  if (cache.size() <= index)
    cache.resize(
        std::max<std::size_t>(index + 1, 2 * static_cast<std::size_t>(rc.derived.cellsPerSheet)));
  std::string& out = cache[index];
  if (!out.empty()) return out;

  const CellFrame f = FrameOfCell(rc);
  if (f.turn != CellFrame::Turn::None) {
    LineBuilder line;
    if (f.turn == CellFrame::Turn::Quarter)
      line.Real(rc.geometry.paperWidth, 6, 1).Add(" 0 translate 90 rotate");
    else
      line.Add("0 ").Real(rc.geometry.paperHeight, 6, 1).Add(" translate 270 rotate");
    AddLine(out, line.View());
  }
  LineBuilder line;
  line.Real(f.placeX, 5, 1)
      .Add(' ')
      .Real(f.placeY, 5, 1)
      .Add(" translate ")
      .Real(f.scaleX, 6, 4)
      .Add(' ')
      .Real(f.scaleY, 6, 4)
      .Add(" scale ")
      .Real(f.shiftX, 6, 1)
      .Add(' ')
      .Real(f.shiftY, 6, 1)
      .Add(" translate");
  AddLine(out, line.View());
  return out;
}

// The set-up around the virtual header: decoration, text scale, the
// header's gray, baseline and font; for a text page then the body font and
// the first baseline. A PostScript page keeps the text scale inside the
// header's gsave.
void ComposePageSetup(const RunContext& rc, PageSetupLines& lines) {
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  const bool vheader = t.On(Sw::VHeader);
  const bool gray = t.On(Sw::VHGray);
  std::string decoration, scale, header;
  AddDecoration(rc, decoration);
  AddTextScale(rc, scale);
  if (vheader) {
    if (gray) AddHeaderGray(rc, header);
    // The header baseline is the first baseline before room was made for it.
    AddMoveTo(header, pc.textLeft, pc.textTop + kVHeaderLines * pc.lineHeight);
    AddFontSelection(header, t.Text(Sw::HFont), kBodyFontSize);
  }
  lines.beforeHeader[kTextPage] = decoration + scale + header;
  lines.beforeHeader[kPostScriptPage] =
      vheader ? decoration + "gsave " + scale + header : decoration;
  std::string& after = lines.textAfterHeader;
  if (vheader && gray) after = "grestore ";
  AddFontSelection(after, t.Text(Sw::Font), kBodyFontSize);
  AddMoveTo(after, pc.textLeft, pc.textTop);
  lines.ready = true;
}

// Lines that only differ by the baseline they name: the moveto to the start
// of a baseline and the continuation marker. Formatting two reals per line
// would cost more than all the rest of the line: each distinct line is
// formatted once per run (a counted layout typesets every page by a call of
// its own).
// The continuation marker: a "+" at the point, the current point kept on
// the stack meanwhile.
std::string_view FormatMarker(LineBuilder& line, double x, double y) {
  line.Add("currentpoint ");
  return AppendMoveTo(line, x, y).Add(" (+) show moveto").View();
}

// Lines that differ only by the baseline they name (the moveto to the start
// of a baseline, the continuation marker): a page has a few dozen
// baselines, the same on every page, so each line is formatted once per run
// and kept here.
struct BaselineLineCache {
  static constexpr int kSlotBits = 7;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  struct Slot {
    int length = -1;
    int next = -1;  // the slot written after this one the last time
    uint64_t key = 0;
    double x = 0;
    char text[56];
  };
  Slot slots[kSlots];
  int last = -1;  // the slot written last
};

// The kept baseline lines of one kind, written by the baseline.
class BaselineLines {
 public:
  enum class Kind { MoveTo, Marker };
  BaselineLines(BaselineLineCache& cache, Kind kind) : cache_(cache), kind_(kind) {}

  void Write(RunContext& rc, double x, double y) {
    uint64_t key;
    std::memcpy(&key, &y, sizeof key);
    // Baselines come in the same order on every page: the one after the
    // last is most often the one that followed it before.
    if (cache_.last >= 0) {
      const int predicted = cache_.slots[cache_.last].next;
      if (predicted >= 0 && cache_.slots[predicted].key == key && cache_.slots[predicted].x == x) {
        Emit(rc, predicted);
        return;
      }
    }
    WriteLookingUp(rc, x, y, key);
  }

 private:
  using Slot = BaselineLineCache::Slot;
  static constexpr std::size_t kSlots = BaselineLineCache::kSlots;
  static constexpr int kProbes = 8;

  // Write when the baseline is not the one predicted: kept out of line.
  [[gnu::noinline]] void WriteLookingUp(RunContext& rc, double x, double y, uint64_t key) {
    std::size_t index =
        ((key ^ (key >> 29)) * 0x9E3779B97F4A7C15ull) >> (64 - BaselineLineCache::kSlotBits);
    for (int probe = 0; probe < kProbes; ++probe, index = (index + 1) & (kSlots - 1)) {
      Slot& slot = cache_.slots[index];
      if (slot.length >= 0) {
        if (slot.key != key || slot.x != x) continue;
      } else if (!Fill(slot, key, x, y)) {
        break;
      }
      Emit(rc, static_cast<int>(index));
      return;
    }
    // Too many distinct baselines, or an unusually long line: not kept.
    LineBuilder line;
    rc.output.WriteLine(rc, Format(line, x, y));
  }

  void Emit(RunContext& rc, int index) {
    if (cache_.last >= 0) cache_.slots[cache_.last].next = index;
    cache_.last = index;
    const Slot& slot = cache_.slots[index];
    rc.output.WriteLine(rc, std::string_view(slot.text, static_cast<std::size_t>(slot.length)));
  }

  std::string_view Format(LineBuilder& line, double x, double y) const {
    return kind_ == Kind::Marker ? FormatMarker(line, x, y) : AppendMoveTo(line, x, y).View();
  }
  bool Fill(Slot& slot, uint64_t key, double x, double y) const {
    LineBuilder line;
    std::string_view text = Format(line, x, y);
    if (text.size() > sizeof slot.text) return false;
    std::memcpy(slot.text, text.data(), text.size());
    slot.length = static_cast<int>(text.size());
    slot.key = key;
    slot.x = x;
    return true;
  }

  BaselineLineCache& cache_;
  const Kind kind_;
};

std::string_view BodyFont(const RunContext& rc) {
  return rc.switches.Text(Sw::Font).substr(0, kFontNameLimit);
}

class PostScriptWriter final : public Device {
 public:
  bool TakesPostScript() const override { return true; }

  // The document frame (header, redefinitions, fonts) is PostScript that
  // composition writes itself, since a prologue file is copied into it.
  void BeginDocument(RunContext&, const TextFontSet&) override {}
  void EndDocument(RunContext&) override {}

  void BeginSide(RunContext& rc) override {
    ForgetPageDefinitions();
    const JobState& job = rc.job;
    LineBuilder line;
    // The label counts the run's sheets; the ordinal those of this document.
    line.Add("%%Page: VELM-").Int(job.sheetsInRun).Add(' ').Int(job.SheetsInDocument());
    rc.output.WriteLine(rc, line.View());
  }

  void EndSide(RunContext& rc, const SideEnd& end) override {
    LineBuilder line;
    line.Add("statusdict /manualfeed ")
        .Add(end.manualFeed ? "true" : "false")
        .Add(" put /#copies ")
        .Int(end.copies)
        .Add(" def");
    rc.output.WriteLine(rc, line.View());
    if (end.printedByNextPage)
      rc.output.WriteLine(rc, "/showpage {VELM$showpage} def");
    else
      rc.output.WriteLine(rc, "VELM$showpage");
  }

  void ResetState(RunContext& rc) override {
    rc.output.WriteLine(rc, "VELM$initgraphics /showpage {initgraphics} def");
    // The procedures of styles and the glyphs asked by name are defined
    // once on a sheet side, the unit a printer or viewer prints alone; a
    // document's page placed on the side may leave any state behind, so
    // the pages after it define them again.
    if (rc.job.psInput || afterPlacedPage_) ForgetPageDefinitions();
    afterPlacedPage_ = rc.job.psInput;
    // Each virtual page starts in the plain style.
    shownStyle_ = TextStyle{};
  }

  void SaveState(RunContext& rc) override { rc.output.WriteLine(rc, "gsave"); }
  void RestoreState(RunContext& rc) override { rc.output.WriteLine(rc, "grestore"); }

  void BeginSheetHeader(RunContext& rc) override {
    if (!rc.geometry.landscape) return;
    LineBuilder line;
    line.Add("gsave ").Real(rc.geometry.paperWidth, 6, 1).Add(" 0 translate 90 rotate");
    rc.output.WriteLine(rc, line.View());
  }
  void EndSheetHeader(RunContext& rc) override {
    if (rc.geometry.landscape) rc.output.WriteLine(rc, "grestore");
  }

  void EnterCell(RunContext& rc) override { rc.output.Write(rc, CellLines(rc, pageSetup_.cells)); }

  void BeginPageSetup(RunContext& rc, int page) override {
    if (!pageSetup_.ready) ComposePageSetup(rc, pageSetup_);
    rc.output.Write(rc, pageSetup_.beforeHeader[page]);
  }
  void BeginTextBody(RunContext& rc) override { rc.output.Write(rc, pageSetup_.textAfterHeader); }
  void EndPlacedHeader(RunContext& rc) override {
    if (rc.switches.On(Sw::VHGray)) rc.output.Write(rc, "grestore ");
    rc.output.WriteLine(rc, "grestore");
  }

  void SelectFont(RunContext& rc, std::string_view name, double size) override {
    std::string line;
    AddFontSelection(line, name, size);
    rc.output.Write(rc, line);
  }
  void MoveTo(RunContext& rc, double x, double y) override {
    BaselineLines(moves_, BaselineLines::Kind::MoveTo).Write(rc, x, y);
  }
  void ShowLine(RunContext& rc, std::string_view runs, Face face) override {
    if (shownStyle_.Decorated()) {
      WriteStyledRuns(rc, runs, face);
      return;
    }
    switch (face) {
      case Face::Base:
        rc.output.WriteShowLine(rc, runs, kBaseClosing, kBaseClosingLength);
        break;
      case Face::Own:
        rc.output.WriteShowLine(rc, runs, kOwnClosing, kOwnClosingLength);
        break;
      case Face::Named:
        rc.output.WriteShowLine(rc, runs, kNamedClosing, std::string_view(kNamedClosing).size());
        break;
    }
  }
  // Defines the slots the line's named runs use that the current side has
  // not defined yet.
  void DefineNamedGlyphs(RunContext& rc, std::string_view runs, Face lastFace) override {
    const NamedGlyphSlots& named = rc.namedGlyphs;
    // Once the side has defined every slot given so far, no line needs more.
    if (definedCount_ == named.assigned || AllDefinedOnSide(named, runs, lastFace)) return;
    uint16_t fresh[256];
    std::size_t count = 0;
    constexpr std::string_view kNamedRunClosing = ") VELM$x (";
    std::size_t i = 0;
    while (i < runs.size()) {
      // The run from i to its closing ")": an unescaped one only ever
      // closes a run, and the operator after it names the run's face.
      std::size_t close = i;
      while (close < runs.size() && runs[close] != ')') close += runs[close] == '\\' ? 2 : 1;
      const bool last = close >= runs.size();
      const std::size_t end = std::min(close, runs.size());
      if (last ? lastFace == Face::Named
               : runs.compare(close, kNamedRunClosing.size(), kNamedRunClosing) == 0) {
        ForEachNamedGlyphSlot(runs.substr(i, end - i), [&](uint16_t slot) {
          uint64_t& word = definedOnSide_[slot / 64];
          const uint64_t bit = uint64_t{1} << (slot % 64);
          if ((word & bit) != 0 || slot >= named.names.size() || named.names[slot].empty()) return;
          word |= bit;
          ++definedCount_;
          if (count < std::size(fresh)) fresh[count++] = slot;
        });
      }
      if (last) break;
      const std::size_t open = runs.find('(', close);
      if (open == std::string_view::npos) break;
      i = open + 1;
    }
    if (count == 0) return;
    WriteProceduresOnce(rc);
    if (!rc.systemGlyphs.InSetup().empty()) WriteSystemGlyphProcedures(rc, systemGlyphsWritten_);
    WriteNamedGlyphDefinitions(rc, std::span<const uint16_t>(fresh, count));
    WriteSystemGlyphDefinitions(rc, std::span<const uint16_t>(fresh, count), systemGlyphsWritten_);
  }
  void ContinuationMark(RunContext& rc, double x, double y) override {
    BaselineLines(markers_, BaselineLines::Kind::Marker).Write(rc, x, y);
  }
  void SetTextStyle(RunContext& rc, const TextStyle& style) override {
    WriteProceduresOnce(rc);
    WriteTextStyle(rc, style);
    shownStyle_ = style;
  }
  PdfObjectSink* PdfObjects() override { return nullptr; }
  void PlaceForm(RunContext&, const PlacedForm&) override {}

 private:
  // Whether the line needs no definition, the usual case once a side is
  // under way: every glyph of its named runs of the first set is defined
  // on this side already (or a code given to no glyph, which is never
  // defined). The codes are gathered into masks without looking each one
  // up; a line that switches sets, or may need a definition, is looked at
  // run by run.
  bool AllDefinedOnSide(const NamedGlyphSlots& named, std::string_view line, Face lastFace) {
    if (unassignedFor_ != named.assigned) {
      unassignedFor_ = named.assigned;
      for (unsigned code = 0; code < 256; ++code) {
        const uint64_t bit = uint64_t{1} << (code & 63);
        if (code < named.names.size() && !named.names[code].empty())
          unassigned_[code >> 6] &= ~bit;
        else
          unassigned_[code >> 6] |= bit;
      }
    }
    constexpr std::string_view kNamedRunClosing = ") VELM$x (";
    // A flag per code (stores that do not wait on each other), turned into
    // masks once for the line.
    alignas(16) uint8_t seen[256] = {};
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
      // The run from p to its closing ")", an unescaped one.
      const char* close = p;
      while (close < end && *close != ')') close += *close == '\\' ? 2 : 1;
      if (close > end) close = end;
      const bool last = close == end;
      if (last ? lastFace == Face::Named
               : static_cast<std::size_t>(end - close) >= kNamedRunClosing.size() &&
                     std::memcmp(close, kNamedRunClosing.data(), kNamedRunClosing.size()) == 0) {
        const auto* q = reinterpret_cast<const unsigned char*>(p);
        const auto* const stop = reinterpret_cast<const unsigned char*>(close);
        while (q < stop) {
          unsigned code = *q++;
          if (code == '\\' && q < stop) {
            if (*q >= '0' && *q <= '7' && stop - q >= 3) {
              code = ((q[0] - '0') * 64u + (q[1] - '0') * 8u + (q[2] - '0')) & 0xFF;
              q += 3;
            } else {
              code = *q++;
            }
          }
          seen[code] = 0x80;
        }
      }
      if (last) break;
      p = close;
      while (p < end && *p != '(') ++p;
      ++p;
    }
    if (seen[0] != 0) return false;  // a switch to another set
    for (int w = 0; w < 4; ++w) {
      uint64_t used = 0;
#if defined(__SSE2__) && !defined(VELM_PORTABLE)
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(seen + w * 64 + k * 16));
        used |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(v))} << (k * 16);
      }
#else
      for (int k = 0; k < 64; ++k) used |= uint64_t{seen[w * 64 + k] != 0} << k;
#endif
      if ((used & ~(definedOnSide_[w] | unassigned_[w])) != 0) return false;
    }
    return true;
  }
  void ForgetPageDefinitions() {
    proceduresWritten_ = false;
    systemGlyphsWritten_ = false;
    if (definedCount_ > 0) {
      std::memset(definedOnSide_, 0, sizeof definedOnSide_);
      definedCount_ = 0;
    }
  }
  void WriteProceduresOnce(RunContext& rc) {
    if (proceduresWritten_) return;
    proceduresWritten_ = true;
    WriteTextStyleProcedures(rc, BodyFont(rc));
  }

  PageSetupLines pageSetup_;
  BaselineLineCache moves_;
  BaselineLineCache markers_;
  // The style the output has in force on the current virtual page.
  TextStyle shownStyle_;
  // The procedures of styles and named glyphs are written on this side,
  // and the slots of glyphs asked by name it has defined.
  bool proceduresWritten_ = false;
  bool systemGlyphsWritten_ = false;  // the procedures of the system's glyphs
  uint64_t definedOnSide_[NamedGlyphSlots::kSlots / 64] = {};
  // The codes of the first set given to no glyph, as of unassignedFor_
  // slots given.
  uint64_t unassigned_[4] = {};
  int unassignedFor_ = -1;
  int definedCount_ = 0;
  // The last virtual page was a document's page (which may leave any state).
  bool afterPlacedPage_ = false;
};

}  // namespace

std::unique_ptr<Device> MakePostScriptWriter() { return std::make_unique<PostScriptWriter>(); }

}  // namespace velm
