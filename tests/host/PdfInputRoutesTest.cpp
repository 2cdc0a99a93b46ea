// How PDF input reaches its converters on the host: the header found where
// PDF readers find it, a document qpdf had to mend printed through pdftops
// from qpdf's copy, pdftops reading a file by its path, every converter
// held to a time limit, and the messages of each failure. The built binary
// with the real pdftops, Ghostscript and qpdf; Ghostscript renders every
// output, poppler reads every PDF.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "support/HostRun.h"

namespace velm::test {
namespace {

// A PDF of the objects (object 1 the catalog), its cross-reference table
// at the right offsets.
std::string MakePdf(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string TextStream(const std::string& words) {
  const std::string content = "BT /F1 36 Tf 72 600 Td (" + words + ") Tj ET";
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

std::string PageObject(int contents) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
         std::to_string(contents) + " 0 R /Resources << /Font << /F1 5 0 R >> >> >>";
}

// Two pages of text; every object a plain one, nothing for a reader to mend.
std::string TwoPagePdf(const std::string& first, const std::string& second) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Count 2 /Kids [3 0 R 4 0 R] >>", PageObject(6), PageObject(7),
                  kFont, TextStream(first), TextStream(second)});
}

// The pages written into the page tree itself, not as objects of their
// own: qpdf mends that, pdftops refuses it.
std::string DirectKidsPdf() {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Count 2 /Kids [" + PageObject(3) + " " + PageObject(4) + "] >>",
                  TextStream("Direct kid one"), TextStream("Direct kid two"), kFont});
}

class PdfInputRoutes : public testing::Test {
 protected:
  void SetUp() override {
    if (VelmBinary().empty() || !HaveProgram("gs") || !HaveProgram("pdftops") ||
        !HaveProgram("pdftotext") || !HaveProgram("qpdf"))
      GTEST_SKIP() << "needs velm, gs, pdftops, pdftotext and qpdf";
  }

  HostRunResult Velm(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = kPlainEnvironment;
    all.insert(all.end(), env.begin(), env.end());
    return RunVelmBinary(args, dir_.path(), "", all);
  }

  // The words Ghostscript finds on the document's pages.
  std::string GhostscriptText(const std::string& file) {
    return RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                       "-sOutputFile=-", dir_.File(file)},
                      dir_.path())
        .out;
  }

  // A program of the same name before the real one on PATH: a shell
  // script of the test's own.
  std::string PathWithProgram(const std::string& name, const std::string& script) {
    mkdir(dir_.File("bin").c_str(), 0755);
    dir_.Write("bin/" + name, script);
    chmod(dir_.File("bin/" + name).c_str(), 0755);
    const char* path = std::getenv("PATH");
    return "PATH=" + dir_.File("bin") + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  }

  TempDir dir_;
};

// Whatever comes before "%PDF-", as PDF readers take it: a UTF-8 byte-order
// mark, a printer job header, bytes of no text, a line of text. Both routes
// print the pages: the PDF engine into a PDF, pdftops into PostScript.
TEST_F(PdfInputRoutes, HeaderAfterOtherBytesOnEitherRoute) {
  struct Case {
    const char* name;
    std::string before;
  };
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF"},
      {"printer job header", "\x1B%-12345X@PJL JOB NAME=\"scan\"\r\n@PJL ENTER LANGUAGE=PDF\r\n"},
      {"job header lines alone", "@PJL JOB\r\n@PJL ENTER LANGUAGE = PDF\r\n"},
      {"bytes of no text", std::string("\0\x01\x02\x03 junk \x7f", 12)},
      {"a line of text", "Sent by the scanner on the third floor\n"},
      {"blank lines", "\r\n\r\n"},
  };
  const std::string pdf = TwoPagePdf("Header found one", "Header found two");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("in.pdf", c.before + pdf);
    for (const char* out : {"out.pdf", "out.ps"}) {
      SCOPED_TRACE(out);
      HostRunResult r = Velm({"/N:1", std::string("/O:") + out, "in.pdf"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_NE(r.err.find("in.pdf (PDF)"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("binary file skipped"), std::string::npos) << r.err;
      const GhostscriptResult g = RenderWithGhostscript(dir_.File(out));
      EXPECT_TRUE(g.ok) << g.messages;
      EXPECT_EQ(g.pages, 2);
      const std::string text = GhostscriptText(out);
      EXPECT_NE(text.find("Header found one"), std::string::npos) << text;
      EXPECT_NE(text.find("Header found two"), std::string::npos) << text;
      EXPECT_EQ(text.find("endobj"), std::string::npos) << "a listing of the source:\n" << text;
    }
    const HostRunResult words = RunProgram({"pdftotext", "out.pdf", "-"}, dir_.path());
    EXPECT_NE(words.out.find("Header found two"), std::string::npos) << words.out << words.err;
  }

  // Standard input too.
  const HostRunResult r =
      RunVelmBinary({"/N:1", "/O:stdin.ps"}, dir_.path(), "\xEF\xBB\xBF" + pdf, kPlainEnvironment);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(GhostscriptText("stdin.ps").find("Header found two"), std::string::npos);
}

// A text that quotes a header near its top, and does not end as a PDF does,
// is printed as the text it is.
TEST_F(PdfInputRoutes, TextQuotingAHeaderStaysText) {
  dir_.Write("notes.txt",
             "Every PDF file begins with a line such as\n%PDF-1.7\nwhich names its version.\n");
  HostRunResult r = Velm({"/O:notes.ps", "notes.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("(PDF)"), std::string::npos) << r.err;
  EXPECT_NE(GhostscriptText("notes.ps").find("which names its version."), std::string::npos);
}

// pdftops reads its document by a path, as a file (poppler holds a
// document on its standard input whole in memory): the very bytes of a
// clean document, and qpdf's mended copy of one whose page tree pdftops
// refuses, which then prints.
TEST_F(PdfInputRoutes, PdftopsReadsAFileByItsPathMendedByQpdfWhereNeeded) {
  const std::string real = RunProgram({"sh", "-c", "command -v pdftops"}, "").out;
  ASSERT_FALSE(real.empty());
  const std::string env = PathWithProgram("pdftops",
                                          "#!/bin/sh\n"
                                          "for a; do last2=$last; last=$a; done\n"
                                          "stat -L -c %F \"$last2\" > \"" +
                                              dir_.File("kind") +
                                              "\"\n"
                                              "cp \"$last2\" \"" +
                                              dir_.File("seen.pdf") +
                                              "\"\n"
                                              "exec " +
                                              real.substr(0, real.find('\n')) + " \"$@\"\n");

  dir_.Write("clean.pdf", TwoPagePdf("Clean page one", "Clean page two"));
  HostRunResult r = Velm({"/N:1", "/O:clean.ps", "clean.pdf"}, {env});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir_.Read("kind").substr(0, 7), "regular") << dir_.Read("kind");
  EXPECT_EQ(dir_.Read("seen.pdf"), dir_.Read("clean.pdf"));
  EXPECT_NE(GhostscriptText("clean.ps").find("Clean page two"), std::string::npos);

  dir_.Write("direct.pdf", DirectKidsPdf());
  r = Velm({"/N:1", "/O:direct.ps", "direct.pdf"}, {env});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(dir_.Read("kind").substr(0, 7), "regular") << dir_.Read("kind");
  const HostRunResult check = RunProgram({"qpdf", "--check", "seen.pdf"}, dir_.path());
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;  // 3: with warnings
  const GhostscriptResult g = RenderWithGhostscript(dir_.File("direct.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
  EXPECT_EQ(g.pages, 2);
  const std::string text = GhostscriptText("direct.ps");
  EXPECT_NE(text.find("Direct kid one"), std::string::npos) << text;
  EXPECT_NE(text.find("Direct kid two"), std::string::npos) << text;

  // The real pdftops as velm starts it, on standard input too.
  r = RunVelmBinary({"/N:2", "/O:direct2.ps"}, dir_.path(), DirectKidsPdf(), kPlainEnvironment);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(GhostscriptText("direct2.ps").find("Direct kid two"), std::string::npos);
}

// A page with a JPEG photograph (its width and height in pixels) and a
// caption under it.
std::string PhotoPdf(const std::string& jpeg, int width, int height) {
  const std::string content =
      "q 400 0 0 300 100 300 cm /Im Do Q BT /F1 24 Tf 72 200 Td (Caption under the photo) Tj ET";
  return MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
       "/XObject << /Im 6 0 R >> /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       kFont,
       "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
           std::to_string(height) +
           " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode /Length " +
           std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"});
}

// A JPEG file's marker segments: where the one of `marker` starts (its 0xFF),
// -1 when it has none before the scan.
long Segment(const std::string& jpeg, unsigned char marker) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
    const auto m = static_cast<unsigned char>(jpeg[at + 1]);
    if (m == marker) return static_cast<long>(at);
    if (m == 0xDA) break;
    at += 2 + (static_cast<unsigned char>(jpeg[at + 2]) << 8) +
          static_cast<unsigned char>(jpeg[at + 3]);
  }
  return -1;
}

// pdftops copies a JPEG into the PostScript as it is; one that cannot be
// decoded makes a PostScript interpreter stop the whole job with /ioerror.
// velm's PostScript passes over such an image and prints the rest of the
// page and the pages after it; a sound image prints as before.
TEST_F(PdfInputRoutes, DamagedJpegDoesNotStopTheJob) {
  ASSERT_TRUE(Generate(dir_, {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeggray",
                              "-g120x90", "-sOutputFile=photo.jpg", "-c",
                              "0 0 moveto 120 90 lineto 0 90 lineto fill showpage"}));
  const std::string jpeg = dir_.Read("photo.jpg");
  const long sof = Segment(jpeg, 0xC0);
  const long huffman = Segment(jpeg, 0xC4);
  ASSERT_GE(sof, 0);
  ASSERT_GE(huffman, 0);
  std::string damaged = jpeg;
  for (long i = huffman + 5; i < huffman + 21; ++i) damaged[static_cast<std::size_t>(i)] = '\xFF';
  dir_.Write("sound.pdf", PhotoPdf(jpeg, 120, 90));
  dir_.Write("damaged.pdf", PhotoPdf(damaged, 120, 90));
  dir_.Write("after.pdf", TwoPagePdf("The page after", "And the last"));

  HostRunResult r = Velm({"/N:1", "/O:out.ps", "damaged.pdf", "after.pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const GhostscriptResult g = RenderWithGhostscript(dir_.File("out.ps"));
  EXPECT_TRUE(g.ok) << g.messages;
  EXPECT_EQ(g.pages, 3);
  const std::string text = GhostscriptText("out.ps");
  for (const char* words : {"Caption under the photo", "The page after", "And the last"})
    EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;

  // The sound photograph's ink, top left of its place on the page.
  r = Velm({"/N:1", "/O:sound.ps", "sound.pdf"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const RasterResult sound = RasterizeWithGhostscript(dir_.File("sound.ps"), 20);
  ASSERT_TRUE(sound.ok) << sound.messages;
  ASSERT_EQ(sound.pages.size(), 1u);
  const RasterResult lost = RasterizeWithGhostscript(dir_.File("out.ps"), 20);
  ASSERT_TRUE(lost.ok) << lost.messages;
  ASSERT_EQ(lost.pages.size(), 3u);
  const int soundInk = sound.pages[0].InkInRect(0, 0, 612, 792, 20);
  const int lostInk = lost.pages[0].InkInRect(0, 0, 612, 792, 20);
  EXPECT_GT(soundInk, lostInk + 100) << soundInk << " against " << lostInk;
}

// The processes working in the folder or naming it on their command line
// (a zombie does neither): what a run there started and left behind.
std::vector<std::string> ProcessesIn(const std::string& folder) {
  std::vector<std::string> found;
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc.get())) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + e->d_name;
    // Empty for a process that ended since it was listed.
    const std::string line = ReadProcessFile(base + "/cmdline");
    char cwd[4096];
    const ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd);
    if (line.find(folder) != std::string::npos ||
        (n > 0 && std::string(cwd, static_cast<std::size_t>(n)) == folder))
      found.push_back(std::string(e->d_name) + " " + line);
  }
  return found;
}

// Entries of velm's own and its converters' in the folder, Ghostscript's
// scratch files included: they live in its private folder, which goes with it.
std::vector<std::string> LeftBehind(const std::string& folder) {
  std::vector<std::string> left;
  for (const std::string& name : Listing(folder)) left.push_back(name);
  return left;
}

// A converter that never ends is ended when its time is up (here its base
// shortened to a second), with the whole of its process group; the run fails
// naming the input and the converter, and leaves nothing behind.
TEST_F(PdfInputRoutes, ConverterPastItsTimeLimitIsEnded) {
  mkdir(dir_.File("tmp").c_str(), 0700);
  const std::vector<std::string> shortLimit{"VELM_CONVERTER_TIME_LIMIT=1",
                                            "TMPDIR=" + dir_.File("tmp")};
  dir_.Write("loop.ps",
             "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
             "72 700 moveto (Forever) show\n{ } loop\n");
  dir_.Write("old.pdf", "%PDF-1.4 the document of an earlier run\n");
  HostRunResult r = Velm({"/O:old.pdf", "loop.ps"}, shortLimit);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not convert PostScript: " + dir_.File("loop.ps") +
                       " (gs took longer than its time limit of 1 second and was stopped)."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir_.Read("old.pdf"), "%PDF-1.4 the document of an earlier run\n");
  EXPECT_EQ(ProcessesIn(dir_.path()), std::vector<std::string>{});
  EXPECT_EQ(LeftBehind(dir_.File("tmp")), std::vector<std::string>{});

  // A prologue that loops, which Ghostscript's PDF writer runs with the
  // document: the run's document is its input.
  dir_.Write("notes.txt", "A line of notes\n");
  r = Velm({"/PR:loop.ps", "/O:old.pdf", "notes.txt"}, shortLimit);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not write output old.pdf: gs took longer than its time limit "
                       "of 1 second and was stopped."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir_.Read("old.pdf"), "%PDF-1.4 the document of an earlier run\n");
  EXPECT_EQ(ProcessesIn(dir_.path()), std::vector<std::string>{});

  // pdftops, and what it started: a script whose child loops.
  const std::string env =
      PathWithProgram("pdftops", "#!/bin/sh\nsh -c 'while :; do :; done' \"$0-loop\" &\nwait\n");
  dir_.Write("in.pdf", TwoPagePdf("One", "Two"));
  mkdir(dir_.File("tmp2").c_str(), 0700);
  r = Velm({"/O:in.ps", "in.pdf"}, {shortLimit[0], "TMPDIR=" + dir_.File("tmp2"), env});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not convert PDF: " + dir_.File("in.pdf") +
                       " (pdftops took longer than its time limit of 1 second and was stopped)."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ProcessesIn(dir_.path()), std::vector<std::string>{});
  EXPECT_EQ(Listing(dir_.File("tmp2")), std::vector<std::string>{});
  EXPECT_FALSE(access(dir_.File("in.ps").c_str(), F_OK) == 0);
}

// Ghostscript making a PDF of PostScript input into a temporary folder
// without the room for it: the folder is the reason given, by its role,
// not Ghostscript's "ioerror on closing pdfwrite device".
TEST_F(PdfInputRoutes, GhostscriptOnAFullTemporaryFolderSaysSo) {
  std::string ps = "%!PS\n/Courier findfont 8 scalefont setfont\n";
  unsigned seed = 7;
  for (int page = 0; page < 12; ++page) {
    for (int line = 0; line < 90; ++line) {
      ps += "20 " + std::to_string(10 + line * 8) + " moveto (";
      for (int i = 0; i < 100; ++i) {
        seed = seed * 1103515245u + 12345u;
        ps += static_cast<char>('a' + (seed >> 16) % 26);
      }
      ps += ") show\n";
    }
    ps += "showpage\n";
  }
  // Some 80 KB of PDF, and Ghostscript's scratch files beside it: the folder
  // fills before the PDF reaches the folder's reserve.
  dir_.Write("dense.ps", ps);
  SmallFileSystem tmp(dir_.File("tmp"), "48k");
  if (!tmp.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  dir_.Write("out.pdf", "%PDF-1.4 the document of an earlier run\n");
  const HostRunResult r = Velm({"/O:out.pdf", "dense.ps"}, {"TMPDIR=" + dir_.File("tmp")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("velm: Could not convert PostScript: " + dir_.File("dense.ps") +
                       " (gs wrote no complete document into temporary folder " + dir_.File("tmp") +
                       ": it is full)."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("ioerror"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.Read("out.pdf"), "%PDF-1.4 the document of an earlier run\n");
  EXPECT_EQ(LeftBehind(dir_.File("tmp")), std::vector<std::string>{});
}

// A document neither qpdf nor pdftops can read ends with pdftops' reason,
// the file named; qpdf's words and a temporary folder that is not the
// cause are never said.
TEST_F(PdfInputRoutes, ConverterFailuresNameTheFileAndTheirOwnReason) {
  struct Case {
    const char* name;
    std::string content;
    bool standardInput;
  };
  const Case cases[] = {
      {"no objects", "%PDF-1.4\nnothing else\n", false},
      {"a cut-off file", TwoPagePdf("Cut", "Off").substr(0, 200), false},
      {"no objects on standard input", "%PDF-1.4\nnothing else\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("bad.pdf", c.content);
    const HostRunResult r =
        c.standardInput ? RunVelmBinary({"/O:bad.ps"}, dir_.path(), c.content, kPlainEnvironment)
                        : Velm({"/O:bad.ps", "bad.pdf"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string prefix =
        "velm: Could not convert PDF: " +
        (c.standardInput ? std::string("standard input") : dir_.File("bad.pdf")) + " (pdftops: ";
    EXPECT_NE(r.err.find(prefix), std::string::npos) << r.err;
    for (const char* leak : {"application did not handle error", "qpdf", "temporary folder"})
      EXPECT_EQ(r.err.find(leak), std::string::npos) << leak << " in " << r.err;
    EXPECT_FALSE(access(dir_.File("bad.ps").c_str(), F_OK) == 0);
  }
}

}  // namespace
}  // namespace velm::test
