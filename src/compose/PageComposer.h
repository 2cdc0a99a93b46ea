// The one composition record of the run: sheet geometry, the current cell
// and pen, and the text formatter's line buffer.
#pragma once

#include <cstdint>
#include <string>

namespace velm {

// Sizes the geometry and the page set-up share.
constexpr double kBodyFontSize = 12;     // body and virtual-header font, points
constexpr double kPHeaderFontSize = 14;  // physical-header font, points
constexpr double kVHeaderLines = 1.5;    // text lines kept free for the virtual header

// The pending text of one "(" ... ") show" line, already escaped. Fixed
// capacity: the formatter flushes at 250 characters, the span copier at 253.
struct LineBuffer {
  static constexpr int kCapacity = 255;
  char data[kCapacity + 1];
  int length = 0;

  void Clear() { length = 0; }
  bool Empty() const { return length == 0; }
  // Appends as long as there is room; the callers' limits keep it in bounds.
  void Append(char c) {
    if (length < kCapacity) data[length++] = c;
  }
};

struct PageComposer {
  // Geometry, computed once per run.
  double paperWidth = 0;
  double paperHeight = 0;
  bool landscape = false;
  double spreadX = 0;
  double spreadY = 0;
  double cellScaleX = 0;
  double cellScaleY = 0;
  double textScaleX = 0;
  double textScaleY = 0;
  double lineHeight = 0;
  double charWidth = 0;
  double textLeft = 0;
  double textTop = 0;
  double textBottom = 0;
  // Physical header.
  double pheaderBaseline = 0;
  int pheaderWidth = 0;

  // Placement.
  int cellIndex = 0;
  double penY = 0;
  bool frontSide = true;

  // The border and header-bar lines of every page, composed once per run.
  std::string decoration;
  bool decorationReady = false;

  // Text formatter.
  LineBuffer line;
  bool continuation = false;
  int column = 0;
};

// Run-wide state of the text formatter.
struct FormatterState {
  int textWidth = 0;
  bool lineTruncated = false;
};

}  // namespace velm
