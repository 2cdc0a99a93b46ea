// Which cell each page of a document lands in. PDF output places the pages
// itself (a PDF input's pages as they are, a PostScript input's once made a
// PDF); PostScript output copies them into cells the printer's interpreter
// sets up. Both must put every page into the cell whose frame and header
// carry its number, in every layout. The pages are labelled in big letters
// off their centre (so that a turned page is found elsewhere), and every
// header names its page at both ends; pdftotext's word boxes then show, per
// sheet side, where each label and each header is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

constexpr int kPages = 10;

// Page k shows "PAGEkk" in its upper left part, on Letter paper held
// upright or across.
std::string LabelledPages(bool across = false) {
  const std::string box = across ? "0 0 792 612" : "0 0 612 792";
  std::string ps = "%!PS-Adobe-3.0\n%%BoundingBox: " + box +
                   "\n%%Pages: " + std::to_string(kPages) +
                   "\n%%EndComments\n%%BeginProlog\n%%EndProlog\n";
  if (across) ps += "%%BeginSetup\n<< /PageSize [792 612] >> setpagedevice\n%%EndSetup\n";
  for (int k = 1; k <= kPages; ++k) {
    char label[16];
    std::snprintf(label, sizeof label, "PAGE%02d", k);
    // The last page is the contents, which a booklet may move forward.
    ps += "%%Page: " + (k == kPages ? std::string("Contents") : std::to_string(k)) + " " +
          std::to_string(k) + "\n";
    ps += "/Helvetica-Bold findfont 72 scalefont setfont 40 " +
          std::string(across ? "420" : "560") + " moveto (" + std::string(label) +
          ") show showpage\n";
  }
  return ps + "%%Trailer\n%%EOF\n";
}

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // from the top left corner, y down
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
  bool across() const { return x1 - x0 > y1 - y0; }
  double longSide() const { return std::max(x1 - x0, y1 - y0); }
};

struct Word {
  std::string text;
  Box box;
};

using Side = std::vector<Word>;

// The words of every page of a PDF, as pdftotext -bbox gives them.
std::vector<Side> SidesOf(const std::string& pdf, const std::string& dir) {
  const HostRunResult r = RunProgram({"pdftotext", "-bbox", pdf, "-"}, dir);
  std::vector<Side> sides;
  static const std::regex word(
      R"re(xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)<)re");
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("<page ") != std::string::npos) sides.emplace_back();
    std::smatch m;
    if (sides.empty() || !std::regex_search(line, m, word)) continue;
    sides.back().push_back(
        {m[5], {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])}});
  }
  return sides;
}

bool IsMark(const std::string& text, const char* prefix, int* number = nullptr) {
  const std::string p = prefix;
  if (text.size() <= p.size() || text.compare(0, p.size(), p) != 0) return false;
  if (!std::all_of(text.begin() + static_cast<long>(p.size()), text.end(),
                   [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (number != nullptr) *number = std::stoi(text.substr(p.size()));
  return true;
}

// The page whose cell holds the point: the nearest header above it (in the
// header's own direction, from its left end to its right end) whose width
// spans it. 0 when no header does.
int CellOwner(const Side& side, double x, double y) {
  std::map<int, Box> left, right;
  for (const Word& w : side) {
    int n = 0;
    if (IsMark(w.text, "HL", &n)) left[n] = w.box;
    if (IsMark(w.text, "HR", &n)) right[n] = w.box;
  }
  int owner = 0;
  double nearest = 0;
  for (const auto& [n, l] : left) {
    auto r = right.find(n);
    if (r == right.end()) continue;
    const double dx = r->second.cx() - l.cx(), dy = r->second.cy() - l.cy();
    const double length = std::hypot(dx, dy);
    if (length <= 0) continue;
    const double ux = dx / length, uy = dy / length;
    // Down the cell, with y growing downwards: the header's direction
    // turned a quarter clockwise as seen.
    const double downX = -uy, downY = ux;
    const double mx = (l.cx() + r->second.cx()) / 2, my = (l.cy() + r->second.cy()) / 2;
    const double along = (x - mx) * ux + (y - my) * uy;
    const double below = (x - mx) * downX + (y - my) * downY;
    if (std::abs(along) > length / 2 || below <= 0) continue;
    if (owner == 0 || below < nearest) owner = n, nearest = below;
  }
  return owner;
}

struct Placed {
  int side = 0;
  Box box;
};

// The labels ("PAGE07") and the header ends ("HL7", "HR7") of a document,
// where they are; a mark found twice is a problem.
std::map<std::string, Placed> MarksOf(const std::vector<Side>& sides,
                                      std::vector<std::string>& problems,
                                      const std::string& route) {
  std::map<std::string, Placed> marks;
  for (std::size_t s = 0; s < sides.size(); ++s)
    for (const Word& w : sides[s]) {
      if (!IsMark(w.text, "PAGE") && !IsMark(w.text, "HL") && !IsMark(w.text, "HR")) continue;
      if (!marks.emplace(w.text, Placed{static_cast<int>(s), w.box}).second)
        problems.push_back(route + ": " + w.text + " twice");
    }
  return marks;
}

struct Layout {
  std::vector<std::string> args;
  // Plain n-up: the cells of a side, and the cells filled before the first
  // page; 0 for a layout that orders its pages itself.
  int cells = 0;
  int before = 0;
  // The pages printed, when not all.
  std::vector<int> pages = {};
  // For each page, the number its cell's header shows, when not its own
  // (a contents page moved: the headers count places).
  std::vector<int> headers = {};
  // Only for PostScript input: the contents page is found by its label,
  // which a PDF's pages do not have.
  bool labelled = false;
};

const Layout kLayouts[] = {
    {{"/N:1"}, 1},
    {{"/N:2"}, 2},
    {{"/N:4"}, 4},
    {{"/N:8"}, 8},
    {{"/N:16"}, 16},
    {{"/N:3:2"}, 6},
    {{"/N:4", "/ACross"}, 4},
    {{"/N:8", "/ACross"}, 8},
    {{"/N:2", "/Pages:1:1"}, 2, 0, {1}},
    {{"/N:4", "/Pages:3:6"}, 4, 0, {3, 4, 5, 6}},
    {{"/N:4", "/PFill:2"}, 4, 2},
    {{"/N:2", "/ORient:PORTRAIT"}, 2},
    {{"/N:4", "/ORient:LANDSCAPE"}, 4},
    {{"/N:4", "/PAPer:A4"}, 4},
    {{"/N:2", "/PAPer:LEGAL"}, 2},
    {{"/Booklet"}},
    {{"/Booklet:DROPSHADOW"}},
    {{"/Booklet", "/Feed:2PASS"}},
    {{"/Booklet", "/Feed:BACKS"}, 0, 0, {2, 4, 6, 7, 9}},
    // The contents page and an empty one to keep the block even go to
    // places 3 and 4.
    {{"/Booklet", "/TOCFrom:CONTENTS", "/TOCTo:3"},
     0,
     0,
     {},
     {1, 2, 5, 6, 7, 8, 9, 10, 11, 3},
     true},
    {{"/Booklet", "/Feed:2PASS", "/TOCFrom:contents", "/TOCTo:1"},
     0,
     0,
     {},
     {3, 4, 5, 6, 7, 8, 9, 10, 11, 1},
     true},
    {{"/N:2", "/Feed:2PASS"}},
    {{"/N:2", "/Feed:2PFLAT"}},
    {{"/N:4", "/Feed:RBACKS"}, 0, 0, {5, 6, 7, 8}},
    {{"/N:2", "/Feed:FRONTS"}, 0, 0, {1, 2, 5, 6, 9, 10}},
};

std::string Describe(const Layout& l, const std::string& input) {
  std::string s;
  for (const std::string& a : l.args) s += a + " ";
  return s + input;
}

// Runs one layout on one input to PDF and to PostScript, and lists what is
// wrong.
std::vector<std::string> CheckLayout(const Layout& layout, const std::string& input) {
  std::vector<std::string> problems;
  TempDir dir;
  std::vector<std::string> args{"/PAPer:LETTER", "/VHeader:HL@VPage@@_@HR@VPage@"};
  args.insert(args.end(), layout.args.begin(), layout.args.end());
  auto run = [&](const std::string& output) {
    std::vector<std::string> a = args;
    a.push_back("/O:" + output);
    a.push_back(input);
    const HostRunResult r = RunVelmBinary(a, dir.path(), "", kPlainEnvironment);
    if (r.exitCode != 0) problems.push_back("velm to " + output + " failed: " + r.out + r.err);
    return r.exitCode == 0;
  };
  if (!run("out.pdf") || !run("out.ps")) return problems;

  // Both documents as Ghostscript takes them; the sides of the PostScript
  // drawn on paper as upright as the PDF's once its turn for viewing is
  // taken off.
  const GhostscriptResult shown = RenderWithGhostscript(dir.File("out.pdf"));
  if (!shown.ok) problems.push_back("Ghostscript rejects the PDF: " + shown.messages);
  const HostRunResult ps =
      RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                  "-dAutoRotatePages=/None", "-sOutputFile=ps.pdf", "out.ps"},
                 dir.path());
  if (ps.exitCode != 0 || (ps.out + ps.err).find("Error") != std::string::npos)
    problems.push_back("Ghostscript rejects the PostScript: " + ps.out + ps.err);
  const HostRunResult upright =
      RunProgram({"qpdf", "out.pdf", "--rotate=0", "upright.pdf"}, dir.path());
  if (upright.exitCode != 0 && upright.exitCode != 3)
    problems.push_back("qpdf: " + upright.out + upright.err);
  if (!problems.empty()) return problems;

  const std::vector<Side> pdfSides = SidesOf("upright.pdf", dir.path());
  const std::vector<Side> psSides = SidesOf("ps.pdf", dir.path());
  if (pdfSides.size() != psSides.size() || pdfSides.empty())
    problems.push_back("sides: PDF " + std::to_string(pdfSides.size()) + ", PostScript " +
                       std::to_string(psSides.size()));
  const auto pdf = MarksOf(pdfSides, problems, "PDF");
  const auto post = MarksOf(psSides, problems, "PostScript");

  // The same marks, each on the same side in the same place, the labels in
  // the same turn (a header's short words, scaled unevenly, have no
  // telling shape).
  std::vector<std::string> keys;
  for (const auto& [k, v] : pdf) keys.push_back(k);
  for (const auto& [k, v] : post)
    if (!pdf.count(k)) keys.push_back(k);
  for (const std::string& key : keys) {
    const auto a = pdf.find(key), b = post.find(key);
    if (a == pdf.end() || b == post.end()) {
      problems.push_back(key + " only on the " + (a == pdf.end() ? "PostScript" : "PDF") +
                         " route");
      continue;
    }
    const Box& p = a->second.box;
    const Box& q = b->second.box;
    const double tolerance = std::max(2.0, q.longSide() / 4);
    if (a->second.side != b->second.side ||
        std::hypot(p.cx() - q.cx(), p.cy() - q.cy()) > tolerance ||
        (IsMark(key, "PAGE") && p.across() != q.across())) {
      std::ostringstream s;
      s << key << ": PDF side " << a->second.side + 1 << " at " << p.cx() << "," << p.cy()
        << (p.across() ? " across" : " up") << "; PostScript side " << b->second.side + 1 << " at "
        << q.cx() << "," << q.cy() << (q.across() ? " across" : " up");
      problems.push_back(s.str());
    }
  }

  // Every page printed once, in the cell of its own header; in plain n-up
  // on the side its number gives.
  std::vector<int> printed = layout.pages;
  if (printed.empty())
    for (int k = 1; k <= kPages; ++k) printed.push_back(k);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    const int k = printed[i];
    char label[16];
    std::snprintf(label, sizeof label, "PAGE%02d", k);
    for (const auto* marks : {&pdf, &post}) {
      const std::string route = marks == &pdf ? "PDF" : "PostScript";
      const auto m = marks->find(label);
      if (m == marks->end()) {
        problems.push_back(route + ": " + label + " missing");
        continue;
      }
      const std::vector<Side>& sides = marks == &pdf ? pdfSides : psSides;
      const Placed& at = m->second;
      const int owner =
          CellOwner(sides[static_cast<std::size_t>(at.side)], at.box.cx(), at.box.cy());
      const int header =
          layout.headers.empty() ? k : layout.headers[static_cast<std::size_t>(k - 1)];
      if (owner != header)
        problems.push_back(route + ": " + label + " in the cell of page " + std::to_string(owner));
      if (layout.cells > 0 && at.side != (layout.before + static_cast<int>(i)) / layout.cells)
        problems.push_back(route + ": " + label + " on side " + std::to_string(at.side + 1));
    }
  }
  for (const auto* marks : {&pdf, &post})
    for (const auto& [key, at] : *marks) {
      int k = 0;
      if (IsMark(key, "PAGE", &k) && std::find(printed.begin(), printed.end(), k) == printed.end())
        problems.push_back(key + " printed, outside the pages asked");
    }
  return problems;
}

class PdfPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty()) GTEST_SKIP() << "needs velm";
    for (const char* p : {"gs", "ps2pdf", "qpdf", "pdftotext"})
      if (!HaveProgram(p)) GTEST_SKIP() << "needs " << p;
  }
  TempDir inputs_;
};

// Every layout, for PostScript input and for PDF input (made by
// Ghostscript, and of pages of both sizes turned by /Rotate): the PDF route
// puts each page where the PostScript route puts it, into the cell of its
// own header.
TEST_F(PdfPlacement, EveryPageInTheCellOfItsHeaderOnBothRoutes) {
  inputs_.Write("labels.ps", LabelledPages());
  inputs_.Write("across.ps", LabelledPages(true));
  ASSERT_TRUE(Generate(inputs_, {"ps2pdf", inputs_.File("labels.ps"), inputs_.File("labels.pdf")}));
  ASSERT_TRUE(Generate(inputs_, {"ps2pdf", inputs_.File("across.ps"), inputs_.File("across.pdf")}));
  // Pages of both sizes, some turned by /Rotate.
  ASSERT_TRUE(
      Generate(inputs_, {"qpdf", "--empty", "--pages", inputs_.File("labels.pdf"), "1-5",
                         inputs_.File("across.pdf"), "6-10", "--", inputs_.File("mixed.pdf")}));
  ASSERT_TRUE(Generate(inputs_, {"qpdf", inputs_.File("mixed.pdf"), "--rotate=+90:2-4",
                                 "--rotate=180:5", "--rotate=270:7", inputs_.File("turned.pdf")}));

  struct Case {
    const Layout* layout;
    std::string input;
    std::vector<std::string> problems;
  };
  std::vector<Case> cases;
  for (const Layout& l : kLayouts)
    for (const char* input : {"labels.ps", "labels.pdf", "turned.pdf"})
      if (!l.labelled || std::string(input) == "labels.ps") cases.push_back({&l, input, {}});

  // The runs are independent: a few at a time.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < cases.size(); i = next++)
      cases[i].problems = CheckLayout(*cases[i].layout, inputs_.File(cases[i].input));
  };
  std::vector<std::thread> workers;
  const unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 6u);
  for (unsigned t = 0; t < n; ++t) workers.emplace_back(work);
  for (std::thread& t : workers) t.join();

  for (const Case& c : cases) {
    std::string all;
    for (const std::string& p : c.problems) all += "\n  " + p;
    EXPECT_TRUE(c.problems.empty()) << Describe(*c.layout, c.input) << all;
  }
}

}  // namespace
}  // namespace velm::test
