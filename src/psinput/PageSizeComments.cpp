/*
 * Collects the page sizes and turns a PostScript document states and works out from them the box
 * of the document or of the current page. Comment sorts each structuring comment by keyword and by
 * its place into document values, page defaults or the current page's fields, while PrologueLine
 * keeps a size requested by code as a last resort. Nothing is resolved until DocumentBox or
 * CurrentPageBox is called, so values deferred to the trailer change the answer once they are
 * read. Lines must come in upper case, since keywords and names are compared that way. StartPage
 * has to run between pages, because within a page the first valid value wins.
 */
#include "psinput/PageSizeComments.h"

#include <charconv>
#include <cmath>

#include "runtime/PaperNames.h"

namespace velm {
namespace {

// A document names at most this many media; more are not kept.
constexpr std::size_t kMaxMedia = 64;
// Longer than any paper: 200 inches, in points.
constexpr double kLongestLength = 14400;

// The cast keeps bytes from 128 up from counting as negative, and so as blanks, where char is
// signed.
bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Reads words of a comment's value one by one: a name in parentheses is
// one word.
class Words {
 public:
  explicit Words(std::string_view text) : text_(text) {}
  // A word returned has at least one character, so callers may look at its front(). It is a view
  // into the text given, which must outlive it.
  bool Next(std::string_view& word) {
    while (at_ < text_.size() && Blank(text_[at_])) ++at_;
    if (at_ >= text_.size()) return false;
    std::size_t end = at_;
    if (text_[at_] == '(') {
      end = text_.find(')', at_);
      // Without a closing parenthesis the name runs to the end of the text.
      end = end == std::string_view::npos ? text_.size() : end + 1;
    } else {
      while (end < text_.size() && !Blank(text_[end])) ++end;
    }
    word = text_.substr(at_, end - at_);
    at_ = end;
    return true;
  }
  bool Number(double& v) {
    std::string_view w;
    if (!Next(w)) return false;
    return ReadNumber(w, v);
  }
  static bool ReadNumber(std::string_view w, double& v) {
    // from_chars takes a minus sign but no plus.
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
    // A length no paper has ("inf", 1e300) is no size.
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && std::fabs(v) <= kLongestLength;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// The value of a comment: what follows its keyword.
std::string_view ValueAfter(std::string_view line, std::string_view keyword) {
  std::string_view v = line.substr(keyword.size());
  while (!v.empty() && Blank(v.front())) v.remove_prefix(1);
  while (!v.empty() && Blank(v.back())) v.remove_suffix(1);
  return v;
}

bool IsAtend(std::string_view value) { return value == "(ATEND)"; }

// "llx lly urx ury"; false unless all four are numbers and the box has an
// area.
bool ReadBox(std::string_view value, PageBox& box) {
  Words w(value);
  PageBox b{0, 0, 0, 0, 0};
  // Reading goes into a local box, so a malformed value leaves the caller's box as it was.
  if (!w.Number(b.llx) || !w.Number(b.lly) || !w.Number(b.urx) || !w.Number(b.ury)) return false;
  if (!b.HasArea()) return false;
  box = b;
  return true;
}

// The clockwise turn an orientation asks for when the page is shown.
bool ReadTurn(std::string_view value, int& rotate) {
  Words w(value);
  std::string_view word;
  if (!w.Next(word)) return false;
  if (word == "PORTRAIT") {
    rotate = 0;
  } else if (word == "LANDSCAPE") {
    rotate = 90;
  } else if (word == "SEASCAPE") {
    rotate = 270;
  } else if (word == "UPSIDE-DOWN") {
    rotate = 180;
  } else {
    return false;
  }
  return true;
}

PageBox BoxOfSize(double width, double height) { return PageBox{0, 0, width, height, 0}; }

constexpr std::string_view kBoundingBox = "%%BOUNDINGBOX:";
constexpr std::string_view kDocumentMedia = "%%DOCUMENTMEDIA:";
constexpr std::string_view kContinued = "%%+";
constexpr std::string_view kOrientation = "%%ORIENTATION:";
constexpr std::string_view kPageMedia = "%%PAGEMEDIA:";
constexpr std::string_view kPageBoundingBox = "%%PAGEBOUNDINGBOX:";
constexpr std::string_view kPageOrientation = "%%PAGEORIENTATION:";

// The words a line that asks for a paper by its operator may hold besides
// the operator: "a4", "statusdict begin letter end", "{statusdict /a4 get
// exec} stopped pop".
constexpr std::string_view kOperatorFrame[] = {"STATUSDICT", "BEGIN", "END",  "GET", "EXEC",
                                               "STOPPED",    "POP",   "MARK", "CLEARTOMARK",
                                               "{",          "}",     "IF"};

}  // namespace

void PageSizeComments::TakeMedia(std::string_view values) {
  Words w(values);
  std::string_view name;
  double width = 0, height = 0;
  // Words after the height are ignored: "A4 595 842 80 WHITE" gives A4 of 595 by 842. An entry
  // without a name and two numbers is dropped silently.
  if (!w.Next(name) || !w.Number(width) || !w.Number(height)) return;
  if (width <= 0 || height <= 0 || media_.size() >= kMaxMedia) return;
  media_.push_back(Medium{std::string(name), width, height});
}

void PageSizeComments::Comment(std::string_view line, Where where) {
  const bool continued = mediaContinues_;
  // Cleared on every comment and set again only by the media branches, so a "%%+" line that
  // follows some other comment, or a media line that was not accepted, adds nothing.
  mediaContinues_ = false;
  const bool beforePages = where == Where::Header || where == Where::Prologue;
  // The header's first value counts; the trailer's only where the header
  // deferred it.
  auto documentLevel = [where](State state, std::string_view value) {
    // A box or turn that cannot be read leaves its state at None, so a later header line can still
    // supply it. Prologue and page lines never set document values.
    if (where == Where::Header) return state == State::None;
    return where == Where::Trailer && state == State::Atend && !IsAtend(value);
  };

  if (line.starts_with(kContinued)) {
    if (continued) {
      TakeMedia(ValueAfter(line, kContinued));
      mediaContinues_ = true;
    }
  } else if (line.starts_with(kDocumentMedia)) {
    const std::string_view v = ValueAfter(line, kDocumentMedia);
    if (!documentLevel(mediaState_, v)) return;
    if (IsAtend(v)) {
      mediaState_ = State::Atend;
      return;
    }
    // Set even if TakeMedia keeps nothing: a second media line is then ignored, and further media
    // come only through "%%+" lines.
    mediaState_ = State::Set;
    TakeMedia(v);
    mediaContinues_ = true;
  } else if (line.starts_with(kBoundingBox)) {
    const std::string_view v = ValueAfter(line, kBoundingBox);
    if (!documentLevel(bbox_.state, v)) return;
    if (IsAtend(v))
      bbox_.state = State::Atend;
    else if (ReadBox(v, bbox_.box))
      bbox_.state = State::Set;
  } else if (line.starts_with(kOrientation)) {
    const std::string_view v = ValueAfter(line, kOrientation);
    if (!documentLevel(orientation_.state, v)) return;
    if (IsAtend(v))
      orientation_.state = State::Atend;
    else if (ReadTurn(v, orientation_.rotate))
      orientation_.state = State::Set;
  } else if (where != Where::Trailer) {
    PageFields& fields = beforePages ? defaults_ : page_;
    if (line.starts_with(kPageMedia)) {
      Words w(ValueAfter(line, kPageMedia));
      std::string_view name;
      if (fields.medium.empty() && w.Next(name)) fields.medium.assign(name);
    } else if (line.starts_with(kPageBoundingBox)) {
      // There is no deferred state here: "(ATEND)" simply fails to read as a box, the state stays
      // None, and a later comment of the same page supplies the value.
      if (fields.bbox.state == State::None &&
          ReadBox(ValueAfter(line, kPageBoundingBox), fields.bbox.box))
        fields.bbox.state = State::Set;
    } else if (line.starts_with(kPageOrientation)) {
      if (fields.rotate.state == State::None &&
          ReadTurn(ValueAfter(line, kPageOrientation), fields.rotate.rotate))
        fields.rotate.state = State::Set;
    }
  }
}

void PageSizeComments::PrologueLine(std::string_view line) {
  // << /PageSize [595 842] >> setpagedevice
  const std::size_t at = line.find("/PAGESIZE");
  if (at != std::string_view::npos) {
    std::string_view rest = line.substr(at + 9);
    while (!rest.empty() && Blank(rest.front())) rest.remove_prefix(1);
    // A line with /PAGESIZE is never tried as a paper operator, even when its array cannot be
    // read.
    if (rest.empty() || rest.front() != '[') return;
    rest.remove_prefix(1);
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return;
    Words w(rest.substr(0, close));
    double width = 0, height = 0;
    std::string_view extra;
    // Exactly two positive numbers are accepted: "[595 842]" gives the box 0 0 595 842, while a
    // third value leaves the request unchanged.
    if (w.Number(width) && w.Number(height) && !w.Next(extra) && width > 0 && height > 0)
      request_ = BoxOfSize(width, height);
    return;
  }
  // A paper operator, alone or in the usual frame around it.
  Words w(line);
  const NamedPaper* paper = nullptr;
  for (std::string_view word; w.Next(word);) {
    if (word.front() == '%') break;
    bool frame = false;
    for (std::string_view f : kOperatorFrame) frame = frame || word == f;
    if (frame) continue;
    if (word.front() == '/') word.remove_prefix(1);
    const NamedPaper* named = FindNamedPaper(word);
    // One unknown word or a second paper gives up the whole line, so a paper name that merely
    // occurs in other code does not set a size.
    if (named == nullptr || paper != nullptr) return;
    paper = named;
  }
  if (paper != nullptr) request_ = BoxOfSize(paper->width, paper->height);
}

// A medium the document lists, else a paper known by that name (a page
// may name "A4" without listing it).
bool PageSizeComments::MediumBox(std::string_view name, PageBox& box) const {
  // The document's own list goes first, so its "A4" may differ from the known paper. Among equal
  // names the first listed wins.
  for (const Medium& m : media_) {
    if (m.name == name) {
      box = BoxOfSize(m.width, m.height);
      return true;
    }
  }
  if (const NamedPaper* paper = FindNamedPaper(name)) {
    box = BoxOfSize(paper->width, paper->height);
    return true;
  }
  return false;
}

bool PageSizeComments::SizeOf(const PageFields& fields, PageBox& box) const {
  // A medium name that is neither listed nor known falls through to the bounding box.
  if (!fields.medium.empty() && MediumBox(fields.medium, box)) return true;
  if (fields.bbox.state == State::Set) {
    box = fields.bbox.box;
    return true;
  }
  return false;
}

PageBox PageSizeComments::DocumentBox() const {
  PageBox box{0, 0, 0, 0, 0};
  if (!SizeOf(defaults_, box)) {
    if (!media_.empty())
      box = BoxOfSize(media_.front().width, media_.front().height);
    else if (bbox_.state == State::Set)
      box = bbox_.box;
    else if (request_.HasArea())
      box = request_;
  }
  // The turn is chosen apart from the size, so a default page orientation applies even when the
  // size comes from the media list or a request.
  if (defaults_.rotate.state == State::Set)
    box.rotate = defaults_.rotate.rotate;
  else if (orientation_.state == State::Set)
    box.rotate = orientation_.rotate;
  return box;
}

PageBox PageSizeComments::CurrentPageBox() const {
  const PageBox document = DocumentBox();
  PageBox box = document;
  if (!SizeOf(page_, box)) box = document;
  // SizeOf yields boxes with a turn of 0, so the document's turn must be put back: a page naming
  // only its medium in a LANDSCAPE document keeps 90. A page that states PORTRAIT gets 0, because
  // the state is tested and not the angle.
  box.rotate = page_.rotate.state == State::Set ? page_.rotate.rotate : document.rotate;
  return box;
}

}  // namespace velm
