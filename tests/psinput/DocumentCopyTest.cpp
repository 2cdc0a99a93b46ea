// The parts of a PostScript input in the output: enclosed as embedded
// documents, bytes 4 left out except inside counted data, which is copied
// exactly as the scan passed over it.
#include <gtest/gtest.h>

#include <string>

#include "platform/SimulatedDos.h"
#include "psinput/CountedData.h"
#include "support/SimRun.h"

namespace velm {
namespace {

using test::RunOnSim;

// What the output holds of the file's first page: between the page's
// %%BeginDocument line and its %%EndDocument.
std::string FirstPageCopied(const std::string& output) {
  std::size_t page = output.find("%%Page: VELM-1 1");
  std::size_t begin = output.find("%%BeginDocument: ", page);
  begin = output.find("\r\n", begin) + 2;
  std::size_t end = output.find("%%EndDocument\r\n", begin);
  return output.substr(begin, end - begin);
}

TEST(DocumentCopy, CountedDataKeepsItsBytes) {
  const std::string data = std::string("a\x04%%Page: 2 2\n\x04\x04%%Trailer\n\x04z", 27);
  const std::string bigData = std::string(300, '\x04') + "\n%%Page: 5 5\n";
  struct Case {
    const char* name;
    std::string page;      // the first page, from its page comment on
    std::string expected;  // what is copied of it
  } cases[] = {
      {"Bytes", "%%Page: 1 1\n%%BeginBinary: 27\n" + data + "\n%%EndBinary\n\x04showpage\n",
       "%%Page: 1 1\n%%BeginBinary: 27\n" + data + "\n%%EndBinary\nshowpage\n"},
      // Longer than a chunk of output.
      {"BytesOverSeveralChunks",
       "%%Page: 1 1\n%%BeginData: 313 Binary Bytes\n" + bigData + "%%EndData\nshowpage\n",
       "%%Page: 1 1\n%%BeginData: 313 Binary Bytes\n" + bigData + "%%EndData\nshowpage\n"},
      {"Lines",
       "%%Page: 1 1\n%%BeginData: 2 Hex Lines\n\x04"
       "ab\n%%Page: 3 3\x04\n\x04showpage\n",
       "%%Page: 1 1\n%%BeginData: 2 Hex Lines\n\x04"
       "ab\n%%Page: 3 3\x04\nshowpage\n"},
      // The comment found as the scan finds it: after a control byte, in
      // any case; a count that is not a number opens nothing.
      {"ControlByteBeforeTheComment", "%%Page: 1 1\n\x01%%beginbinary: 3\n\x04\x04\x04\nshowpage\n",
       "%%Page: 1 1\n\x01%%beginbinary: 3\n\x04\x04\x04\nshowpage\n"},
      {"NotACount", "%%Page: 1 1\n%%BeginBinary: x\n\x04\x04\nshowpage\n",
       "%%Page: 1 1\n%%BeginBinary: x\n\nshowpage\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDos dos;
    dos.AddFile("C:\\IN.PS",
                "%!PS-Adobe-3.0\n%%EndComments\n" + c.page + "%%Page: 2 2\nshowpage\n%%Trailer\n");
    auto r = RunOnSim(dos, "/N:2 IN.PS");
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(FirstPageCopied(r.output), c.expected);
    // Both pages, on one sheet: nothing in the data was taken for a page.
    EXPECT_NE(r.output.find("%%Pages: 1\r\n"), std::string::npos);
    EXPECT_NE(r.console.find("VPage: 2 of 2"), std::string::npos) << r.console;
  }
}

// A page of many blocks: ordinary lines with bytes 4 in them, and counted
// data with bytes 4 and line ends, crossing the reader's blocks and the
// output's chunks at every offset. The bytes 4 go from the lines only.
TEST(DocumentCopy, CountedDataAcrossBlocksAndChunks) {
  std::string page = "%%Page: 1 1\n", expected = page;
  unsigned seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  while (page.size() < 300000) {
    std::string line = "a" + std::string(next() % 90, 'b') + "\x04(x) " + std::string(next() % 300, 'c');
    page += line + "\n";
    line.erase(line.find('\x04'), 1);
    expected += line + "\n";
    std::string data;
    for (unsigned n = next() % 700; n > 0; --n) data += "\x04\n%ab"[next() % 5];
    const std::string section =
        "%%BeginBinary: " + std::to_string(data.size()) + "\n" + data + "\n%%EndBinary\n";
    page += section;
    expected += section;
  }
  SimulatedDos dos;
  dos.AddFile("C:\\IN.PS", "%!PS-Adobe-3.0\n%%EndComments\n" + page + "%%Trailer\n");
  auto r = RunOnSim(dos, "/N:2 IN.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_TRUE(FirstPageCopied(r.output) == expected);
}

// A file whose lines end with carriage returns alone: its counted data is
// counted in those lines, and the rest is copied as it is.
TEST(DocumentCopy, CarriageReturnLines) {
  SimulatedDos dos;
  dos.AddFile("C:\\MAC.PS",
              "%!PS-Adobe-3.0\r%%Page: 1 1\r%%BeginData: 1 Hex Lines\r\x04%%Page: 7 7\r"
              "\x04showpage\r%%Page: 2 2\rshowpage\r%%Trailer\r");
  auto r = RunOnSim(dos, "/N:2 MAC.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  EXPECT_EQ(FirstPageCopied(r.output),
            "%%Page: 1 1\r%%BeginData: 1 Hex Lines\r\x04%%Page: 7 7\rshowpage\r\r\n");
  EXPECT_NE(r.output.find("%%Pages: 1\r\n"), std::string::npos);
}

// The prologue, each page and the trailer are embedded documents named by
// the input; the empty page velm adds is not.
TEST(DocumentCopy, PartsAreEnclosedAsDocuments) {
  SimulatedDos dos;
  dos.AddFile("C:\\DOCS\\IN.PS",
              "%!PS-Adobe-3.0\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Trailer\nend\n");
  auto r = RunOnSim(dos, "/Booklet C:\\DOCS\\IN.PS");
  ASSERT_EQ(r.exitCode, 0) << r.console;
  auto lines = test::OutputLines(r.output);
  int begins = 0, ends = 0;
  for (const std::string& line : lines) {
    begins += line == "%%BeginDocument: IN.PS";
    ends += line == "%%EndDocument";
  }
  EXPECT_EQ(begins, 3);
  EXPECT_EQ(ends, 3);
  EXPECT_NE(r.output.find("VELM$begindoc\r\n%%BeginDocument: IN.PS\r\n%!PS-Adobe-3.0\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("%%EndDocument\r\nVELM$keepuser\r\n"), std::string::npos);
  EXPECT_NE(
      r.output.find("%%BeginDocument: IN.PS\r\n%%Trailer\nend\n%%EndDocument\r\nVELM$enddoc\r\n"),
      std::string::npos);
  EXPECT_NE(r.output.find("showpage %VELM - empty page"), std::string::npos);
}

TEST(DocumentCopy, CountedDataComments) {
  struct Case {
    const char* line;
    bool opens;
    int64_t count;
    bool lines;
  } cases[] = {
      {"%%BEGINBINARY: 120", true, 120, false},    {"%%BEGINBINARY:120", true, 120, false},
      {"%%BEGINDATA: 7 HEX LINES", true, 7, true}, {"%%BEGINDATA: 7 BINARY BYTES", true, 7, false},
      {"%%BEGINDATA: 7", true, 7, false},          {"%%BEGINDATA:\t9\tASCII\tLINES", true, 9, true},
      {"%%BEGINBINARY: -1", false, 0, false},      {"%%BEGINBINARY: 12X", false, 0, false},
      {"%%BEGINBINARY:", false, 0, false},         {" %%BEGINBINARY: 4", false, 0, false},
      {"%%BEGINDOCUMENT: 4", false, 0, false},
  };
  for (const Case& c : cases) {
    CountedData d;
    EXPECT_EQ(OpensCountedData(c.line, d), c.opens) << c.line;
    if (!c.opens) continue;
    EXPECT_EQ(d.count, c.count) << c.line;
    EXPECT_EQ(d.lines, c.lines) << c.line;
  }
}

// A document velm made: its names move one level down as it is copied,
// the names of a document inside it one level further, and nothing else
// changes: not text in strings, comments, counted data, or a name that
// only ends in VELM. A document velm did not make keeps its names.
TEST(DocumentCopy, VelmNamesShiftedALevel) {
  const std::string binary = "%%BeginBinary: 10\nVELM$x (\\\n%%EndBinary\n";
  const std::string page =
      "%%Page: 1 1\nVELM$initgraphics /VELM$dict VELM1dict {VELM2x} [VELM$y]\n"
      "(VELM$shown \\) (VELM$) VELM$) VELM$name % VELM$comment\n"
      "XVELM$x VELM-1 VELM9x VELMx\n" + binary + "VELM$after showpage\n";
  const std::string shifted =
      "%%Page: 1 1\nVELM1initgraphics /VELM1dict VELM2dict {VELM3x} [VELM1y]\n"
      "(VELM$shown \\) (VELM$) VELM$) VELM1name % VELM$comment\n"
      "XVELM$x VELM-1 VELM9x VELMx\n" + binary + "VELM1after showpage\n";
  for (bool made : {true, false}) {
    SCOPED_TRACE(made);
    SimulatedDos dos;
    dos.AddFile("C:\\IN.PS", std::string("%!PS-Adobe-3.0\n%%EndComments\n") +
                                 (made ? "% VELM: virtual pages composed n-up on each sheet\n" : "") +
                                 page + "%%Page: 2 2\nshowpage\n%%Trailer\n");
    auto r = RunOnSim(dos, "/N:2 IN.PS");
    ASSERT_EQ(r.exitCode, 0) << r.console;
    EXPECT_EQ(FirstPageCopied(r.output), made ? shifted : page);
  }
}

}  // namespace
}  // namespace velm
