// Inputs that cannot be positioned or do not tell their size (pipes, FIFOs,
// sockets, character devices, files that report size 0) are copied at open
// to an anonymous temporary file, so that every layout can read them twice.
// An endless input (/dev/zero, `yes`) must not fill the temporary folder:
// the copy stops while the folder's file system still has 5 % of its size
// or 1 GiB free, whichever is smaller.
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

// Copies `head` (bytes already read from the stream) and then everything
// the stream `from` still yields. The stream is not closed.
// `progress` is called now and then with the number of bytes copied so far.
SpoolOutcome SpoolStream(int from, std::string_view head, const SpoolProgressFn& progress);

}  // namespace velm::host
