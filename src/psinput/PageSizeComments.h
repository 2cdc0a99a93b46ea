// The sizes and turns a PostScript document states for itself and for each
// of its pages, read from its structuring comments and from a page size
// its prologue asks the printer for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/PageBox.h"

namespace velm {

class PageSizeComments {
 public:
  // Where a comment line stands in the document.
  enum class Where { Header, Prologue, Page, Trailer };

  // A line that begins with "%", in upper case as the scan keeps it.
  // Document comments count in the header (and in the trailer, when the
  // header deferred them with "(atend)"); page comments before the first
  // page are the pages' defaults, after it the current page's own.
  void Comment(std::string_view line, Where where);
  // A line of PostScript before the first page: a PageSize request of
  // setpagedevice, or a paper operator (a4, letter, ...) of statusdict.
  void PrologueLine(std::string_view line);
  // Whether prologue lines can still tell anything: the comments named no
  // size for the document yet.
  bool WantsPrologueLines() const {
    return media_.empty() && bbox_.state == State::None && !defaults_.HasSize() && !request_.HasArea();
  }

  // A new page begins: the last one's own comments no longer apply.
  void StartPage() { page_ = PageFields{}; }
  // Whether the current page named a size or a turn of its own.
  bool PageHasOwn() const { return page_.HasSize() || page_.rotate.state == State::Set; }
  // The current page's box: its own comments over the document's.
  PageBox CurrentPageBox() const;
  // The document's box: its page defaults, its media, its bounding box, a
  // page size request, in that order; without any, a box without area
  // (the sheet's paper).
  PageBox DocumentBox() const;

 private:
  enum class State { None, Atend, Set };
  struct Rect {
    State state = State::None;
    PageBox box{0, 0, 0, 0, 0};
  };
  struct Turn {
    State state = State::None;
    int rotate = 0;
  };
  struct Medium {
    std::string name;  // upper case
    double width;
    double height;
  };
  // What a page, or the pages' defaults, say of themselves.
  struct PageFields {
    std::string medium;  // upper case; empty: none named
    Rect bbox;
    Turn rotate;
    bool HasSize() const { return !medium.empty() || bbox.state == State::Set; }
  };

  void TakeMedia(std::string_view values);
  bool SizeOf(const PageFields& fields, PageBox& box) const;
  bool MediumBox(std::string_view name, PageBox& box) const;

  std::vector<Medium> media_;
  State mediaState_ = State::None;
  bool mediaContinues_ = false;  // the last comment was %%DocumentMedia
  Rect bbox_;
  Turn orientation_;
  PageFields defaults_;
  PageFields page_;
  PageBox request_{0, 0, 0, 0, 0};
};

}  // namespace velm
