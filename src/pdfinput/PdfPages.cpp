#include "pdfinput/PdfPages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <type_traits>
#include <vector>

#include "compose/PageFit.h"
#include "device/Device.h"
#include "pdfinput/PdfDocument.h"
#include "platform/QpdfLibrary.h"
#include "runtime/FatalError.h"
#include "runtime/RunContext.h"

namespace velm {

PdfPages::PdfPages() = default;
// Defined here, where Document is complete, as unique_ptr needs for deleting it.
PdfPages::~PdfPages() = default;

int PdfPages::PageCount() const { return static_cast<int>(pages_.size()); }

static_assert(std::is_same_v<qpdf_oh, unsigned>);

namespace {

// The document is read afresh after this many pages placed: what qpdf has
// read stays with it until then, and the output names what it has written
// by number. Each reading reads the cross-reference table again.
constexpr std::size_t kPagesPerRead = 256;

}  // namespace

void PdfPages::Fail(RunContext& rc, const std::string& reason) {
  FatalError(rc, "Could not read PDF " + name_ + ": " + reason);
}

void PdfPages::Read(RunContext& rc) {
  const QpdfLibrary* q = doc_->q;
  if (doc_->pdf != nullptr) q->qpdf_cleanup(&doc_->pdf);
  doc_->pdf = q->qpdf_init();
  qpdf_data pdf = doc_->pdf;
  q->qpdf_set_suppress_warnings(pdf, QPDF_TRUE);
  q->qpdf_silence_errors(pdf);
  q->qpdf_set_attempt_recovery(pdf, QPDF_TRUE);
  if (q->qpdf_read(pdf, path_.c_str(), "") & QPDF_ERRORS) Fail(rc, doc_->Error());
  placedSinceRead_ = 0;
}

bool PdfPages::ListPages() {
  PdfDocument& d = *doc_;
  const QpdfLibrary& q = *d.q;
  const qpdf_oh top = d.Key(q.qpdf_get_root(d.pdf), "/Pages");
  if (!q.qpdf_oh_is_indirect(d.pdf, top) || !d.IsDict(top)) return false;
  nodes_.push_back({d.Id(top), -1});
  // Depth first, in the order of the kids. In a document of many pages a
  // node whose count is the number of its kids has pages for kids: they
  // are not read here (a flat tree would have every page read at once);
  // one found to be a node when placed has qpdf read the tree. A smaller
  // one has each kid read, which a wrong count then does not mislead.
  const qpdf_oh total = d.Key(top, "/Count");
  const bool trustCounts = q.qpdf_oh_is_number(d.pdf, total) &&
                           q.qpdf_oh_get_numeric_value(d.pdf, total) > double(kPagesPerRead);
  std::vector<std::pair<int, int>> stack{{0, 0}};  // node, next kid
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    const qpdf_oh n = d.Object(nodes_[node].first);
    const qpdf_oh kids = d.Key(n, "/Kids");
    if (!q.qpdf_oh_is_array(d.pdf, kids)) return false;
    const int count = q.qpdf_oh_get_array_n_items(d.pdf, kids);
    const qpdf_oh declared = d.Key(n, "/Count");
    const bool leaves = trustCounts && q.qpdf_oh_is_number(d.pdf, declared) &&
                        q.qpdf_oh_get_numeric_value(d.pdf, declared) == count;
    if (next >= count) {
      stack.pop_back();
      continue;
    }
    const qpdf_oh kid = q.qpdf_oh_get_array_item(d.pdf, kids, next++);
    if (!q.qpdf_oh_is_indirect(d.pdf, kid)) return false;
    const int parent = node;
    if (leaves) {
      pages_.push_back({d.Id(kid), parent, 0});
    } else if (!d.IsDict(kid)) {
      return false;
    } else if (q.qpdf_oh_is_null(d.pdf, d.Key(kid, "/Kids"))) {
      pages_.push_back({d.Id(kid), parent, 0});
    } else {
      const auto id = d.Id(kid);
      for (const auto& known : nodes_)
        if (known.first == id) return false;  // a loop
      nodes_.push_back({id, parent});
      stack.push_back({static_cast<int>(nodes_.size()) - 1, 0});
    }
    if (pages_.size() % 256 == 0) q.qpdf_oh_release_all(d.pdf);
  }
  return true;
}

void PdfPages::ListPagesByQpdf(RunContext& rc) {
  PdfDocument& d = *doc_;
  const QpdfLibrary& q = *d.q;
  q.qpdf_push_inherited_attributes_to_page(d.pdf);
  const int n = q.qpdf_get_num_pages(d.pdf);
  if (n < 0 || q.qpdf_has_error(d.pdf)) Fail(rc, d.Error());
  std::vector<Page> pages;
  for (int i = 0; i < n; ++i)
    pages.push_back({d.Id(q.qpdf_get_page_n(d.pdf, static_cast<std::size_t>(i))), -1,
                     i < static_cast<int>(pages_.size()) ? pages_[i].form : 0});
  if (!pages_.empty() && pages.size() != pages_.size()) Fail(rc, "its page tree is damaged");
  pages_ = std::move(pages);
  nodes_.clear();
  rereadable_ = false;
  q.qpdf_oh_release_all(d.pdf);
}

unsigned PdfPages::PageEntry(int index, const char* key) const {
  const PdfDocument& d = *doc_;
  const Page& page = pages_[index];
  qpdf_oh value = d.Key(d.Object(page.id), key);
  // A bound on the depth: the tree was read without loops, but stay safe.
  for (int node = page.parent, depth = 0; node >= 0 && depth < 64; ++depth) {
    if (!d.q->qpdf_oh_is_null(d.pdf, value)) break;
    value = d.Key(d.Object(nodes_[node].first), key);
    node = nodes_[node].second;
  }
  return value;
}

void PdfPages::Open(RunContext& rc) {
  name_ = rc.job.fileSpec.empty() ? "standard input" : rc.job.fileSpec;
  document_ = -1;
  Load(rc, true);
}

void PdfPages::Load(RunContext& rc, bool tellRepair) {
  std::string why;
  const QpdfLibrary* q = QpdfLibrary::Get(why);
  if (q == nullptr) FatalError(rc, why);
  doc_ = std::make_unique<PdfDocument>();
  doc_->q = q;
  doc_->sink = rc.device->PdfObjects();
  pages_.clear();
  nodes_.clear();
  path_ = rc.platform.SystemPathOf(rc.input.handle());
  Read(rc);
  qpdf_data pdf = doc_->pdf;
  if (!q->qpdf_allow_print_low_res(pdf)) Fail(rc, "its owner does not allow it to be printed");
  // A document qpdf had to repair is read once, its pages listed by qpdf:
  // reading it again might number its objects otherwise.
  rereadable_ = !q->qpdf_more_warnings(pdf) && !q->qpdf_has_error(pdf);
  if (!rereadable_ || !ListPages() || q->qpdf_has_error(pdf) || q->qpdf_more_warnings(pdf)) {
    pages_.clear();
    ListPagesByQpdf(rc);
  }
  if (q->qpdf_more_warnings(pdf) && tellRepair) {
    // The text is qpdf's until its next warning is taken: copied first.
    const char* detail = q->qpdf_get_error_message_detail(pdf, q->qpdf_next_warning(pdf));
    const std::string first = detail != nullptr ? detail : "";
    while (q->qpdf_more_warnings(pdf)) q->qpdf_next_warning(pdf);
    std::string line = std::string(rc.platform.MessageTag()) + name_ + " is damaged and was repaired";
    if (!first.empty()) line += " (" + first + ")";
    if (line.size() > 200) line.resize(200);
    rc.platform.ConsoleWrite(line);
    rc.platform.ConsoleNewLine();
  }
  doc_->ReadOptionalContent();
  const qpdf_oh form = q->qpdf_oh_get_key(pdf, q->qpdf_get_root(pdf), "/AcroForm");
  if (q->qpdf_oh_is_dictionary(pdf, form)) {
    QPDF_BOOL need = QPDF_FALSE;
    doc_->needAppearances = q->qpdf_oh_get_value_as_bool(
                                pdf, q->qpdf_oh_get_key(pdf, form, "/NeedAppearances"), &need) &&
                            need;
    doc_->formAppearance = doc_->Text(q->qpdf_oh_get_key(pdf, form, "/DA"));
    doc_->formQuadding = static_cast<int>(doc_->Number(q->qpdf_oh_get_key(pdf, form, "/Q"), 0));
  }
  static_cast<void>(doc_->Error());
  q->qpdf_oh_release_all(pdf);
  // What was read to list the pages (the page tree, the form's fields) is
  // let go of: the pages are found by their numbers from now on.
  if (rereadable_ && pages_.size() > kPagesPerRead) Read(rc);
}

namespace {

// The part of the media box the crop box keeps; a box without area is the
// viewers' default, Letter.
void VisibleBox(const PdfDocument& d, qpdf_oh mediaBox, qpdf_oh cropBox, double (&r)[4]) {
  double media[4] = {0, 0, 612, 792};
  if (!d.Rect(mediaBox, media) || media[2] <= media[0] || media[3] <= media[1]) {
    media[0] = media[1] = 0;
    media[2] = 612;
    media[3] = 792;
  }
  double crop[4];
  for (int k = 0; k < 4; ++k) r[k] = media[k];
  if (!d.Rect(cropBox, crop)) return;
  crop[0] = std::max(crop[0], media[0]);
  crop[1] = std::max(crop[1], media[1]);
  crop[2] = std::min(crop[2], media[2]);
  crop[3] = std::min(crop[3], media[3]);
  if (crop[2] > crop[0] && crop[3] > crop[1])
    for (int k = 0; k < 4; ++k) r[k] = crop[k];
}

}  // namespace

void PdfPages::Place(RunContext& rc, int page) {
  // A new output document (the next pass of a two-pass feed, a print job
  // of its own) has none of the objects the one before was given, and the
  // annotations drawn there have been let go of: the input is read again.
  const int document = doc_->sink->DocumentNumber();
  if (document_ >= 0 && document != document_) Load(rc, false);
  document_ = document;
  PdfDocument& d = *doc_;
  const QpdfLibrary& q = *d.q;
  if (rereadable_ && static_cast<std::size_t>(placedSinceRead_) >= kPagesPerRead) {
    Read(rc);
    if (q.qpdf_more_warnings(d.pdf) || q.qpdf_has_error(d.pdf))
      Fail(rc, "the file changed while it was printed");
  }
  ++placedSinceRead_;
  qpdf_data pdf = d.pdf;
  d.HandOverGroups(rc);
  const int index = page - 1;
  qpdf_oh p = d.Object(pages_[index].id);
  if (pages_[index].parent >= 0 &&
      (!d.IsDict(p) || !q.qpdf_oh_is_null(pdf, q.qpdf_oh_get_key(pdf, p, "/Kids")))) {
    // A node counted as a page: the tree is qpdf's to read.
    ListPagesByQpdf(rc);
    p = d.Object(pages_[index].id);
  }
  // What the page shows: its crop box within its media box, turned by
  // /Rotate, in units of /UserUnit.
  double r[4];
  VisibleBox(d, PageEntry(index, "/MediaBox"), PageEntry(index, "/CropBox"), r);
  double unit = 1;
  const qpdf_oh uu = q.qpdf_oh_get_key(pdf, p, "/UserUnit");
  if (q.qpdf_oh_is_number(pdf, uu) && q.qpdf_oh_get_numeric_value(pdf, uu) > 0)
    unit = q.qpdf_oh_get_numeric_value(pdf, uu);
  PageBox pb;
  pb.llx = r[0] * unit;
  pb.lly = r[1] * unit;
  pb.urx = r[2] * unit;
  pb.ury = r[3] * unit;
  const qpdf_oh rotate = PageEntry(index, "/Rotate");
  if (q.qpdf_oh_is_number(pdf, rotate))
    pb.rotate = ((static_cast<int>(q.qpdf_oh_get_numeric_value(pdf, rotate)) % 360) + 360) % 360;

  PlacedForm placed;
  // A page placed again (copies, a page range naming it twice) draws the
  // form written the first time.
  placed.form = pages_[index].form;
  if (placed.form == 0) {
    // The page as a form: its contents, its resources (none of the sheet's:
    // an empty set when it has none) and its transparency group, in its own
    // space. A page of one content stream keeps its data as it is,
    // compressed as its document had it; several are joined and compressed
    // here, except one that cannot be decoded: it stays as it is, a form of
    // its own drawn where it stood (one whose data cannot even be read is
    // left out).
    std::string box = "/BBox [";
    for (double v : r) {
      char n[32];
      std::snprintf(n, sizeof n, "%.4f ", v);
      box += n;
    }
    box += "]";
    const qpdf_oh resources = PageEntry(index, "/Resources");
    const std::string resourceText =
        q.qpdf_oh_is_dictionary(pdf, resources) ? d.Serialized(resources) : "<< >>";
    std::string dict = "/Type /XObject /Subtype /Form " + box;
    const qpdf_oh group = q.qpdf_oh_get_key(pdf, p, "/Group");
    if (!q.qpdf_oh_is_null(pdf, group)) dict += " /Group " + d.Serialized(group);

    std::string data;
    std::string filters;
    bool joined = false;
    std::string parts;  // the forms of streams kept as they are
    const qpdf_oh contents = q.qpdf_oh_get_key(pdf, p, "/Contents");
    if (q.qpdf_oh_get_type_code(pdf, contents) == ot_stream) {
      data = d.RawData(contents);
      filters = d.FilterEntries(contents);
    } else if (q.qpdf_oh_is_array(pdf, contents)) {
      joined = true;
      const int n = q.qpdf_oh_get_array_n_items(pdf, contents);
      for (int i = 0; i < n; ++i) {
        const qpdf_oh s = q.qpdf_oh_get_array_item(pdf, contents, i);
        if (q.qpdf_oh_get_type_code(pdf, s) != ot_stream) continue;
        unsigned char* decoded = nullptr;
        std::size_t length = 0;
        QPDF_BOOL filtered = QPDF_FALSE;
        q.qpdf_oh_get_stream_data(pdf, s, qpdf_dl_specialized, &filtered, &decoded, &length);
        const bool failed = !d.Error().empty() || !filtered;
        if (!failed) {
          data.append(reinterpret_cast<const char*>(decoded), length);
        } else if (const std::string raw = d.RawData(s); d.Error().empty()) {
          const int part = d.sink->NewObject();
          d.sink->WriteStream(rc, part,
                              "/Type /XObject /Subtype /Form " + box + " /Resources " +
                                  resourceText + d.FilterEntries(s),
                              raw);
          const std::string name = "/VelmPart" + std::to_string(part);
          parts += " " + name + " " + std::to_string(part) + " 0 R";
          data += "\n" + name + " Do";
        }
        std::free(decoded);
        data += "\n";
      }
    }
    if (parts.empty()) {
      dict += " /Resources " + resourceText;
    } else {
      // The page's resources with the kept streams among its forms.
      std::string xobjects;
      if (q.qpdf_oh_is_dictionary(pdf, resources)) {
        dict += " /Resources <<" + d.Entries(resources, {"/XObject"});
        const qpdf_oh own = q.qpdf_oh_get_key(pdf, resources, "/XObject");
        if (q.qpdf_oh_is_dictionary(pdf, own)) xobjects = d.Entries(own, {});
      } else {
        dict += " /Resources <<";
      }
      dict += " /XObject <<" + xobjects + parts + " >> >>";
    }
    if (const std::string e = d.Error(); !e.empty()) Fail(rc, e);
    placed.form = d.sink->NewObject();
    pages_[index].form = placed.form;
    if (joined)
      d.sink->WriteCompressedStream(rc, placed.form, dict, data);
    else
      d.sink->WriteStream(rc, placed.form, dict + filters, data);
    std::string().swap(data);
    d.WriteQueued(rc);
    if (const std::string e = d.Error(); !e.empty()) Fail(rc, e);
  }
  if (!q.qpdf_oh_is_null(pdf, q.qpdf_oh_get_key(pdf, p, "/Annots"))) {
    AddAnnotations(rc, d, p, pb.rotate, placed);
    static_cast<void>(d.Error());
  }
  while (q.qpdf_more_warnings(pdf)) q.qpdf_next_warning(pdf);
  q.qpdf_oh_release_all(pdf);

  // Into the free part of the cell, as a PostScript page is placed.
  const FitRect free = FreeRectOfCell(rc);
  PageFit fit = FitPage(pb, free);
  for (int k = 0; k < 4; ++k) fit.matrix[k] *= unit;
  OnSheet(rc, fit.matrix, placed.matrix);
  const double identity[6] = {1, 0, 0, 1, 0, 0};
  double turn[6];
  OnSheet(rc, identity, turn);
  const double corners[8] = {free.x,
                             free.y,
                             free.x + free.width,
                             free.y,
                             free.x + free.width,
                             free.y + free.height,
                             free.x,
                             free.y + free.height};
  for (int k = 0; k < 8; k += 2) {
    placed.clip[k] = corners[k] * turn[0] + corners[k + 1] * turn[2] + turn[4];
    placed.clip[k + 1] = corners[k] * turn[1] + corners[k + 1] * turn[3] + turn[5];
  }
  rc.device->PlaceForm(rc, placed);
}

}  // namespace velm
