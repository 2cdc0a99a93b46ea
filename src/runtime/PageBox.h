// The rectangle a document's page shows and the turn it is shown with:
// what the PostScript scan finds for each page and what placement fits.
#pragma once

namespace velm {

// A page as its document means it: the rectangle it shows, in its own
// coordinates, and the turn its document asks for when it is shown
// (clockwise, a multiple of 90, as a PDF page's /Rotate).
struct PageBox {
  double llx = 0;
  double lly = 0;
  double urx = 612;
  double ury = 792;
  int rotate = 0;

  bool HasArea() const { return urx > llx && ury > lly; }
  bool operator==(const PageBox&) const = default;
};

}  // namespace velm
