// How a stream is judged from its blocks before it is kept: the first
// block's measure of binary data, the start of a document that may hold
// binary data, and the copy that stops where a text turns binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/HostInputSpool.h"

namespace velm::host {
namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(HostInputSpool, DocumentStartsAreTheirFirstBytesAfterADriversPreamble) {
  struct Case {
    const char* what;
    std::string bytes;
    bool document;
  };
  // The false rows mark the limits of the preamble: a PJL line whose newline has not come is not
  // known to be over, and ordinary text before the mark, on its own line or the one before, is no
  // preamble.
  const Case cases[] = {
      {"PostScript", "%!PS-Adobe-3.0\n", true},
      {"PostScript without a version", "%!\n", true},
      {"PDF", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", true},
      {"after bytes 4", std::string("\x04\x04%!PS\n"), true},
      {"after the job language",
       "\x1b%-12345X@PJL JOB\r\n@PJL ENTER LANGUAGE = POSTSCRIPT\n%!PS-Adobe-3.0\n", true},
      {"a PJL line without its end", "\x1b%-12345X@PJL JOB", false},
      {"the mark later in the block", "xx%!PS\n", false},
      {"the mark after a line", "text\n%PDF-1.4\n", false},
      {"an empty block", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BeginsDocument(Bytes(c.bytes), c.bytes.size()), c.document) << c.what;
}

TEST(HostInputSpool, BinaryBlocksAreThoseOfBinaryFiles) {
  std::string text;
  // 49 bytes a line, 9800 in all: tabs, escape sequences, form feeds and line ends among printable
  // text must not add up to binary.
  for (int i = 0; i < 200; ++i) text += "a line\twith tabs, \x1b[1mbold\x1b[0m and a form feed\f\r\n";
  EXPECT_FALSE(BinaryBlock(Bytes(text), text.size()));
  std::string withNul = text;
  // One NUL within the measured part is enough.
  withNul[100] = '\0';
  EXPECT_TRUE(BinaryBlock(Bytes(withNul), withNul.size()));
  // Beyond the first 4 KiB a block is not looked at.
  std::string late = text + std::string(10, '\0');
  // If the text were shorter, the NULs appended to it would fall inside the measured part and the
  // next check would mean nothing.
  ASSERT_GT(text.size(), 4096u);
  EXPECT_FALSE(BinaryBlock(Bytes(late), late.size()));
  std::string controls(100, 'x');
  // Control bytes at 0, 9, ... 90 make 11 in 100 with no NUL among them, so their share alone
  // decides.
  for (int i = 0; i < 11; ++i) controls[i * 9] = '\x01';
  EXPECT_TRUE(BinaryBlock(Bytes(controls), controls.size()));
}

TEST(HostInputSpool, AStreamOfTextThatTurnsBinaryStopsTheCopy) {
  struct Case {
    const char* what;
    std::string bytes;
    StreamCheck check;
    std::string refusal;  // empty: kept whole
  };
  std::string text;
  // 108890 bytes in all, so the NULs appended below lie far behind the first block and only a
  // check of the later blocks can find them.
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the text\n";
  const std::string zeros(200000, '\0');
  const Case cases[] = {
      {"a text", text, StreamCheck::kStream, ""},
      {"a text, then NULs", text + zeros, StreamCheck::kStream,
       "a text that turns binary by byte "},
      {"NULs", zeros, StreamCheck::kStream, "binary data, not a text or document"},
      {"NULs from a device", zeros, StreamCheck::kDevice,
       "a device that gives binary data, not a document"},
      {"a PostScript document with binary data", "%!PS-Adobe-3.0\n" + zeros, StreamCheck::kStream,
       ""},
      {"PostScript's first bytes from a device of binary data", "%!" + zeros,
       StreamCheck::kDevice, "a device that gives binary data, not a document"},
      {"a text with a stray NUL", text + std::string(1, '\0') + text, StreamCheck::kStream, ""},
      {"anything, unjudged", zeros, StreamCheck::kNone, ""},
  };
  const char* was = std::getenv("TMPDIR");
  // A copy, since setenv may invalidate what getenv returned; `was` then only tells unset from
  // set.
  const std::string saved = was != nullptr ? was : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char folder[] = "/tmp/velm-spool-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    setenv("TMPDIR", folder, 1);
    // The bytes come from a file of their own, read as a stream is.
    const std::string path = std::string(folder) + "/bytes";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(c.bytes.data(), 1, c.bytes.size(), f), c.bytes.size());
    // Closing flushes the buffered tail, which the second open would otherwise miss.
    std::fclose(f);
    FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // The input descriptor stays the test's to close; a descriptor handed back in the outcome is
    // the test's too.
    SpoolOutcome out = SpoolStream(fileno(in), {}, {}, c.check);
    std::fclose(in);
    if (c.refusal.empty()) {
      ASSERT_GE(out.fd, 0) << out.failure.reason;
      // The end offset is the copy's length: nothing was cut off or added.
      EXPECT_EQ(lseek(out.fd, 0, SEEK_END), static_cast<off_t>(c.bytes.size()));
      close(out.fd);
    } else {
      EXPECT_LT(out.fd, 0);
      // Compared as a prefix, because the refusal of a turning text goes on after "by byte ".
      EXPECT_EQ(out.failure.reason.rfind(c.refusal, 0), 0u) << out.failure.reason;
    }
    unlink(path.c_str());
    rmdir(folder);
  }
  if (was != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
}  // namespace velm::host
