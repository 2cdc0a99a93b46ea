#include "compose/DocumentFrame.h"

#include <cmath>
#include <memory>
#include <string>

#include "compose/DateTemplates.h"
#include "compose/SheetGeometry.h"
#include "compose/SpanCopier.h"
#include "compose/TextFonts.h"
#include "device/Device.h"
#include "device/NumberFormat.h"
#include "device/PostScriptSystemGlyphs.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

// The names DSC readers know the papers by.
constexpr std::string_view kMediaNames[] = {"Letter", "Legal", "Tabloid", "Statement", "A4", "B5"};

std::string_view MediaName(const RunContext& rc) {
  const auto k = static_cast<std::size_t>(rc.switches.paper());
  return k < std::size(kMediaNames) ? kMediaNames[k] : kMediaNames[0];
}

// A paper length: whole points as they are, others to two decimals.
LineBuilder& AddLength(LineBuilder& line, double v) {
  if (v == std::floor(v)) return line.Int(static_cast<int64_t>(v));
  return line.Real(v, 0, 2);
}

// What DSC readers need to know of the sheet: its paper and how it is
// turned. The sheet is always the paper held upright; landscape sheets are
// drawn turned on it.
void WriteSheetComments(RunContext& rc) {
  const SheetGeometry& pc = rc.geometry;
  LineBuilder line;
  line.Add("%%BoundingBox: 0 0 ")
      .Int(std::lround(pc.paperWidth))
      .Add(' ')
      .Int(std::lround(pc.paperHeight));
  rc.output.WriteLine(rc, line.View());
  line.Clear();
  line.Add("%%DocumentMedia: ").Add(MediaName(rc)).Add(' ');
  AddLength(line, pc.paperWidth).Add(' ');
  AddLength(line, pc.paperHeight).Add(" 0 () ()");
  rc.output.WriteLine(rc, line.View());
  rc.output.WriteLine(rc, pc.landscape ? "%%Orientation: Landscape" : "%%Orientation: Portrait");
}

// Asks for the sheet's paper, so that a viewer or a PDF converter shows the
// right size. A printer without that paper, or without setpagedevice, goes
// on with the paper it has. Made before the device's matrix is taken, since
// a new page size brings a new one; written in Level 1 syntax, so that an
// older printer can read it.
void WritePaperRequest(RunContext& rc) {
  const SheetGeometry& pc = rc.geometry;
  rc.output.WriteLine(rc, "[{");
  LineBuilder line;
  line.Add("%%BeginFeature: *PageSize ").Add(MediaName(rc));
  rc.output.WriteLine(rc, line.View());
  line.Clear();
  line.Add("2 dict dup /PageSize [");
  AddLength(line, pc.paperWidth).Add(' ');
  AddLength(line, pc.paperHeight).Add("] put dup /ImagingBBox null put setpagedevice");
  rc.output.WriteLine(rc, line.View());
  rc.output.WriteLine(rc, "%%EndFeature");
  rc.output.WriteLine(rc, "} stopped cleartomark");
  if (rc.switches.feed() != FeedKw::Duplex) return;
  // Both sides by the printer; sheets drawn turned on the paper (and
  // booklets) turn over its short edge. A printer that cannot goes on
  // printing one side.
  const bool tumble = pc.landscape;
  rc.output.WriteLine(rc, "[{");
  rc.output.WriteLine(rc, tumble ? "%%BeginFeature: *Duplex DuplexTumble"
                                 : "%%BeginFeature: *Duplex DuplexNoTumble");
  rc.output.WriteLine(rc, tumble
                              ? "2 dict dup /Duplex true put dup /Tumble true put setpagedevice"
                              : "2 dict dup /Duplex true put dup /Tumble false put setpagedevice");
  rc.output.WriteLine(rc, "%%EndFeature");
  rc.output.WriteLine(rc, "} stopped cleartomark");
}

// velm's own names and state live in VELM$dict, never in whatever
// dictionary an input document leaves current; only its procedures and the
// redefined operators are in userdict, defined here once.
//
// Each copied page sees a device of its own: the cell maps the device's
// default space onto the cell (VELM$K, from the device's default matrix to
// the cell's), and the matrix operators work in that device, so that a page
// gets back exactly the matrix it saved, while initmatrix, initgraphics and
// defaultmatrix put it at the start of its cell. A page is clipped to its
// cell, also after its own initclip or initgraphics.
constexpr std::string_view kState[] = {
    "/VELM$dict 24 dict def",
    "VELM$dict begin",
    "/VELM$DM matrix currentmatrix def",
    "/VELM$DMinv VELM$DM matrix invertmatrix def",
    "/VELM$CTM matrix currentmatrix def",
    "/VELM$K matrix def",
    "/VELM$Kinv matrix def",
    "/VELM$usermatrix matrix def",
    "/VELM$scratch matrix def",
    "/VELM$kept matrix def",
    "count /VELM$ops exch def",
    "countdictstack 1 sub /VELM$dicts exch def",
    "/VELM$docops VELM$ops def",
    "/VELM$docdicts VELM$dicts def",
};

// The cell's procedures. They call the operators that are redefined below
// by velm's names for them.
constexpr std::string_view kProcedures[] = {
    // The current matrix becomes the cell's.
    "/VELM$setcell {VELM$dict begin VELM$CTM VELM$currentmatrix pop"
    " VELM$DMinv VELM$CTM VELM$K concatmatrix pop VELM$K VELM$Kinv invertmatrix pop end} bind def",
    // Clips to the page's rectangle in its cell; the current matrix stays.
    "/VELM$cellclip {VELM$dict begin VELM$kept VELM$currentmatrix pop VELM$CTM VELM$setmatrix "
    "newpath",
    " 0 0 moveto VELM$W 0 lineto VELM$W VELM$H lineto 0 VELM$H lineto closepath clip newpath",
    " VELM$kept VELM$setmatrix end} bind def",
    // The matrix the input's prologue left, within the cell, and the clip.
    "/VELM$startpage {VELM$cellclip VELM$dict begin"
    " VELM$usermatrix VELM$K VELM$scratch concatmatrix VELM$setmatrix end} bind def",
    // Before an input document: the device's own space, and the depth of
    // the stacks, to which its end returns.
    "/VELM$begindoc {VELM$initgraphicsop VELM$dict begin VELM$DM VELM$CTM copy pop",
    " VELM$K identmatrix pop VELM$Kinv identmatrix pop",
    " count /VELM$docops exch def countdictstack 1 sub /VELM$docdicts exch def end} bind def",
    "/VELM$keepuser {VELM$dict /VELM$usermatrix get VELM$currentmatrix pop} bind def",
    // ops dicts VELM$restorestacks: ends the dictionaries and drops the
    // operands that lie above those depths.
    "/VELM$restorestacks {countdictstack exch sub dup 0 gt {{end} repeat} {pop} ifelse",
    " count 1 sub exch sub dup 0 gt {{pop} repeat} {pop} ifelse} bind def",
    "/VELM$enddoc {VELM$dict /VELM$docops get VELM$dict /VELM$docdicts get VELM$restorestacks}"
    " bind def",
    "/VELM$endjob {VELM$dict /VELM$ops get VELM$dict /VELM$dicts get VELM$restorestacks} bind def",
    // A procedure that makes the current path again, as far as the path
    // can be read.
    "/VELM$keeppath {{currentpoint} stopped {{newpath}} {pop pop {[/newpath cvx",
    " {/moveto cvx} {/lineto cvx} {/curveto cvx} {/closepath cvx} pathforall] cvx} stopped",
    " {cleartomark {newpath}} if} ifelse} bind def",
};

// The operators a copied page uses to find its place. A page's own
// showpage only resets the graphics state, and a page that calls
// setpagedevice would reset the whole sheet and lose the cells already
// drawn, so that operator does nothing; erasepage would wipe the other
// cells, and copypage would print the sheet half composed.
constexpr std::string_view kRedefinitions[] = {
    "/initmatrix {VELM$dict /VELM$CTM get VELM$setmatrix} bind def",
    "/initclip {VELM$keeppath VELM$initclip VELM$cellclip exec} bind def",
    "/initgraphics {VELM$initgraphicsop VELM$dict /VELM$CTM get VELM$setmatrix VELM$cellclip} bind "
    "def",
    "/defaultmatrix {VELM$dict /VELM$DM get exch copy} bind def",
    "/currentmatrix {VELM$currentmatrix VELM$dict /VELM$Kinv get 1 index concatmatrix} bind def",
    "/setmatrix {VELM$dict begin VELM$K VELM$scratch concatmatrix end VELM$setmatrix} bind def",
    "/showpage {initgraphics} bind def",
    "/erasepage {} def",
    "/copypage {} def",
    "/setpagedevice {pop} bind def",
};

// The procedures that place a page of an input document, written before
// each input document (the header stays as text jobs have it). They call
// the matrix and clip operators by velm's names for them, and are bound
// with systemdict on top, so that no other redefinition reaches them.
//
// The graphics state the input's prologue and set-up leave (font, colour,
// line width, dash, ...) is kept once, and every page starts in it, in the
// device's space, with no path and no clip of its own: velm's drawing
// around the pages changes nothing a page sees. A printer without gstate
// gets the parts a Level 1 state can be read back in.
constexpr std::string_view kPlacement[] = {
    "systemdict begin",
    "userdict /VELM$keepstate {VELM$dict /VELM$gs /gstate where {pop gstate}",
    " {[currentfont currentrgbcolor currentlinewidth currentlinecap currentlinejoin",
    " currentmiterlimit currentdash currentflat]} ifelse put} bind put",
    "userdict /VELM$pagestate {VELM$dict /VELM$gs get dup type /gstatetype eq {setgstate}",
    " {VELM$initgraphicsop aload pop setflat setdash setmiterlimit setlinejoin setlinecap",
    " setlinewidth setrgbcolor setfont} ifelse",
    " VELM$dict /VELM$DM get VELM$setmatrix VELM$initclip newpath} bind put",
    // llx lly urx ury VELM$pagebox: the rectangle the page shows, in its
    // own default space.
    "userdict /VELM$pagebox {4 array astore VELM$dict exch /VELM$box exch put} bind put",
    // The clip to the page's rectangle, which the page's initclip and
    // initgraphics keep too.
    "userdict /VELM$cellclip {VELM$dict begin VELM$kept VELM$currentmatrix pop VELM$CTM "
    "VELM$setmatrix",
    " newpath VELM$box 0 get VELM$box 1 get moveto VELM$box 2 get VELM$box 1 get lineto",
    " VELM$box 2 get VELM$box 3 get lineto VELM$box 0 get VELM$box 3 get lineto",
    " closepath clip newpath VELM$kept VELM$setmatrix end} bind put",
    // An encapsulated figure draws no page of its own: its showpage does
    // nothing, and the sheet's goes after it.
    "userdict /VELM$beginfigure {VELM$dict /VELM$figureend /showpage load put"
    " /showpage {} def} bind put",
    "userdict /VELM$endfigure {VELM$dict /VELM$figureend get exec} bind put",
    "end",
    // Until the first page: the sheet, for an initclip of the prologue.
    "VELM$dict /VELM$box [0 0 VELM$dict /VELM$W get VELM$dict /VELM$H get] put",
};

void WriteRedefinitions(RunContext& rc) {
  OutputChannel& out = rc.output;
  out.WriteLine(rc, "/VELM$save save def");
  out.WriteLine(rc, "/VELM$showpage {showpage} bind def");
  out.WriteLine(rc, "/VELM$initgraphics {initgraphics} bind def");
  // The operators velm's procedures call are taken as they are before the
  // redefinitions below: the printer's own, or, in a document velm makes of
  // one of its own, the redefinitions of the document around it, so that
  // the inner document's cells fall in the outer one's cell. The procedures
  // call them by these names, never by the names that are redefined.
  out.WriteLine(rc,
                "/VELM$currentmatrix /currentmatrix load def /VELM$setmatrix /setmatrix load def");
  out.WriteLine(rc,
                "/VELM$initclip /initclip load def /VELM$initgraphicsop /initgraphics load def");
  // Inside another document, whose showpage is redefined: a sheet side
  // ends with the showpage its first page found when it began (a page in
  // the outer document's last cell prints the outer sheet with it), since
  // each page starts by making its own showpage only reset the graphics.
  out.WriteLine(rc,
                "/showpage load systemdict /showpage get ne {/VELM$initgraphics {VELM$dict"
                " /VELM$sheetend 2 copy known {get null eq} {pop pop true} ifelse");
  out.WriteLine(rc,
                " {VELM$dict /VELM$sheetend /showpage load put} if VELM$initgraphicsop} bind def");
  out.WriteLine(rc,
                " /VELM$showpage {VELM$dict /VELM$sheetend get VELM$dict /VELM$sheetend null put"
                " exec} bind def} if");
  for (std::string_view line : kState) out.WriteLine(rc, line);
  LineBuilder size;
  size.Add("/VELM$W ");
  AddLength(size, rc.geometry.paperWidth).Add(" def /VELM$H ");
  AddLength(size, rc.geometry.paperHeight).Add(" def");
  out.WriteLine(rc, size.View());
  out.WriteLine(rc, "end");
  for (std::string_view line : kProcedures) out.WriteLine(rc, line);
  for (std::string_view line : kRedefinitions) out.WriteLine(rc, line);
}

void CopyPrologueFile(RunContext& rc) {
  JobState& job = rc.job;
  std::string saved = job.fileSpec;
  std::string full;
  std::string_view given = rc.switches.prologueFile();
  if (!rc.platform.ExpandPath(given, full)) full.assign(given);
  if (full.size() > rc.platform.FileNameCapacity()) full.resize(rc.platform.FileNameCapacity());
  job.fileSpec = full;
  rc.output.WriteLine(rc, "%VELM: copying prologue file: " + job.fileSpec);
  job.psInput = true;
  ReportProgress(rc, ProgressEvent::CopyingPrologueFile, 0);
  rc.input.Open(rc, job.fileSpec);
  CopySpan(rc, 0, rc.input.WholeFileEnd(rc));
  rc.input.Close(rc);
  job.fileSpec = saved;
  rc.output.WriteLine(rc, "%VELM: Prologue file complete.");
}

// A document that begins while an input file is being printed (the next
// print job of a duplex job) copies the /PRologue file through the one
// reader too: the input is set aside, still open where it stood, and taken
// up again afterwards, with the kind and progress of the file.
void CopyPrologueFileDuringInput(RunContext& rc) {
  JobState& job = rc.job;
  const bool psInput = job.psInput;
  const ProgressEvent event = job.currentEvent;
  const uint8_t percent = job.percentDone;
  auto parked = std::make_unique<InputReader>(rc.input);
  rc.input = InputReader();
  CopyPrologueFile(rc);
  rc.input = *parked;
  job.psInput = psInput;
  job.currentEvent = event;
  job.percentDone = percent;
}

// The header lines and the /PRologue copy: the beginning of every document.
void WriteDocumentHeader(RunContext& rc) {
  OutputChannel& out = rc.output;
  if (out.framesWithEndOfJob()) out.WriteLine(rc, "\x04");
  out.WriteLine(rc, "%!PS-Adobe-2.0");
  out.WriteLine(rc, "%%Creator: VELM v" VELM_VERSION);
  out.WriteLine(rc, "%%CreationDate: " + FormatDateTime(rc.platform, kCurrentDateTime,
                                                        "Doweek, Month dd, yyyy  hh:mi:ss"));
  out.WriteLine(rc, "%%Pages: (atend)");
  WriteSheetComments(rc);
  out.WriteLine(rc, "%%EndComments");
  out.WriteLine(rc, "%%EndPrologue");
  out.WriteLine(rc, "% VELM: virtual pages composed n-up on each sheet");
  WritePaperRequest(rc);
  WriteRedefinitions(rc);
  LineBuilder timeouts;
  timeouts.Add("statusdict /waittimeout ")
      .Int(rc.switches.printerTimeout())
      .Add(" put statusdict /manualfeedtimeout ")
      .Int(rc.switches.manualFeedTimeout())
      .Add(" put");
  out.WriteLine(rc, timeouts.View());

  if (rc.switches.copiesPrologue()) {
    if (rc.input.isOpen())
      CopyPrologueFileDuringInput(rc);
    else
      CopyPrologueFile(rc);
  }
  // After the prologue file, whose fonts are re-encoded too.
  WriteTextFonts(rc);
  WriteSetupSystemGlyphs(rc);
}

// The trailer lines: the end of every document. Its page count is that of
// this document alone.
void WriteDocumentEnd(RunContext& rc) {
  OutputChannel& out = rc.output;
  out.WriteLine(rc, "%%Trailer");
  // What the documents left on the stacks would make the restore fail.
  out.WriteLine(rc, "VELM$endjob");
  out.WriteLine(rc, "VELM$save restore");
  LineBuilder pages;
  pages.Add("%%Pages: ").Int(rc.job.SheetsInDocument());
  out.WriteLine(rc, pages.View());
  if (out.framesWithEndOfJob()) out.Write(rc, "\x04");
}

// The title of a print job: the name of the file being printed.
std::string JobTitle(RunContext& rc) {
  const std::string& spec = rc.job.fileSpec;
  if (spec.empty() || spec == "STDIN") {
    std::string name = rc.platform.StandardInputName();
    return name.empty() ? "standard input" : name;
  }
  std::size_t sep = spec.rfind(rc.platform.PathSeparator());
  return sep == std::string::npos ? spec : spec.substr(sep + 1);
}

}  // namespace

void OpenOutputDocument(RunContext& rc) {
  // The geometry writes nothing; the header states the paper it found, and
  // a destination that converts the document is told the size of the
  // sheets.
  ComputeSheetGeometry(rc);
  const SheetGeometry& pc = rc.geometry;
  OutputRequest request;
  request.jobTitle = JobTitle(rc);
  request.pageWidth = pc.landscape ? pc.paperHeight : pc.paperWidth;
  request.pageHeight = pc.landscape ? pc.paperWidth : pc.paperHeight;
  request.asIs = !rc.device->TakesPostScript();
  request.duplex = rc.switches.feed() == FeedKw::Duplex;
  request.tumble = pc.landscape;
  rc.output.Open(rc, rc.switches.outputTarget(), request);
  rc.placement.frontSide = true;
  // A device that takes PostScript gets velm's procedures and the
  // /PRologue file as PostScript; any other defines its fonts itself.
  if (rc.device->TakesPostScript())
    WriteDocumentHeader(rc);
  else
    rc.device->BeginDocument(rc, TextFontsOfRun(rc));
}

void WriteInputDocumentStart(RunContext& rc) {
  for (std::string_view line : kPlacement) rc.output.WriteLine(rc, line);
  rc.output.WriteLine(rc, "VELM$begindoc");
}

void WriteInputUserMatrix(RunContext& rc) {
  rc.output.WriteLine(rc, "VELM$keepuser");
  rc.output.WriteLine(rc, "VELM$keepstate");
}

void WriteInputDocumentEnd(RunContext& rc) { rc.output.WriteLine(rc, "VELM$enddoc"); }

void WriteCellMatrix(RunContext& rc, const double (&matrix)[6], const PageBox& box) {
  rc.output.WriteLine(rc, "VELM$pagestate");
  LineBuilder line;
  line.Add('[');
  for (int i = 0; i < 6; ++i) {
    if (i > 0) line.Add(' ');
    line.Real(matrix[i], 0, i < 4 ? 6 : 3);
  }
  line.Add("] concat VELM$setcell");
  rc.output.WriteLine(rc, line.View());
  line.Clear();
  line.Real(box.llx, 0, 3)
      .Add(' ')
      .Real(box.lly, 0, 3)
      .Add(' ')
      .Real(box.urx, 0, 3)
      .Add(' ')
      .Real(box.ury, 0, 3)
      .Add(" VELM$pagebox");
  rc.output.WriteLine(rc, line.View());
}

void WritePageEntry(RunContext& rc) { rc.output.WriteLine(rc, "VELM$startpage"); }

void WriteTrailer(RunContext& rc) {
  if (!rc.output.isOpen()) return;
  if (rc.device->TakesPostScript())
    WriteDocumentEnd(rc);
  else
    rc.device->EndDocument(rc);
  rc.output.Close(rc);
}

// Each print job is a complete document of the device's format: a PDF
// ends with its fonts and cross-references, and the next one begins anew.
void EndPrintJob(RunContext& rc) {
  if (rc.device->TakesPostScript())
    WriteDocumentEnd(rc);
  else
    rc.device->EndDocument(rc);
  rc.output.EndPrintJob(rc);
  rc.job.sheetsBeforeDocument = rc.job.sheetsInRun;
}

void BeginPrintJob(RunContext& rc) {
  rc.output.BeginPrintJob(rc, JobTitle(rc));
  if (rc.device->TakesPostScript())
    WriteDocumentHeader(rc);
  else
    rc.device->BeginDocument(rc, TextFontsOfRun(rc));
}

}  // namespace velm
