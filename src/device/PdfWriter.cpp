// The PDF device's sides and pages: a page per sheet side, the graphics
// state, sheet headers, cells and page set-up, and placed forms with
// their optional content. The document, objects, compression, fonts and
// text are in the other Pdf*.cpp files.
#include "device/PdfWriter.h"

#include <algorithm>

#include "device/CellLayout.h"
#include "device/PdfSyntax.h"
#include "runtime/RunContext.h"

namespace velm {

void PdfWriter::BeginSide(RunContext&) {
  content_.clear();
  forms_.clear();
  // The one state at the bottom stands for the page's own graphics state, and Pop never removes
  // it.
  states_.assign(1, State{});
  inText_ = false;
  penMoved_ = true;
  lineValid_ = false;
  // A negative leading makes the first step down in the side's text write TL again.
  leading_ = -1;
  color_ = kNoColor;
}

// The sides' content streams are compressed while the next sides are
// composed (the compression is most of a text job's time); the sides are
// written in their order once done.
void PdfWriter::EndSide(RunContext& rc, const SideEnd& end) {
  EndText();
  while (states_.size() > 1) Pop();
  const SheetGeometry& g = rc.geometry;
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  AddNum(page, g.paperWidth);
  page += ' ';
  AddNum(page, g.paperHeight);
  page += "]";
  // The sheet is drawn on the paper held upright; a landscape sheet is
  // shown turned, as it is read.
  if (g.landscape) page += " /Rotate 90";
  // The dictionary is left open after /Contents, as the number of the contents is not known until
  // they are written.
  page += " /Resources << /Font " + std::to_string(fontsObject_) + " 0 R";
  if (!forms_.empty()) page += " /XObject <<" + forms_ + " >>";
  page += " >> /Contents ";
  if (filling_.size() == batch_.size()) batch_.emplace_back();
  // The swap hands over the contents without copying them and gives content_ the slot's old buffer
  // to fill again. The slot's index must be that of the side's entry in filling_.
  batch_[filling_.size()].swap(content_);
  batchBytes_ += batch_[filling_.size()].size();
  // A count of copies below 1 is taken as 1.
  filling_.push_back({std::move(page), std::max(1, end.copies)});
  content_.clear();
  // Eight sides, or contents of more than 524288 bytes together, make a batch.
  if (filling_.size() == 8 || batchBytes_ > (1u << 19)) HandOverSides(rc);
}

// The text object is closed first, as q may not stand inside one. The new state starts as a copy,
// shown font included, just as q keeps the font in force.
void PdfWriter::Push() {
  EndText();
  Emit("q\n");
  leading_ = -1;
  State s = states_.back();
  states_.push_back(s);
}

void PdfWriter::Pop() {
  EndText();
  // A Pop too many ends the text but writes no Q, so q and Q stay paired.
  if (states_.size() <= 1) return;
  Emit("Q\n");
  // Q also brings back an older leading, so the next step down sets it anew.
  leading_ = -1;
  states_.pop_back();
}

// Unwinding undoes the matrices of the cell before, and the fresh level takes those of the next
// one, so the bottom state is left unchanged.
void PdfWriter::ResetState(RunContext&) {
  EndText();
  while (states_.size() > 1) Pop();
  Push();
  color_ = kNoColor;
  // Each virtual page starts in the plain style, as composition has it.
  style_ = TextStyle{};
}

void PdfWriter::BeginSheetHeader(RunContext& rc) {
  if (!rc.geometry.landscape) return;
  Push();
  // A quarter turn: (x, y) goes to (width - y, x), so on paper 595 wide (100, 20) lands at (575,
  // 100).
  Emit(Nums({0, 1, -1, 0, RoundedTo(rc.geometry.paperWidth, 1), 0}, "cm"));
}

void PdfWriter::EndSheetHeader(RunContext& rc) {
  // Must test the same condition as BeginSheetHeader, which pushes nothing on an upright sheet.
  if (rc.geometry.landscape) Pop();
}

// Pushes no state of its own: the matrices hold until the level around them is popped.
void PdfWriter::EnterCell(RunContext& rc) {
  EndText();
  const CellFrame f = FrameOfCell(rc);
  if (f.turn == CellFrame::Turn::Quarter)
    Emit(Nums({0, 1, -1, 0, RoundedTo(rc.geometry.paperWidth, 1), 0}, "cm"));
  else if (f.turn == CellFrame::Turn::ThreeQuarters)
    Emit(Nums({0, -1, 1, 0, 0, RoundedTo(rc.geometry.paperHeight, 1)}, "cm"));
  const double sx = RoundedTo(f.scaleX, 4), sy = RoundedTo(f.scaleY, 4);
  // Placing, scaling and shifting in one matrix: place 40, scale 0.5 and shift 10 give 40 + 0.5 *
  // 10 = 45.
  Emit(Nums({sx, 0, 0, sy, RoundedTo(f.placeX, 1) + sx * RoundedTo(f.shiftX, 1),
             RoundedTo(f.placeY, 1) + sy * RoundedTo(f.shiftY, 1)},
            "cm"));
}

void PdfWriter::BeginPageSetup(RunContext& rc, int page) {
  EndText();
  const SwitchTable& t = rc.switches;
  const SheetGeometry& pc = rc.geometry;
  const double w = RoundedTo(pc.paperWidth, 1), h = RoundedTo(pc.paperHeight, 1);
  const BorderKw border = t.Border();
  const double o = kShadowOffset;
  if (border == BorderKw::DropShadow) {
    Push();
    Emit("0 g\n");
    // Six corners make an L along the right and lower edges, so the shadow never covers the page
    // itself.
    Emit(Nums({w, h - o}, "m"));
    Emit(Nums({w + o, h - o}, "l"));
    Emit(Nums({w + o, -o}, "l"));
    Emit(Nums({o, -o}, "l"));
    Emit(Nums({o, 0}, "l"));
    Emit(Nums({w, 0}, "l"));
    Emit("h f\n");
    Pop();
  }
  // A shadowed page gets the box as well, drawn over the shadow's edge.
  if (border == BorderKw::DropShadow || border == BorderKw::Box) {
    Push();
    Emit(Nums({0, 0, w, h}, "re"));
    Emit("1 w S\n");
    Pop();
  }
  const bool vheader = t.On(Sw::VHeader);
  const bool gray = t.On(Sw::VHGray);
  if (vheader && gray) {
    const HeaderBar bar = BarOfHeader(rc.switches, rc.geometry);
    const double a = RoundedTo(bar.a, 1), b = RoundedTo(bar.b, 1), c = RoundedTo(bar.c, 1),
                 d = RoundedTo(bar.d, 1);
    Push();
    if (bar.underline) {
      Emit(Nums({a, c}, "m"));
      Emit(Nums({b, c}, "l"));
      Emit("0.5 w S\n");
    } else {
      Emit(Nums({RoundedTo(bar.gray, 1)}, "g"));
      Emit(Nums({a, c, b - a, d - c}, "re"));
      Emit("f\n");
    }
    Pop();
  }
  // A placed page without a header returns before the text scale is set. With one, this level
  // keeps the scale to the header, and EndPlacedHeader closes it.
  if (page == kPostScriptPage) {
    if (!vheader) return;
    Push();
  }
  Emit(Nums({RoundedTo(pc.textScaleX, 4), 0, 0, RoundedTo(pc.textScaleY, 4), 0, 0}, "cm"));
  if (!vheader) return;
  if (gray) {
    // Stays open while the header is shown; BeginTextBody or EndPlacedHeader pops it, under the
    // same switches.
    Push();
    Emit(Nums({RoundedTo(t.headerTextGray() / 100.0, 1)}, "g"));
  }
  MoveTo(rc, pc.textLeft, pc.textTop + kVHeaderLines * pc.lineHeight);
  SelectFont(rc, t.Text(Sw::HFont), kBodyFontSize);
}

void PdfWriter::BeginTextBody(RunContext& rc) {
  const SwitchTable& t = rc.switches;
  // The Pop comes before SelectFont, which writes into the top state and would otherwise lose its
  // choice.
  if (t.On(Sw::VHeader) && t.On(Sw::VHGray)) Pop();
  SelectFont(rc, t.Text(Sw::Font), kBodyFontSize);
  MoveTo(rc, rc.geometry.textLeft, rc.geometry.textTop);
}

// Closes the levels of BeginPageSetup, the gray one first. It fits only a placed page whose header
// is on, as no level was left open otherwise.
void PdfWriter::EndPlacedHeader(RunContext& rc) {
  if (rc.switches.On(Sw::VHGray)) Pop();
  Pop();
}

void PdfWriter::AddOptionalContentGroup(int number, bool printed) {
  const std::string ref = " " + std::to_string(number) + " 0 R";
  groups_ += ref;
  // A group that does not print is in both lists.
  if (!printed) hiddenGroups_ += ref;
}

void PdfWriter::PlaceForm(RunContext&, const PlacedForm& placed) {
  // Form 0 draws nothing, not even the forms laid over it.
  if (placed.form != 0) {
    Push();
    const double* c = placed.clip;
    // The clip comes before the matrix, so its corners are in the page's coordinates, not the
    // form's.
    Emit(Nums({c[0], c[1]}, "m"));
    Emit(Nums({c[2], c[3]}, "l"));
    Emit(Nums({c[4], c[5]}, "l"));
    Emit(Nums({c[6], c[7]}, "l"));
    Emit("h W n\n");
    const double* m = placed.matrix;
    Emit(Nums({m[0], m[1], m[2], m[3], m[4], m[5]}, "cm"));
    const std::string name = "/P" + std::to_string(placed.form);
    Emit(name + " Do\n");
    const std::string entry = " " + name + " " + std::to_string(placed.form) + " 0 R";
    // A form placed twice is listed once. The space and the whole reference are part of the
    // search, so " /P1 1 0 R" is not found within " /P12 12 0 R".
    if (forms_.find(entry) == std::string::npos) forms_ += entry;
    for (const PlacedForm::Over& o : placed.over) {
      const std::string over = "/P" + std::to_string(o.form);
      const double* a = o.matrix;
      // Each form laid over has its own q and Q, so the matrices do not add up; all of them stay
      // under the placed form's matrix and clip.
      Emit("q " + Nums({a[0], a[1], a[2], a[3], a[4], a[5]}, "cm") + over + " Do Q\n");
      const std::string e = " " + over + " " + std::to_string(o.form) + " 0 R";
      if (forms_.find(e) == std::string::npos) forms_ += e;
    }
    Pop();
  }
}

}  // namespace velm
