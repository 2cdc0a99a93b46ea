// How long a converter (pdftops, Ghostscript) may run on a document before
// it is taken to be stuck and is ended: a PostScript program can loop for
// ever, and a PDF can make pdftops do so.
#pragma once

#include <cstdint>

namespace velm::host {

// 30 seconds, and 2 more for each megabyte of the converter's input. The
// environment variable VELM_CONVERTER_TIME_LIMIT, a number of seconds,
// takes the place of the 30 (for a slow machine, or a test).
int ConverterTimeLimitSeconds(int64_t inputBytes);

}  // namespace velm::host
