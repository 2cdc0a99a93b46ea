// A PDF input is converted into the temporary folder, held to its reserve
// as a copied input is; a conversion cut short fails the run naming the
// converter and the folder, and nothing of it is printed. The built binary
// with pdftops and Ghostscript on a small file system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

const std::string kOld = "%!PS-Adobe-3.0\n% the document of an earlier run, to be kept\n";

TEST(PdfConversionRoom, ShortConversionFailsTheRunAndKeepsTheOldOutput) {
  if (VelmBinary().empty() || !HaveProgram("gs") || !HaveProgram("pdftops"))
    GTEST_SKIP() << "needs velm, gs and pdftops";
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 2400; ++i) text += "line of the listing number " + std::to_string(i) + "\n";
  dir.Write("listing.txt", text);
  ASSERT_EQ(RunVelmBinary({"/O:listing.ps", "listing.txt"}, dir.path()).exitCode, 0);
  ASSERT_TRUE(Generate(dir, {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                             "-sOutputFile=listing.pdf", "listing.ps"}));
  // Its conversion takes close to 1 MB.
  struct Case {
    const char* size;   // of the temporary folder's file system
    int fillKilobytes;  // taken by others before the run
    bool converted;
  };
  const Case cases[] = {
      {"512k", 0, false},   // the conversion would pass the reserve half-way
      {"2m", 1700, false},  // others left no room at all
      {"4m", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.size) + ", " + std::to_string(c.fillKilobytes) + "k used");
    SmallFileSystem tmp(dir.File("tmp"), c.size);
    if (!tmp.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
    if (c.fillKilobytes > 0) dir.Write("tmp/others", std::string(c.fillKilobytes * 1024, 'x'));
    dir.Write("out.ps", kOld);
    auto r = RunVelmBinary({"/N:1", "/O:out.ps", "listing.pdf"}, dir.path(), "",
                           {"TMPDIR=" + dir.File("tmp")});
    if (c.converted) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      GhostscriptResult g = RenderWithGhostscript(dir.File("out.ps"));
      EXPECT_TRUE(g.ok) << g.messages;
      EXPECT_EQ(g.pages, 10);
    } else {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("velm: Could not convert PDF: " + dir.File("listing.pdf") +
                           " (pdftops wrote "),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(" into temporary folder " + dir.File("tmp") + ": it would fill).\a"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(dir.Read("out.ps"), kOld);
    }
    EXPECT_EQ(Listing(dir.File("tmp")), c.fillKilobytes > 0 ? std::vector<std::string>{"others"}
                                                            : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velm::test
