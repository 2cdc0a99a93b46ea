#include "compose/VirtualPage.h"

#include <algorithm>
#include <string>
#include <vector>

#include "compose/DocumentFrame.h"
#include "compose/HeaderMacros.h"
#include "compose/NumberFormat.h"
#include "compose/SheetSide.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

constexpr int kShadowOffset = 10;
// The header bar sits this many line heights below the top margin.
constexpr double kBarDrop = 1.22;
constexpr int kPathField = 6;

void AddLine(std::string& out, std::string_view line);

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

void AddLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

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
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  const int g1 = t.Value1(Sw::VHGray);
  const int g2 = t.Value2(Sw::VHGray);
  double a = t.Value1(Sw::VMargins) * pc.textScaleX;
  double b = pc.paperWidth - a;
  const double c =
      pc.paperHeight - (t.Value2(Sw::VMargins) + kBarDrop * pc.lineHeight) * pc.textScaleY;
  const double d = c + pc.lineHeight + 2;
  if (g1 != g2) {
    a -= 1;
    b += 1;
  }
  LineBuilder line;
  line.Add("gsave newpath ").Real(a, 6, 1).Add(' ').Real(c, 6, 1).Add(" moveto ");
  line.Real(b, 6, 1).Add(' ').Real(c, 6, 1).Add(" lineto");
  AddLine(out, line.View());
  line.Clear();
  if (g1 == g2) {
    AddLine(out, "0.5 setlinewidth stroke grestore");
    return;
  }
  line.Real(b, 6, 1).Add(' ').Real(d, 6, 1).Add(" lineto ");
  line.Real(a, 6, 1).Add(' ').Real(d, 6, 1).Add(" lineto closepath ");
  line.Real(g1 / 100.0, 3, 1).Add(" setgray fill grestore");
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

void WritePhysicalHeader(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  WriteFontSelection(rc, t.Text(Sw::HFont), kPHeaderFontSize);
  if (pc.landscape) {
    LineBuilder line;
    line.Add("gsave ").Real(pc.paperWidth, 6, 1).Add(" 0 translate 90 rotate");
    rc.output.WriteLine(rc, line.View());
  }
  WriteMoveTo(rc, t.Value1(Sw::PMargins) - 4, pc.pheaderBaseline);
  PrintHeaderLine(rc, t.Text(Sw::PHeader), pc.pheaderWidth);
  if (pc.landscape) rc.output.WriteLine(rc, "grestore");
}

// Decides whether the page is printed. False when the /Pages range has
// been passed: the caller then stops, and the call writes nothing.
bool SelectPage(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  JobState& job = rc.job;
  if (!t.On(Sw::Pages)) {
    job.pageSelected = true;
    return true;
  }
  job.pageSelected = t.InPagesRange(job.vpageCounter);
  if (job.pageSelected) {
    job.pagesStarted = true;
  } else if (job.pagesStarted) {
    --job.vpageCounter;
    return false;
  }
  return true;
}

// The rotation of a landscape sheet side and the placement of the cell:
// the same lines for every page of the cell and side.
const std::string& CellLines(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  const CellPlacement& cell = rc.placement;
  const int cols = rc.derived.gridColumns;
  const int rows = rc.derived.gridRows;
  std::vector<std::string>& cache = rc.pageSetup.cells;
  const std::size_t index = 2 * static_cast<std::size_t>(cell.cellIndex) + (cell.frontSide ? 0 : 1);
  if (cache.size() <= index)
    cache.resize(
        std::max<std::size_t>(index + 1, 2 * static_cast<std::size_t>(rc.derived.cellsPerSheet)));
  std::string& out = cache[index];
  if (!out.empty()) return out;

  const double w = pc.paperWidth;
  const double h = pc.paperHeight;
  int column, row;
  if (t.On(Sw::Across)) {
    column = cell.cellIndex % cols;
    row = cell.cellIndex / cols;
  } else {
    row = cell.cellIndex % rows;
    column = cell.cellIndex / rows;
  }
  row = rows - row - 1;  // rows are counted from the bottom
  if (t.On(Sw::Booklet) && !cell.frontSide) column = cols - column - 1;

  if (pc.landscape) {
    LineBuilder line;
    if (cell.frontSide || !t.On(Sw::Booklet))
      line.Real(w, 6, 1).Add(" 0 translate 90 rotate");
    else  // a booklet back: half a turn against the front
      line.Add("0 ").Real(h, 6, 1).Add(" translate 270 rotate");
    AddLine(out, line.View());
  }
  LineBuilder line;
  line.Real(column * pc.spreadX + t.Value1(Sw::PMargins), 5, 1)
      .Add(' ')
      .Real(row * pc.spreadY + t.Value2(Sw::PMargins), 5, 1)
      .Add(" translate ")
      .Real(pc.cellScaleX, 6, 4)
      .Add(' ')
      .Real(pc.cellScaleY, 6, 4)
      .Add(" scale ")
      .Real(column * w, 6, 1)
      .Add(' ')
      .Real(row * h, 6, 1)
      .Add(" translate");
  AddLine(out, line.View());
  return out;
}

void AddTextScale(const RunContext& rc, std::string& out) {
  LineBuilder line;
  line.Real(rc.geometry.textScaleX, 7, 4).Add(' ').Real(rc.geometry.textScaleY, 7, 4).Add(" scale");
  AddLine(out, line.View());
}

void AddHeaderGray(const RunContext& rc, std::string& out) {
  out.append("gsave ");
  LineBuilder line;
  line.Real(rc.switches.Value2(Sw::VHGray) / 100.0, 3, 1).Add(" setgray");
  AddLine(out, line.View());
}

void AddFontSelection(std::string& out, std::string_view name, double size) {
  LineBuilder line;
  line.Add('/')
      .Add(name.substr(0, kFontNameMax))
      .Add(" findfont ")
      .Real(size, 6, 3)
      .Add(" scalefont setfont");
  AddLine(out, line.View());
}

void AddMoveTo(std::string& out, double x, double y) {
  LineBuilder line;
  AddLine(out, AppendMoveTo(line, x, y).View());
}

// The set-up around the virtual header: decoration, text scale, the
// header's gray, baseline and font; for a text page then the body font and
// the first baseline. A PostScript page keeps the text scale inside the
// header's gsave.
void ComposePageSetup(RunContext& rc) {
  PageSetupLines& lines = rc.pageSetup;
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
  lines.beforeHeader[kPostScriptPage] = vheader ? decoration + "gsave " + scale + header : decoration;
  std::string& after = lines.textAfterHeader;
  if (vheader && gray) after = "grestore ";
  AddFontSelection(after, t.Text(Sw::Font), kBodyFontSize);
  AddMoveTo(after, pc.textLeft, pc.textTop);
  lines.ready = true;
}

}  // namespace

void StartVirtualPage(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  JobState& job = rc.job;
  const SheetGeometry& pc = rc.geometry;
  CellPlacement& cell = rc.placement;

  if (!job.psInput && !job.sequencedText) ++job.vpageCounter;
  if (!SelectPage(rc)) return;
  const bool selected = job.pageSelected;

  if (!job.psInput && selected && !job.sequencedText) AdvanceCell(rc);

  if (!selected) {
    // Nothing is written, but the formatter runs through the page silently.
    cell.penY = pc.textTop;
    return;
  }

  if (cell.cellIndex == 0 || !cell.sheetStarted) StartSheet(rc);
  rc.output.WriteLine(rc, "VELM$initgraphics /showpage {initgraphics} def");
  // The new page starts in the plain style, and defines the procedures of
  // styles and named glyphs again if it uses them.
  rc.textLine.shownStyle = TextStyle{};
  rc.textLine.extrasWritten = false;
  if (cell.cellIndex == 0 && t.On(Sw::PHeader)) WritePhysicalHeader(rc);
  rc.output.Write(rc, CellLines(rc));

  const bool vheader = t.On(Sw::VHeader);
  if (!rc.pageSetup.ready) ComposePageSetup(rc);
  rc.output.Write(rc, rc.pageSetup.beforeHeader[job.psInput ? kPostScriptPage : kTextPage]);
  if (vheader) PrintHeaderLine(rc, t.Text(Sw::VHeader), t.Value1(Sw::Columns));
  if (!job.psInput) {
    rc.output.Write(rc, rc.pageSetup.textAfterHeader);
    cell.penY = pc.textTop;
    return;
  }

  if (vheader) {
    if (t.On(Sw::VHGray)) rc.output.Write(rc, "grestore ");
    rc.output.WriteLine(rc, "grestore");
  }
  WriteCellMatrix(rc);
  const bool vp2 = job.inputKind == InputKind::VP2;
  if (vp2) rc.output.WriteLine(rc, "grestore %VELM:pop VP's stored graphics state");
  WritePageEntry(rc);
  if (vp2) rc.output.WriteLine(rc, "gsave %VELM:push a new graphics state for VP");
  // The last cell of a sheet: the page's own showpage prints the sheet.
  AdvanceCell(rc);
  WriteMoveTo(rc, pc.textLeft, pc.textTop);
  cell.penY = pc.textTop;
}

void WriteFontSelection(RunContext& rc, std::string_view name, double size) {
  if (!rc.job.pageSelected) return;
  std::string line;
  AddFontSelection(line, name, size);
  rc.output.Write(rc, line);
}

void WriteMoveTo(RunContext& rc, double x, double y) {
  if (!rc.job.pageSelected) return;
  LineBuilder line;
  rc.output.WriteLine(rc, AppendMoveTo(line, x, y).View());
}

LineBuilder& AppendMoveTo(LineBuilder& line, double x, double y) {
  return line.Real(x, 5, 2).Add(' ').Real(y, 5, 2).Add(" moveto");
}

}  // namespace velm
