// The PDF file's objects: written whole or packed into compressed object
// streams, the streams, and the cross-reference stream that ends the file.
#include "device/PdfWriter.h"

#include <libdeflate.h>

#include <string>

#include "device/PdfSyntax.h"
#include "runtime/RunContext.h"

namespace velm {

// Offsets are read from written_, so it must grow by exactly the bytes sent: output written around
// this method would shift every later offset. The two checksums run on over the same bytes.
void PdfWriter::Raw(RunContext& rc, std::string_view s) {
  rc.output.Write(rc, s);
  written_ += s.size();
  crc_ = libdeflate_crc32(crc_, s.data(), s.size());
  adler_ = libdeflate_adler32(adler_, s.data(), s.size());
}

void PdfWriter::WriteObject(RunContext& rc, int number, std::string_view body) {
  if (packNumber_ == 0) packNumber_ = NewObject();
  // With bit 63 set, the stream's number sits above a 20-bit place: place 3 in stream 12 is 12 *
  // 1048576 + 3 = 12582915 below the flag. WriteCrossReferences takes it apart again.
  offsets_[static_cast<std::size_t>(number - 1)] =
      kPacked | static_cast<uint64_t>(packNumber_) << 20 | static_cast<uint64_t>(packCount_);
  packIndex_ += std::to_string(number);
  packIndex_ += ' ';
  // Read before the body is appended, this is where the body starts: after a first body of 10
  // characters and its newline, the next one is listed at 11.
  packIndex_ += std::to_string(packBodies_.size());
  packIndex_ += ' ';
  packBodies_.append(body);
  packBodies_ += '\n';
  if (++packCount_ == 100 || packBodies_.size() > (1u << 16)) FlushPacked(rc);
}

void PdfWriter::FlushPacked(RunContext& rc) {
  if (packCount_ == 0) return;
  // /First is the length of the index alone, so it is taken before the bodies are joined to it.
  const std::string dictionary = "/Type /ObjStm /N " + std::to_string(packCount_) + " /First " +
                                 std::to_string(packIndex_.size()) + " /Filter /FlateDecode";
  packIndex_ += packBodies_;
  WriteStream(rc, packNumber_, dictionary, Deflated(packIndex_, kCopiedLevel));
  // Zero makes the next WriteObject ask for a new stream number; the packed entries already name
  // the old one.
  packNumber_ = 0;
  packCount_ = 0;
  packIndex_.clear();
  packBodies_.clear();
}

void PdfWriter::WriteStream(RunContext& rc, int number, std::string_view dictionary,
                            std::string_view data) {
  offsets_[static_cast<std::size_t>(number - 1)] = written_;
  std::string head = std::to_string(number) + " 0 obj\n<< " + std::string(dictionary) +
                     " /Length " + std::to_string(data.size()) + " >>\nstream\n";
  Raw(rc, head);
  Raw(rc, data);
  Raw(rc, "\nendstream\nendobj\n");
}

void PdfWriter::WriteCompressedStream(RunContext& rc, int number, std::string_view dictionary,
                                      std::string_view data) {
  // Empty data goes out without a filter, as even an empty Flate stream needs some bytes.
  if (data.empty()) {
    WriteStream(rc, number, dictionary, data);
    return;
  }
  WriteStream(rc, number, std::string(dictionary) + " /Filter /FlateDecode",
              Deflated(data, kCopiedLevel));
}

// The cross-reference table as a compressed stream (which the object
// streams need): a type, an offset or object stream, and a generation or
// place, in as few bytes as the largest number takes.
void PdfWriter::WriteCrossReferences(RunContext& rc, const std::string& id) {
  // The stream lists itself, so its number and offset are entered before the entries are built.
  // Objects still waiting in a pack must be flushed first, or their stream would be listed at
  // offset 0.
  const int self = NewObject();
  // No earlier offset is larger, so this one sets the width: 70000 needs 3 bytes.
  const uint64_t at = written_;
  offsets_[static_cast<std::size_t>(self - 1)] = at;
  int width = 1;
  while (width < 8 && (at >> (8 * width)) != 0) ++width;
  std::string entries;
  entries.reserve((offsets_.size() + 1) * static_cast<std::size_t>(width + 3));
  auto add = [&](int type, uint64_t field, unsigned second) {
    entries += static_cast<char>(type);
    for (int b = width - 1; b >= 0; --b) entries += static_cast<char>((field >> (8 * b)) & 0xFF);
    entries += static_cast<char>((second >> 8) & 0xFF);
    entries += static_cast<char>(second & 0xFF);
  };
  // Object 0 heads the list of free objects, and is the one added in /Size.
  add(0, 0, 0xFFFF);
  for (uint64_t off : offsets_) {
    if (off & kPacked)
      add(2, (off & ~kPacked) >> 20, static_cast<unsigned>(off & 0xFFFFF));
    else
      add(1, off, 0);
  }
  const std::string dictionary = "/Type /XRef /Size " + std::to_string(offsets_.size() + 1) +
                                 " /W [1 " + std::to_string(width) +
                                 " 2] /Root 1 0 R /Info 3 0 R /ID [<" + id + "> <" + id +
                                 ">] /Filter /FlateDecode";
  WriteStream(rc, self, dictionary, Deflated(entries, kCopiedLevel));
  Raw(rc, "startxref\n" + std::to_string(at) + "\n%%EOF\n");
}

}  // namespace velm
