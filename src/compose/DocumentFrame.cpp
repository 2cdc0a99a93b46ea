#include "compose/DocumentFrame.h"

#include <memory>
#include <string>

#include "compose/DateTemplates.h"
#include "compose/NumberFormat.h"
#include "compose/SheetGeometry.h"
#include "job/ProgressLine.h"
#include "job/RunContext.h"
#include "psinput/SpanCopier.h"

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
  ShowProgress(rc, ProgressEvent::CopyingPrologueFile, 0);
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

  if (rc.switches.On(Sw::Prologue)) {
    if (rc.input.isOpen())
      CopyPrologueFileDuringInput(rc);
    else
      CopyPrologueFile(rc);
  }
}

// The trailer lines: the end of every document. Its page count is that of
// this document alone.
void WriteDocumentEnd(RunContext& rc) {
  OutputChannel& out = rc.output;
  out.WriteLine(rc, "%%Trailer");
  out.WriteLine(rc, "VELM$save restore");
  LineBuilder pages;
  pages.Add("%%Pages: ").Int(rc.job.sheetsInRun - rc.job.sheetsBeforeDocument);
  out.WriteLine(rc, pages.View());
  out.Write(rc, "\x04");
}

// The title of a print job: the name of the file being printed.
std::string JobTitle(RunContext& rc) {
  const std::string& spec = rc.job.fileSpec;
  if (spec.empty() || spec == "STDIN") return "standard input";
  std::size_t sep = spec.rfind(rc.platform.PathSeparator());
  return sep == std::string::npos ? spec : spec.substr(sep + 1);
}

}  // namespace

void OpenOutputDocument(RunContext& rc) {
  // The geometry first: a destination that converts the document is told
  // the size of the sheets.
  ComputeSheetGeometry(rc);
  const PageComposer& pc = rc.composer;
  OutputRequest request;
  request.jobTitle = JobTitle(rc);
  request.pageWidth = pc.landscape ? pc.paperHeight : pc.paperWidth;
  request.pageHeight = pc.landscape ? pc.paperWidth : pc.paperHeight;
  rc.output.Open(rc, rc.switches.Text(Sw::Output), request);
  rc.composer.frontSide = true;
  rc.composer.continuation = false;
  WriteDocumentHeader(rc);
}

void WriteTrailer(RunContext& rc) {
  if (!rc.output.isOpen()) return;
  WriteDocumentEnd(rc);
  rc.output.Close(rc);
}

void EndPrintJob(RunContext& rc) {
  WriteDocumentEnd(rc);
  rc.output.EndPrintJob(rc);
  rc.job.sheetsBeforeDocument = rc.job.sheetsInRun;
}

void BeginPrintJob(RunContext& rc) {
  rc.output.BeginPrintJob(rc, JobTitle(rc));
  WriteDocumentHeader(rc);
}

}  // namespace velm
