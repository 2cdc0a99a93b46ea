#include "pdfinput/PdfPages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <vector>

#include "compose/PageFit.h"
#include "device/CellLayout.h"
#include "device/Device.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {

struct PdfPages::Document {
  QPDF pdf;
  std::vector<QPDFPageObjectHelper> pages;
};

PdfPages::PdfPages() = default;
PdfPages::~PdfPages() = default;

int PdfPages::PageCount() const { return doc_ ? static_cast<int>(doc_->pages.size()) : 0; }

void PdfPages::Fail(RunContext& rc, const std::string& reason) {
  FatalError(rc, "Could not read PDF " + name_ + ": " + reason);
}

void PdfPages::Open(RunContext& rc) {
  name_ = rc.job.fileSpec.empty() ? "standard input" : rc.job.fileSpec;
  const std::string path = rc.platform.SystemPathOf(rc.input.handle());
  doc_ = std::make_unique<Document>();
  QPDF& pdf = doc_->pdf;
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(true);
  try {
    pdf.processFile(path.c_str());
    if (pdf.isEncrypted() && !pdf.allowPrintLowRes())
      Fail(rc, "its owner does not allow it to be printed");
    doc_->pages = QPDFPageDocumentHelper(pdf).getAllPages();
  } catch (const QPDFExc& e) {
    Fail(rc, e.getMessageDetail());
  } catch (const std::exception& e) {
    Fail(rc, e.what());
  }
  if (pdf.anyWarnings()) {
    std::vector<QPDFExc> warnings = pdf.getWarnings();
    std::string line = "VELM: " + name_ + " is damaged and was repaired";
    if (!warnings.empty()) line += " (" + warnings.front().getMessageDetail() + ")";
    if (line.size() > 200) line.resize(200);
    rc.platform.ConsoleWrite(line);
    rc.platform.ConsoleNewLine();
  }
}

void PdfPages::Place(RunContext& rc, int page) {
  PlacedForm placed;
  try {
    QPDFPageObjectHelper& p = doc_->pages[static_cast<std::size_t>(page - 1)];
    QPDFObjectHandle form = p.getFormXObjectForPage(false);
    // What the page shows: its crop box, turned by /Rotate, in units of
    // /UserUnit.
    QPDFObjectHandle box = p.getCropBox(false, true);
    double unit = 1;
    QPDFObjectHandle uu = p.getObjectHandle().getKey("/UserUnit");
    if (uu.isNumber() && uu.getNumericValue() > 0) unit = uu.getNumericValue();
    QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    PageBox pb;
    pb.llx = std::min(r.llx, r.urx) * unit;
    pb.lly = std::min(r.lly, r.ury) * unit;
    pb.urx = std::max(r.llx, r.urx) * unit;
    pb.ury = std::max(r.lly, r.ury) * unit;
    QPDFObjectHandle rotate = p.getAttribute("/Rotate", false);
    pb.rotate = rotate.isInteger() ? static_cast<int>(((rotate.getIntValue() % 360) + 360) % 360)
                                   : 0;
    // The cell below its virtual header.
    FitRect free;
    free.width = rc.geometry.paperWidth;
    free.height =
        rc.switches.On(Sw::VHeader) ? BarOfHeader(rc).c : rc.geometry.paperHeight;
    const PageFit fit = FitPage(pb, free);
    for (int k = 0; k < 6; ++k) placed.matrix[k] = fit.matrix[k];
    for (int k = 0; k < 4; ++k) placed.matrix[k] *= unit;
    placed.clipWidth = free.width;
    placed.clipHeight = free.height;
    placed.form = rc.device->ImportForm(rc, form);
  } catch (const QPDFExc& e) {
    Fail(rc, e.getMessageDetail());
  } catch (const std::exception& e) {
    Fail(rc, e.what());
  }
  rc.device->PlaceForm(rc, placed);
}

}  // namespace velm
