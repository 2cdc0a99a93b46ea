// Inputs that cannot be positioned or do not tell their size (pipes, FIFOs,
// sockets, character devices, files that report size 0) are copied at open
// to an anonymous temporary file, so that every layout can read them twice.
// An endless input must not fill the temporary folder. A stream is judged
// by its first block before anything is kept: a device that is no terminal
// and gives binary data (/dev/zero, /dev/urandom) is refused at once, and
// so is a stream whose first block is binary and does not begin a PDF or
// PostScript document (which may hold binary data). A stream of text is kept only as
// long as it stays text: a block of binary data after it stops the copy
// and refuses the input (a stretch of 64 KiB with more than one byte in a
// hundred NUL, or more than one in twenty control bytes of no text). An endless text (`yes`) stops while the folder's
// file system still has 5 % of its size or 1 GiB free, whichever is
// smaller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace velm::host {

struct SpoolOutcome {
  int fd = -1;            // the copy, positioned at its start; -1 on failure
  PlatformError failure;  // why not; in words when it is the temporary folder
};

// How a stream's bytes are judged while they are copied.
enum class StreamCheck {
  kNone,    // kept as they come: a terminal, a file that reports size 0
  kStream,  // a pipe, FIFO or socket
  kDevice,  // a character device that is no terminal
};

// What a block of a stream is, by the measure of a text file's first
// block: a NUL, or more than a tenth of control bytes a text does not use.
bool BinaryBlock(const uint8_t* data, std::size_t count);
// The block begins a PDF or PostScript document ("%PDF-" or "%!", after
// whatever a printer driver puts before a job: bytes 4, the job
// language's exit and @PJL lines).
bool BeginsDocument(const uint8_t* data, std::size_t count);
// The block begins a UTF-16 or UTF-32 text (its byte-order mark), which
// the measures of a text's bytes do not fit; it is judged as it is read.
bool BeginsWideText(const uint8_t* data, std::size_t count);

// Copies `head` (bytes already read from the stream) and then everything
// the stream `from` still yields, judged as `check` says. The stream is
// not closed. `progress` is called now and then with the number of bytes
// copied so far.
SpoolOutcome SpoolStream(int from, std::string_view head, const SpoolProgressFn& progress,
                         StreamCheck check = StreamCheck::kNone);

}  // namespace velm::host
