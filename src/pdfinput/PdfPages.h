// The pages of a PDF input for a PDF output, read through qpdf: each page
// made a form XObject and placed, as it is, into its cell.
#pragma once

#include <memory>
#include <string>

namespace velm {

struct PdfDocument;
struct RunContext;

class PdfPages {
 public:
  PdfPages();
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  // Reads the document of the current input. A document that cannot be
  // read (damaged beyond repair, truncated, locked by a password, not a
  // PDF) ends the run with the file's name and the reason; one that qpdf
  // repaired is printed with one warning line on the console.
  void Open(RunContext& rc);
  int PageCount() const;
  // Places page `page` (from 1) into the current cell.
  void Place(RunContext& rc, int page);

 private:
  [[noreturn]] void Fail(RunContext& rc, const std::string& reason);
  // Reads the document afresh; a repair is told of the first time only.
  void Read(RunContext& rc, bool tellRepair);

  std::unique_ptr<PdfDocument> doc_;
  std::string name_;
  // The output document the pages were placed into; -1 before the first.
  int document_ = -1;
};

}  // namespace velm
