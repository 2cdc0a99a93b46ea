#include "compose/DocumentFrame.h"

#include <string>

#include "compose/DateTemplates.h"
#include "compose/NumberFormat.h"
#include "compose/SheetGeometry.h"
#include "compose/TextFonts.h"
#include "runtime/RunContext.h"
#include "compose/SpanCopier.h"

namespace velm {
namespace {

// Redefinitions that let every re-imposed page treat its cell as a whole
// page: the cell's matrix stands in for the device's default matrix, and a
// page's own showpage only resets the graphics state. A page that calls
// setpagedevice would reset the whole sheet and lose the cells already
// drawn, so that operator is made to do nothing.
constexpr std::string_view kRedefinitions[] = {
    "/VELM$save save def",
    "/VELM$showpage {showpage} bind def",
    "/VELM$initgraphics {initgraphics} bind def",
    "/VELM$CTM matrix currentmatrix def",
    "/initmatrix {VELM$CTM setmatrix} bind def",
    "/initgraphics {initgraphics VELM$CTM setmatrix} bind def",
    "/setmatrix {VELM$CTM setmatrix matrix defaultmatrix matrix invertmatrix concat concat} bind def",
    "/defaultmatrix {pop VELM$CTM} bind def",
    "/showpage {initgraphics} bind def",
    "/setpagedevice {pop} bind def",
};

void CopyPrologueFile(RunContext& rc) {
  JobState& job = rc.job;
  std::string saved = job.fileSpec;
  std::string full;
  std::string_view given = rc.switches.Text(Sw::Prologue);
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

}  // namespace

void OpenOutputDocument(RunContext& rc) {
  OutputChannel& out = rc.output;
  out.Open(rc, rc.switches.Text(Sw::Output));
  rc.placement.frontSide = true;
  rc.textLine.continuation = false;

  out.WriteLine(rc, "\x04");
  out.WriteLine(rc, "%!PS-Adobe-2.0");
  out.WriteLine(rc, "%%Creator: VELM v2.10");
  out.WriteLine(rc, "%%CreationDate: " + FormatDateTime(rc.platform, kCurrentDateTime,
                                                        "Doweek, Month dd, yyyy  hh:mi:ss"));
  out.WriteLine(rc, "%%Pages: (atend)");
  out.WriteLine(rc, "%%EndComments");
  out.WriteLine(rc, "%%EndPrologue");
  out.WriteLine(rc, "% VELM: virtual pages composed n-up on each sheet");
  for (std::string_view line : kRedefinitions) out.WriteLine(rc, line);
  LineBuilder timeouts;
  timeouts.Add("statusdict /waittimeout ")
      .Int(rc.switches.Value1(Sw::Timeout))
      .Add(" put statusdict /manualfeedtimeout ")
      .Int(rc.switches.Value2(Sw::Timeout))
      .Add(" put");
  out.WriteLine(rc, timeouts.View());

  if (rc.switches.On(Sw::Prologue)) CopyPrologueFile(rc);
  ComputeSheetGeometry(rc);
  // After the prologue file, whose fonts are re-encoded too.
  WriteTextFonts(rc);
}

void WriteTrailer(RunContext& rc) {
  OutputChannel& out = rc.output;
  if (!out.isOpen()) return;
  out.WriteLine(rc, "%%Trailer");
  out.WriteLine(rc, "VELM$save restore");
  // Sheet sides of the whole document, not only of its last file.
  LineBuilder pages;
  pages.Add("%%Pages: ").Int(rc.job.sheetsInRun);
  out.WriteLine(rc, pages.View());
  out.Write(rc, "\x04");
  out.Close(rc);
}

}  // namespace velm
