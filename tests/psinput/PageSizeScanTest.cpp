// The size and turn each page of a PostScript document is placed with, as
// the scan reads them from the document's comments and its prologue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SimulatedDos.h"
#include "psinput/PageScanner.h"
#include "runtime/RunContext.h"
#include "runtime/RunEnd.h"
#include "support/JobContext.h"

namespace velm {
using test::JobContext;
namespace {

struct Scanned {
  std::vector<PageBox> boxes;  // page by page
  bool encapsulated = false;
  std::string error;
};

Scanned ScanBoxes(const std::string& text, InputKind mode = InputKind::Automatic) {
  SimulatedDos dos;
  JobContext rc{dos};
  dos.AddFile("C:\\IN.PS", text);
  rc.derived.gridColumns = rc.derived.gridRows = 1;
  rc.derived.cellsPerSheet = 1;
  rc.input.Open(rc, "C:\\IN.PS");
  rc.job.inputKind = mode;
  rc.job.psInput = true;
  Scanned s;
  try {
    ScanPostScriptPages(rc);
  } catch (const RunEnded&) {
    s.error = "ended";
    return s;
  }
  for (int k = 1; k <= rc.pages.count; ++k) s.boxes.push_back(rc.pages.BoxOf(k));
  s.encapsulated = rc.pages.encapsulated;
  return s;
}

constexpr PageBox kNone{0, 0, 0, 0, 0};
constexpr PageBox A4(int rotate = 0) { return {0, 0, 595, 842, rotate}; }
constexpr PageBox kLetter{0, 0, 612, 792, 0};
constexpr PageBox kLetterWide{0, 0, 792, 612, 0};

std::string Page(int n, const std::string& comments = "") {
  const std::string s = std::to_string(n);
  return "%%Page: " + s + " " + s + "\n" + comments + "(" + s + ") pop showpage\n";
}

struct Case {
  const char* name;
  std::string document;
  std::vector<PageBox> boxes;
};

class PageSizeScan : public ::testing::TestWithParam<Case> {};

TEST_P(PageSizeScan, EachPageGetsItsBox) {
  const Case& c = GetParam();
  const Scanned s = ScanBoxes(c.document);
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.boxes.size(), c.boxes.size());
  for (std::size_t k = 0; k < c.boxes.size(); ++k) EXPECT_EQ(s.boxes[k], c.boxes[k]) << "page " << k + 1;
}

const std::string kHead = "%!PS-Adobe-3.0\n";

INSTANTIATE_TEST_SUITE_P(
    Documents, PageSizeScan,
    ::testing::Values(
        Case{"NothingSaid", kHead + "%%EndComments\n" + Page(1), {kNone}},
        // The media beat the bounding box (enscript writes both).
        Case{"MediaOverBoundingBox",
             kHead + "%%BoundingBox: 18 36 577 806\n%%DocumentMedia: A4 595 842 0 () ()\n"
                     "%%EndComments\n" + Page(1),
             {A4()}},
        Case{"BoundingBoxAlone", kHead + "%%BoundingBox: 18 36 577 806\n%%EndComments\n" + Page(1),
             {PageBox{18, 36, 577, 806, 0}}},
        Case{"Landscape",
             kHead + "%%DocumentMedia: Default 595 842 0 () ()\n%%Orientation: Landscape\n"
                     "%%EndComments\n" + Page(1),
             {A4(90)}},
        // pdftops: a list of media, each page naming its own, with its own
        // box after it.
        Case{"PagesNameTheirMedia",
             kHead + "%%DocumentMedia: A4 595 842 0 () ()\n%%+ Letter 612 792 0 () ()\n"
                     "%%+ 279x215mm 792 612 0 () ()\n%%EndComments\n" +
                 Page(1, "%%PageMedia: A4\n") + Page(2, "%%PageMedia: Letter\n") +
                 Page(3, "%%PageMedia: 279x215mm\n%%PageBoundingBox: 0 0 100 100\n") +
                 Page(4, "%%PageBoundingBox: 0 0 792 612\n%%PageOrientation: Portrait\n") + Page(5),
             {A4(), kLetter, kLetterWide, kLetterWide, A4()}},
        Case{"UnlistedMediumByItsName",
             kHead + "%%EndComments\n" + Page(1, "%%PageMedia: Letter\n") +
                 Page(2, "%%PageMedia: Unknown\n"),
             {kLetter, kNone}},
        Case{"PageOrientationTurnsOnePage",
             kHead + "%%DocumentMedia: A4 595 842 0 () ()\n%%EndComments\n" +
                 Page(1, "%%PageOrientation: Landscape\n") + Page(2),
             {A4(90), A4()}},
        Case{"Defaults",
             kHead + "%%DocumentMedia: A4 595 842 0 () ()\n%%+ Letter 612 792 0 () ()\n"
                     "%%EndComments\n%%BeginDefaults\n%%PageMedia: Letter\n%%EndDefaults\n" +
                 Page(1) + Page(2, "%%PageMedia: A4\n"),
             {kLetter, A4()}},
        Case{"Atend",
             kHead + "%%BoundingBox: (atend)\n%%Orientation: (atend)\n%%EndComments\n" + Page(1) +
                 "%%Trailer\n%%BoundingBox: 0 0 400 300\n%%Orientation: Landscape\n",
             {PageBox{0, 0, 400, 300, 90}}},
        // A trailer's comments count only where the header deferred them.
        Case{"TrailerWithoutAtend",
             kHead + "%%BoundingBox: 0 0 612 792\n%%EndComments\n" + Page(1) +
                 "%%Trailer\n%%BoundingBox: 0 0 400 300\n",
             {kLetter}},
        // Comments after the header (an EPS included in the prologue) are
        // not the document's.
        Case{"AfterTheHeader",
             kHead + "%%EndComments\n%%BoundingBox: 0 0 50 50\n" + Page(1), {kNone}},
        Case{"HeaderEndsAtItsFirstProgramLine",
             kHead + "/x 1 def\n%%BoundingBox: 0 0 50 50\n" + Page(1), {kNone}},
        Case{"SetPageDeviceInTheSetup",
             kHead + "%%EndComments\n%%BeginSetup\n<< /PageSize [595 842] >> setpagedevice\n"
                     "%%EndSetup\n" + Page(1),
             {A4()}},
        Case{"PaperOperator",
             kHead + "%%EndComments\n%%BeginSetup\nstatusdict begin letter end\n%%EndSetup\n" +
                 Page(1),
             {kLetter}},
        // A word in a string or a procedure is no request; a size by
        // variables cannot be read.
        Case{"NoRequests",
             kHead + "%%EndComments\n(a4 letter) show\n/a4 {} def\n"
                     "dup /PageSize [pagewidth pageheight] put\n" + Page(1),
             {kNone}},
        Case{"CommentsBeatTheRequest",
             kHead + "%%BoundingBox: 0 0 612 792\n%%EndComments\n"
                     "<< /PageSize [595 842] >> setpagedevice\n" + Page(1),
             {kLetter}},
        Case{"BadValuesIgnored",
             kHead + "%%BoundingBox: 0 0 x 792\n%%DocumentMedia: A4 0 842 0 () ()\n"
                     "%%+ Huge inf 1e300 0 () ()\n%%Orientation: Sideways\n%%EndComments\n" +
                 Page(1, "%%PageBoundingBox: 0 0 nan 1\n"),
             {kNone}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// An EPS without page comments is one page of its bounding box; with page
// comments it is paged as they say.
TEST(PageSizeScan, EncapsulatedFigure) {
  const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n%%EndComments\n"
                          "0 0 moveto 10 10 lineto stroke\n";
  Scanned s = ScanBoxes(eps);
  ASSERT_EQ(s.error, "");
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_TRUE(s.encapsulated);
  EXPECT_EQ(s.boxes[0], (PageBox{10, 20, 110, 70, 0}));

  s = ScanBoxes("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 20 110 70\n" + Page(1) + Page(2));
  EXPECT_EQ(s.boxes.size(), 2u);
  EXPECT_FALSE(s.encapsulated);

  // /Mode:PS1 says the file is one page; an EPS header still gives its
  // size and makes it a figure.
  s = ScanBoxes(eps, InputKind::PS1);
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_TRUE(s.encapsulated);
  EXPECT_EQ(s.boxes[0], (PageBox{10, 20, 110, 70, 0}));
  s = ScanBoxes("%!PS-Adobe-3.0\n%%DocumentMedia: A4 595 842 0 () ()\n" + Page(1) + Page(2),
                InputKind::PS1);
  ASSERT_EQ(s.boxes.size(), 1u);
  EXPECT_FALSE(s.encapsulated);
  EXPECT_EQ(s.boxes[0], A4());

  // Without a bounding box, or without EPSF on its first line, a file
  // without pages is still refused.
  EXPECT_EQ(ScanBoxes("%!PS-Adobe-3.0 EPSF-3.0\n%%EndComments\nshowpage\n").error, "ended");
  EXPECT_EQ(ScanBoxes("%!PS-Adobe-3.0\n%%BoundingBox: 0 0 1 1\nshowpage\n").error, "ended");
}

}  // namespace
}  // namespace velm
