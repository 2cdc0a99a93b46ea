#include "psinput/PageScanner.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "psinput/CountedData.h"
#include "psinput/DocumentStart.h"
#include "psinput/PageSizeComments.h"
#include "psinput/PageTableFinishing.h"
#include "psinput/ScanLine.h"
#include "runtime/FatalError.h"
#include "runtime/PageTable.h"
#include "runtime/RunContext.h"

namespace velm {
namespace {

bool Delimiter(char c) { return static_cast<unsigned char>(c) <= 32; }
bool Alphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
class Scan {
 public:
  // With `contentsOnly` the scan finds the contents page and the pages
  // and leaves the table unfinished.
  Scan(RunContext& rc, bool followNesting, ContentsPage* contentsOnly = nullptr)
      : rc_(rc),
        in_(rc.input),
        kind_(rc.job.inputKind),
        kindMayChange_(rc.job.inputKind == InputKind::Automatic),
        followNesting_(followNesting),
        contentsOnly_(contentsOnly) {}

  // False when a document opened inside the file never ended and page
  // starts were passed over for it: the file is then scanned again without
  // following the nesting.
  bool Run();

 private:
  enum class Found { Nothing, PageStart, TrailerStart };

  // The marker test: the first occurrence of the word, delimited on both
  // sides by a code of 32 or less (or the line's ends).
  bool Word(std::string_view word) {
    std::string_view text = line_.View();
    std::size_t at = text.find(word);
    if (at == std::string_view::npos) return false;
    if (at > 0 && !Delimiter(text[at - 1])) return false;
    std::size_t after = at + word.size();
    if (after < text.size() && !Delimiter(text[after])) return false;
    markPosition_ = lineStart_ + static_cast<Pos>(at);
    return true;
  }
  bool Contains(std::string_view s) const { return line_.View().find(s) != std::string_view::npos; }
  // A generator's name as a word of its own, not as letters inside another
  // word ("GEM" is not found in "IMAGEMAGICK" or "MANAGEMENT").
  bool Names(std::string_view name) const {
    std::string_view text = line_.View();
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
      std::size_t after = at + name.size();
      if ((at == 0 || !Alphanumeric(text[at - 1])) &&
          (after >= text.size() || !Alphanumeric(text[after])))
        return true;
    }
    return false;
  }
  // Whether s occurs first at one of the line's first six characters.
  bool NearStart(std::string_view s) const {
    std::size_t at = line_.View().find(s);
    return at != std::string_view::npos && at < 6;
  }

  void ReadLine(bool upcase) {
    if (crLineEnds_) {
      ReadCrLine(upcase);
    } else {
      ReadScanLine(rc_, line_, upcase);
      lineStart_ = in_.lineStart();
    }
    ++lineCounter_;
  }
  // A line of a file whose lines end with a carriage return: it ends at a
  // carriage return, a line feed or a form feed; the same characters are
  // kept as on any other line.
  void ReadCrLine(bool upcase);
  void SkipLine() {
    if (crLineEnds_) {
      ReadCrLine(false);
    } else {
      SkipScanLine(rc_);
      lineStart_ = in_.lineStart();
    }
  }
  bool UsesDscRules() const {
    return kind_ != InputKind::WP5 && kind_ != InputKind::MW && kind_ != InputKind::Windows &&
           kind_ != InputKind::VP2;
  }
  bool CanPassOverNextLine() const;
  // Whether every line that begins with a kept character other than "%"
  // means nothing to the rules in use, whatever its length.
  bool CanPassOverLinesInBulk() const {
    return !crLineEnds_ && UsesDscRules() && lineCounter_ >= 2 && !pscriptSeen_ &&
           !ReadsPrologueLines();
  }
  // Before the first page, while the comments named no size for the
  // document, its PostScript may ask for one.
  bool ReadsPrologueLines() const {
    return pageOrdinal_ == 0 && UsesDscRules() && sizes_.WantsPrologueLines();
  }
  // A line passed over unread begins with something other than "%": the
  // header of comments has ended.
  void PassedOverLine() {
    ++lineCounter_;
    headerOpen_ = false;
  }
  PageSizeComments::Where CommentPlace() const {
    if (inTrailer_) return PageSizeComments::Where::Trailer;
    if (pageOrdinal_ > 0) return PageSizeComments::Where::Page;
    return headerOpen_ ? PageSizeComments::Where::Header : PageSizeComments::Where::Prologue;
  }
  // The page that ends keeps the size and turn its own comments gave it.
  void FinishPageBox();
  // A figure without pages is one page of its bounding box's size.
  void TakeEncapsulatedPage(Pos documentStart);
  // The header of comments alone, for a file that is one page as it is.
  void ReadHeaderOnly();
  void ChangeKind(InputKind k) {
    kind_ = k;
    rc_.job.inputKind = k;
  }

  // Structuring comments that hold for every kind: sections of counted
  // data, documents embedded in the document, the end of the job. True
  // when the line was one of them.
  bool TakeStructure();
  void PassOverCountedData(const CountedData& data);
  Found Classify();
  Found ClassifyDsc();
  Found ClassifyWp5();
  Found ClassifyMw();
  Found ClassifyWindows();
  Found ClassifyVp2();
  void SkipWp5Prologue();
  void TakePageStart();
  // The generators whose pages end in a restore of the save their page
  // start made: whether the current line has it.
  bool ClosesPage() {
    if (kind_ == InputKind::Windows) return Word("RS");
    if (kind_ == InputKind::VP2) return Word("SVOBJ RESTORE");
    return false;
  }
  std::string_view Label() const;
  int ProgressPercent() const {
    Pos size = in_.fileSize();
    if (size <= 0) return 0;
    Pos percent = lineStart_ * 100 / size;
    return percent > 100 ? 100 : static_cast<int>(percent);
  }
  Pos EndOfDocument();
  void FindJobLanguageExitAtEnd(Pos documentStart);

  RunContext& rc_;
  InputReader& in_;
  InputKind kind_;
  const bool kindMayChange_;
  const bool followNesting_;
  bool crLineEnds_ = false;
  ScanLine line_;
  Pos lineStart_ = 1;
  int64_t lineCounter_ = 0;
  Pos markPosition_ = 0;
  Pos lastStart_ = 0;
  int64_t pageOrdinal_ = 0;
  bool pscriptSeen_ = false;
  int nestedDocuments_ = 0;
  bool startPassedOver_ = false;
  bool lastPageClosed_ = false;
  Pos documentEnd_ = 0;
  PageSizeComments sizes_;
  bool headerOpen_ = true;
  bool inTrailer_ = false;
  bool encapsulated_ = false;  // the first line names an EPSF version
  int currentSpan_ = 0;        // the table entry of the page being read; 0: none
  ContentsMatch contents_;
  ContentsPage* contentsOnly_ = nullptr;
};

void Scan::ReadCrLine(bool upcase) {
  lineStart_ = in_.position();
  int len = 0;
  for (;;) {
    uint8_t c = in_.ReadByte(rc_);
    if (in_.atEnd() || c == 13 || c == 10 || c == 12) break;
    if (c == 4) rc_.pages.noByte4 = false;
    if ((c >= 32 || c == 9) && len < ScanLine::kMaxLength) {
      if (upcase && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
      line_.data[len++] = static_cast<char>(c);
    }
  }
  line_.length = len;
}

void Scan::PassOverCountedData(const CountedData& data) {
  rc_.pages.countedData = true;
  rc_.pages.noByte4 = false;  // counted bytes are passed over unread
  if (data.lines) {
    for (int64_t n = 0; n < data.count && !in_.atEnd(); ++n) SkipLine();
  } else {
    in_.Seek(rc_, in_.position() + data.count);
  }
  lineStart_ = in_.position();
}

bool Scan::TakeStructure() {
  std::string_view text = line_.View();
  if (text.empty()) return false;
  if (text[0] == '%') {
    CountedData data;
    if (OpensCountedData(text, data)) {
      PassOverCountedData(data);
      return true;
    }
    if (text.starts_with("% VELM: VIRTUAL PAGES COMPOSED")) rc_.pages.velmNames = true;
    if (IsJobLanguageExit(text)) {
      documentEnd_ = lineStart_;
      return true;
    }
    if (followNesting_) {
      if (text.starts_with("%%BEGINDOCUMENT")) {
        ++nestedDocuments_;
        return true;
      }
      if (text.starts_with("%%ENDDOCUMENT")) {
        if (nestedDocuments_ > 0) --nestedDocuments_;
        return true;
      }
    }
  }
  if (nestedDocuments_ > 0) {
    // Nothing inside an embedded document starts a page or the trailer.
    if (text[0] == '%' && NearStart("PAGE:")) startPassedOver_ = true;
    return true;
  }
  return false;
}

Scan::Found Scan::Classify() {
  switch (kind_) {
    case InputKind::WP5:
      return ClassifyWp5();
    case InputKind::MW:
      return ClassifyMw();
    case InputKind::Windows:
      return ClassifyWindows();
    case InputKind::VP2:
      return ClassifyVp2();
    default:
      return ClassifyDsc();
  }
}

// The document structuring comments, which also reveal the generators
// whose own markers have to be used instead when no /Mode was given.
Scan::Found Scan::ClassifyDsc() {
  if (line_.length > 6 && line_.data[0] == '%') {
    if (NearStart("PAGE:")) {
      markPosition_ = lineStart_;
      pscriptSeen_ = false;
      return Found::PageStart;
    }
    if (NearStart("TRAILER")) {
      markPosition_ = lineStart_;
      return Found::TrailerStart;
    }
    if (kindMayChange_ && lineCounter_ <= 10 && Contains("CREATOR:")) {
      if (Names("GEM"))
        ChangeKind(InputKind::VP2);
      else if (Names("PSCRIPT"))
        pscriptSeen_ = true;
    }
    if (lineCounter_ == 1 && Contains(" EPSF-")) encapsulated_ = true;
    if (line_.data[1] == '%') {
      sizes_.Comment(line_.View(), CommentPlace());
      if (line_.View().starts_with("%%ENDCOMMENTS")) headerOpen_ = false;
    }
    return Found::Nothing;
  }
  if (line_.length > 0 && line_.data[0] != '%') {
    headerOpen_ = false;
    if (ReadsPrologueLines()) sizes_.PrologueLine(line_.View());
  }
  if (kindMayChange_ && lineCounter_ == 2 && Word("/WPDICT")) {
    ChangeKind(InputKind::WP5);
    SkipWp5Prologue();
    return Found::Nothing;
  }
  if (pscriptSeen_ && line_.length < 6 && Word("SS")) {
    ChangeKind(InputKind::Windows);
    return Found::PageStart;
  }
  return Found::Nothing;
}

Scan::Found Scan::ClassifyWp5() {
  if (Word("_BP")) return Found::PageStart;
  if (pageOrdinal_ > 0 && Word("_ED")) return Found::TrailerStart;
  return Found::Nothing;
}

// The first page has a marker of its own; whether it was found goes by the
// page starts seen, not by the table, which a /Pages range may leave empty.
Scan::Found Scan::ClassifyMw() {
  if (pageOrdinal_ == 0) {
    if (Word("PSP") && Word("SFL")) {
      markPosition_ = in_.position();  // the page begins with the next line
      return Found::PageStart;
    }
    return Found::Nothing;
  }
  if (!Word("PE")) return Found::Nothing;
  if (Word("PSE")) return Found::TrailerStart;
  markPosition_ += 2;  // right behind "PE"
  return Found::PageStart;
}

Scan::Found Scan::ClassifyWindows() {
  if (line_.length < 6 && Word("SS")) return Found::PageStart;
  if (Word("EJ") && Word("RS") && Word("SS")) return Found::PageStart;
  return Found::Nothing;
}

Scan::Found Scan::ClassifyVp2() {
  if (!Word("/SVOBJ SAVE DEF")) return Found::Nothing;  // marks the page's start
  // The page comment follows on the next line, as written; that line then
  // stands for the page (its label) and is not classified itself.
  ReadLine(false);
  return Contains("%Begin page") ? Found::PageStart : Found::Nothing;
}

// Whether the document structuring rules can tell from its first bytes
// that the next line means nothing to them: its first kept character is
// not "%", it is not line 2, and, after a PSCRIPT creator, it has at least
// six kept characters. Such a line need not be kept and upper-cased.
bool Scan::CanPassOverNextLine() const {
  if (crLineEnds_ || !UsesDscRules() || lineCounter_ + 1 == 2 || ReadsPrologueLines())
    return false;
  const uint8_t* p = in_.BufferedBegin();
  const std::ptrdiff_t needed = pscriptSeen_ ? 6 : 1;
  if (in_.BufferedEnd() - p < needed || p[0] == '%') return false;
  for (std::ptrdiff_t i = 0; i < needed; ++i)
    if (p[i] < 32 && p[i] != 9) return false;
  return true;
}

void Scan::SkipWp5Prologue() {
  int seen = 0;
  while (!in_.atEnd()) {
    ReadLine(false);
    if (Contains("wpdict") && Contains("begin") && ++seen == 2) return;
  }
}

std::string_view Scan::Label() const {
  std::string_view label = line_.View();
  std::size_t colon = label.find(':');
  if (colon != std::string_view::npos) label.remove_prefix(colon + 1);
  while (!label.empty() && Delimiter(label.back())) label.remove_suffix(1);
  while (!label.empty() && label.front() == ' ') label.remove_prefix(1);
  return label;
}

void Scan::TakePageStart() {
  lastStart_ = markPosition_;
  lastPageClosed_ = false;
  FinishPageBox();
  sizes_.StartPage();
  inTrailer_ = false;
  CloseLastSpan(rc_, markPosition_);
  ++pageOrdinal_;
  rc_.pages.filePages = static_cast<int>(std::min<int64_t>(pageOrdinal_, INT32_MAX));
  currentSpan_ = 0;
  if (rc_.switches.InPagesRange(pageOrdinal_)) {
    AddSpan(rc_, markPosition_);
    currentSpan_ = rc_.pages.count;
    MatchContentsLabel(contents_, Label(), rc_.pages.count);
  }
}

void Scan::FinishPageBox() {
  if (currentSpan_ == 0 || !sizes_.PageHasOwn()) return;
  PageTable& table = rc_.pages;
  const PageBox box = sizes_.CurrentPageBox();
  // Pages of one document share a few sizes; the recent ones are looked
  // up, so that a document of many sizes costs no search over all.
  constexpr std::size_t kLookBack = 16;
  std::vector<PageBox>& boxes = table.boxes;
  std::size_t found = 0;
  for (std::size_t i = boxes.size(); i > 1 && boxes.size() - i < kLookBack; --i) {
    if (boxes[i - 1] == box) {
      found = i - 1;
      break;
    }
  }
  if (found == 0) {
    found = boxes.size();
    boxes.push_back(box);
  }
  table[currentSpan_].box = static_cast<int32_t>(found);
}

void Scan::TakeEncapsulatedPage(Pos documentStart) {
  PageTable& table = rc_.pages;
  if (!encapsulated_ || pageOrdinal_ != 0 || !UsesDscRules() || kind_ == InputKind::PS1) return;
  if (!sizes_.DocumentBox().HasArea()) return;
  table.encapsulated = true;
  table.prologueEnd = documentStart;
  pageOrdinal_ = 1;
  table.filePages = 1;
  if (rc_.switches.InPagesRange(1)) AddSpan(rc_, documentStart);
}

void Scan::ReadHeaderOnly() {
  // A header longer than this is no header.
  constexpr int kHeaderLines = 200;
  while (!in_.atEnd() && lineCounter_ < kHeaderLines) {
    ReadLine(true);
    const std::string_view text = line_.View();
    if (text.empty() || text[0] != '%' || in_.atEnd()) break;
    if (lineCounter_ == 1 && Contains(" EPSF-")) encapsulated_ = true;
    if (text.starts_with("%%ENDCOMMENTS")) break;
    if (text.size() > 1 && text[1] == '%') sizes_.Comment(text, PageSizeComments::Where::Header);
  }
  lineCounter_ = 0;
}

void Scan::FindJobLanguageExitAtEnd(Pos documentStart) {
  constexpr Pos kTail = 4096;
  const Pos from = in_.fileSize() - kTail > documentStart ? in_.fileSize() - kTail : documentStart;
  in_.Seek(rc_, from);
  if (from > documentStart) SkipLine();  // begun before the tail
  while (!in_.atEnd()) {
    ReadLine(false);
    if (IsJobLanguageExit(line_.View())) {
      documentEnd_ = lineStart_;
      return;
    }
  }
}

// Every byte of the file belongs to the document but an end-of-file mark
// as its last byte.
Pos Scan::EndOfDocument() {
  const Pos size = in_.fileSize();
  if (size <= 0) return 1;
  in_.Seek(rc_, size);
  const uint8_t last = in_.ReadByte(rc_);
  return !in_.atEnd() && last == 26 ? size : size + 1;
}

bool Scan::Run() {
  JobState& job = rc_.job;
  PageTable& table = rc_.pages;
  ReportProgress(rc_, ProgressEvent::PageStatus, 0, Pass::Counting);
  table.count = 0;
  table.filePages = 0;
  table.prologueEnd = 0;
  table.trailerStart = 0;
  table.countedData = false;
  table.velmNames = false;
  table.boxes.assign(1, PageBox{0, 0, 0, 0, 0});
  table.encapsulated = false;
  // A file taken as one page is not read through.
  table.noByte4 = kind_ != InputKind::PS1;
  contents_ = PrepareContentsMatch(rc_.switches);

  const DocumentStart start = ExamineDocumentStart(rc_);
  table.documentStart = start.start;
  table.crLineEnds = crLineEnds_ = start.crLineEnds;
  in_.Seek(rc_, start.start);
  lineStart_ = start.start;

  if (kind_ == InputKind::WP5) {
    SkipWp5Prologue();
  } else if (kind_ == InputKind::PS1) {
    // The whole file is one page, not scanned: counted data may be
    // anywhere in it. Only its header of comments is read, for its size,
    // and its end, for the exit of a printer job language header.
    ReadHeaderOnly();
    AddSpan(rc_, start.start);
    table.encapsulated = encapsulated_ && sizes_.DocumentBox().HasArea();
    table.countedData = true;
    FindJobLanguageExitAtEnd(start.start);
    in_.Seek(rc_, in_.fileSize() + 1);
  }

  while (!in_.atEnd() && documentEnd_ == 0) {
    if (CanPassOverLinesInBulk()) {
      // Up to the next progress report at most.
      int passed = PassOverBufferedLines(rc_, 64 - static_cast<int>(lineCounter_ % 64), '%');
      if (passed > 0) {
        lineCounter_ += passed;
        headerOpen_ = false;
        lineStart_ = in_.lineStart();
        if (lineCounter_ % 64 == 0)
          ReportProgress(rc_, ProgressEvent::PageStatus, ProgressPercent(), Pass::Counting);
        continue;
      }
    }
    if (CanPassOverNextLine()) {
      SkipScanLine(rc_);
      lineStart_ = in_.lineStart();
      PassedOverLine();
    } else {
      ReadLine(true);
      if (!in_.atEnd() && !TakeStructure()) {
        if (ClosesPage()) lastPageClosed_ = true;
        switch (Classify()) {
          case Found::PageStart:
            TakePageStart();
            break;
          case Found::TrailerStart:
            table.trailerStart = markPosition_;
            inTrailer_ = true;
            break;
          case Found::Nothing:
            break;
        }
      }
    }
    if (lineCounter_ % 64 == 0)
      ReportProgress(rc_, ProgressEvent::PageStatus, ProgressPercent(), Pass::Counting);
  }
  if (nestedDocuments_ > 0 && startPassedOver_) return false;
  ReportProgress(rc_, ProgressEvent::PageStatus, 100, Pass::Counting);

  // These generators mark page starts only: the last one begins the
  // trailer, unless its page ends as every page does (the file then ends
  // with its last page).
  if ((kind_ == InputKind::VP2 || kind_ == InputKind::Windows) && table.count > 1 &&
      !lastPageClosed_) {
    table.trailerStart = lastStart_;
    if (table[table.count].start == lastStart_) --table.count;
  }
  FinishPageBox();
  table.boxes[0] = sizes_.DocumentBox();
  if (table.count == 0) TakeEncapsulatedPage(start.start);
  if (contentsOnly_ != nullptr) {
    contentsOnly_->entry = table.count > 0 ? contents_.index : 0;
    contentsOnly_->pages = pageOrdinal_;
    job.percentDone = 0;
    return true;
  }
  if (table.count == 0) FatalError(rc_, "PostScript page boundaries not recognized");
  table.documentEnd = documentEnd_ != 0 ? documentEnd_ : EndOfDocument();
  // Without a trailer the last page runs to the end of the document.
  if (table.trailerStart == 0) table.trailerStart = table.documentEnd;
  CloseLastSpan(rc_, table.trailerStart);

  FinishPostScriptTable(rc_, contents_.index);
  job.percentDone = 0;
  return true;
}

}  // namespace

void ScanPostScriptPages(RunContext& rc) {
  const InputKind mode = rc.job.inputKind;
  if (Scan(rc, true).Run()) return;
  rc.job.inputKind = mode;
  Scan(rc, false).Run();
}

ContentsPage FindContentsPage(RunContext& rc) {
  const InputKind mode = rc.job.inputKind;
  ContentsPage found;
  if (!Scan(rc, true, &found).Run()) {
    rc.job.inputKind = mode;
    Scan(rc, false, &found).Run();
  }
  rc.job.inputKind = mode;
  return found;
}

}  // namespace velm
