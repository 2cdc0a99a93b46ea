// Copies a byte range of the open input to the output, leaving out bytes 4
// and ending it with a line end.
#pragma once

#include "runtime/InputReader.h"

namespace velm {

struct RunContext;

// A range known to hold no byte 4 (noByte4) is read, where the output
// writes in blocks, straight into the output's block: its bytes are not
// looked at but for the last, and the document comes out the same.
void CopySpan(RunContext& rc, Pos start, Pos end, bool noByte4 = false);

// The output side of copying the range [start, end) of the input: the bytes
// go out in chunks of at most kChunkSize, each one write (with the line end
// a last chunk may get, at most 255 characters); the progress line is told
// every fourth chunk; a range that does not end with a line feed gets CR LF.
// The copier appends to `chunk` itself, from locals in its hot loop.
class CopyChunks {
 public:
  static constexpr int kChunkSize = 253;
  // Sixteen-byte stores may reach this far past a full chunk.
  static constexpr int kStoreSlack = 16;

  CopyChunks(RunContext& rc, Pos start, Pos end) : rc_(rc), start_(start), end_(end) {}

  // A chunk is written when it is full and one more byte of the range has
  // been read; the reader then stands at positionAfterByte.
  bool Full(int length) const { return length >= kChunkSize; }
  void WriteFull(int& length, Pos positionAfterByte);
  // The end of the range, whose last byte was `last`.
  void Finish(int& length, uint8_t last);

  char chunk[kChunkSize + 2 + kStoreSlack];

 private:
  void Write(int& length);

  RunContext& rc_;
  const Pos start_;
  const Pos end_;
  int writes_ = 0;
};

}  // namespace velm
