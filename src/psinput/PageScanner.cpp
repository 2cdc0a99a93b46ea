#include "psinput/PageScanner.h"

#include <cstdint>
#include <string_view>

#include "runtime/RunContext.h"
#include "runtime/PageTable.h"
#include "psinput/PageTableFinishing.h"
#include "psinput/ScanLine.h"
#include "runtime/FatalError.h"

namespace velm {
namespace {

bool Delimiter(char c) { return static_cast<unsigned char>(c) <= 32; }

class Scan {
 public:
  explicit Scan(RunContext& rc) : rc_(rc), in_(rc.input), kind_(rc.job.inputKind) {}

  void Run();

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
    markPosition_ = in_.lineStart() + static_cast<Pos>(at);
    return true;
  }
  bool Contains(std::string_view s) const { return line_.View().find(s) != std::string_view::npos; }
  // Whether s occurs first at one of the line's first six characters.
  bool NearStart(std::string_view s) const {
    std::size_t at = line_.View().find(s);
    return at != std::string_view::npos && at < 6;
  }

  void ReadLine(bool upcase) {
    ReadScanLine(rc_, line_, upcase);
    ++lineCounter_;
  }
  bool UsesDscRules() const {
    return kind_ != InputKind::WP5 && kind_ != InputKind::MW && kind_ != InputKind::Windows &&
           kind_ != InputKind::VP2;
  }
  bool CanPassOverNextLine() const;
  // Whether every line that begins with a kept character other than "%"
  // means nothing to the rules in use, whatever its length.
  bool CanPassOverLinesInBulk() const {
    return UsesDscRules() && lineCounter_ >= 2 && !pscriptSeen_;
  }
  void ChangeKind(InputKind k) {
    kind_ = k;
    rc_.job.inputKind = k;
  }

  Found Classify();
  Found ClassifyDsc();
  Found ClassifyWp5();
  Found ClassifyMw();
  Found ClassifyWindows();
  Found ClassifyVp2();
  void SkipWp5Prologue();
  void TakePageStart();
  std::string_view Label() const;
  int ProgressPercent() const {
    Pos size = in_.fileSize();
    if (size <= 0) return 0;
    Pos percent = in_.lineStart() * 100 / size;
    return percent > 100 ? 100 : static_cast<int>(percent);
  }

  RunContext& rc_;
  InputReader& in_;
  InputKind kind_;
  ScanLine line_;
  int64_t lineCounter_ = 0;
  Pos markPosition_ = 0;
  Pos lastStart_ = 0;
  int64_t pageOrdinal_ = 0;
  bool pscriptSeen_ = false;
};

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
// whose own markers have to be used instead.
Scan::Found Scan::ClassifyDsc() {
  if (line_.length > 6 && line_.data[0] == '%') {
    if (NearStart("PAGE:")) {
      markPosition_ = in_.lineStart();
      pscriptSeen_ = false;
      return Found::PageStart;
    }
    if (NearStart("TRAILER")) {
      markPosition_ = in_.lineStart();
      return Found::TrailerStart;
    }
    if (lineCounter_ <= 10 && Contains("CREATOR:")) {
      if (Contains("GEM"))
        ChangeKind(InputKind::VP2);
      else if (Contains("PSCRIPT"))
        pscriptSeen_ = true;
    }
    return Found::Nothing;
  }
  if (lineCounter_ == 2 && Word("/WPDICT")) {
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
  if (rc_.pages.count > 0 && Word("_ED")) return Found::TrailerStart;
  return Found::Nothing;
}

Scan::Found Scan::ClassifyMw() {
  if (rc_.pages.count == 0) {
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
  if (!Word("/SVOBJ SAVE DEF")) return Found::Nothing;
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
  if (!UsesDscRules() || lineCounter_ + 1 == 2) return false;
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
  CloseLastSpan(rc_, markPosition_);
  ++pageOrdinal_;
  if (rc_.switches.InPagesRange(pageOrdinal_)) {
    AddSpan(rc_, markPosition_);
    MatchContentsLabel(rc_, Label());
  }
}

void Scan::Run() {
  JobState& job = rc_.job;
  PageTable& table = rc_.pages;
  ReportProgress(rc_, ProgressEvent::PageStatus, 0, Pass::Counting);
  table.count = 0;
  table.prologueEnd = 0;
  table.trailerStart = 0;
  PrepareContentsMatch(rc_);

  if (kind_ == InputKind::WP5) {
    SkipWp5Prologue();
  } else if (kind_ == InputKind::PS1) {
    // The whole file is one page; only its last byte is read as a line.
    AddSpan(rc_, 1);
    in_.Seek(rc_, in_.fileSize());
  }

  while (!in_.atEnd()) {
    if (CanPassOverLinesInBulk()) {
      // Up to the next progress report at most.
      int passed = PassOverBufferedLines(rc_, 64 - static_cast<int>(lineCounter_ % 64), '%');
      if (passed > 0) {
        lineCounter_ += passed;
        if (lineCounter_ % 64 == 0) ReportProgress(rc_, ProgressEvent::PageStatus, ProgressPercent(), Pass::Counting);
        continue;
      }
    }
    if (CanPassOverNextLine()) {
      SkipScanLine(rc_);
      ++lineCounter_;
    } else {
      ReadLine(true);
      if (!in_.atEnd()) {
        switch (Classify()) {
          case Found::PageStart:
            TakePageStart();
            break;
          case Found::TrailerStart:
            table.trailerStart = markPosition_;
            break;
          case Found::Nothing:
            break;
        }
      }
    }
    if (lineCounter_ % 64 == 0) ReportProgress(rc_, ProgressEvent::PageStatus, ProgressPercent(), Pass::Counting);
  }
  ReportProgress(rc_, ProgressEvent::PageStatus, 100, Pass::Counting);

  // These generators mark page starts only: the last one begins the trailer.
  if ((kind_ == InputKind::VP2 || kind_ == InputKind::Windows) && table.count > 1) {
    table.trailerStart = lastStart_;
    if (table[table.count].start == lastStart_) --table.count;
  }
  if (table.count == 0) FatalError(rc_, "PostScript page boundaries not recognized");
  if (table.trailerStart == 0) table.trailerStart = in_.lineStart() - 1;
  CloseLastSpan(rc_, table.trailerStart);

  FinishPostScriptTable(rc_);
  job.percentDone = 0;
}

}  // namespace

void ScanPostScriptPages(RunContext& rc) {
  Scan scan(rc);
  scan.Run();
}

}  // namespace velm
