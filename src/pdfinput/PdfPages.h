// The pages of a PDF input for a PDF output, read through qpdf: each page
// made a form XObject and placed, as it is, into its cell.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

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
  // Reads the file into a fresh qpdf document: qpdf keeps every object it
  // has read until the document is closed.
  void Read(RunContext& rc);
  // The page list from the page tree, read here: qpdf's own list reads
  // every page of the document at once. False for a tree this reading
  // does not take as it is (direct pages, loops): qpdf's then.
  bool ListPages();
  void ListPagesByQpdf(RunContext& rc);
  // A page's entry, or that of the nearest of its page tree nodes.
  unsigned PageEntry(int index, const char* key) const;  // a qpdf_oh
  // Opens the document afresh: a new qpdf reading, its page list, nothing
  // of an output document before; a repair is told of the first time only.
  void Load(RunContext& rc, bool tellRepair);

  struct Page {
    std::pair<int, int> id;
    int parent = -1;  // in nodes_; -1 when qpdf has given the page its entries
    int form = 0;     // the form written for it, once placed
  };
  std::unique_ptr<PdfDocument> doc_;
  std::string name_;
  std::string path_;
  std::vector<Page> pages_;
  std::vector<std::pair<std::pair<int, int>, int>> nodes_;  // a node, its parent's index
  // Whether the document may be read again: its cross-reference table was
  // sound, so its objects keep their numbers.
  bool rereadable_ = false;
  int placedSinceRead_ = 0;
  // The output document the pages were placed into; -1 before the first.
  int document_ = -1;
};

}  // namespace velm
