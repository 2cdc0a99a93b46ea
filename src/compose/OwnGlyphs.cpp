#include "compose/OwnGlyphs.h"

#include <algorithm>

#include "compose/GlyphSet.h"

namespace velm {
namespace {

// Line styles of one arm from the middle of the cell to one of its edges.
constexpr int kNone = 0;
constexpr int kLight = 1;
constexpr int kHeavy = 2;
constexpr int kDouble = 3;

enum class Pattern : uint8_t { Solid, Dash2, Dash3, Dash4, Arc, Diagonal };

// The arms of a box-drawing character: left, right, up, down.
struct BoxLines {
  uint8_t left, right, up, down;
  Pattern pattern;
};

// U+2500 to U+257F, read from the characters' names in the Unicode
// character database ("down light and right heavy": down light, right
// heavy; "single" is light).
constexpr BoxLines kBoxLines[128] = {
    {1, 1, 0, 0, Pattern::Solid},     // 2500 light horizontal
    {2, 2, 0, 0, Pattern::Solid},     // 2501 heavy horizontal
    {0, 0, 1, 1, Pattern::Solid},     // 2502 light vertical
    {0, 0, 2, 2, Pattern::Solid},     // 2503 heavy vertical
    {1, 1, 0, 0, Pattern::Dash3},     // 2504 light triple dash horizontal
    {2, 2, 0, 0, Pattern::Dash3},     // 2505 heavy triple dash horizontal
    {0, 0, 1, 1, Pattern::Dash3},     // 2506 light triple dash vertical
    {0, 0, 2, 2, Pattern::Dash3},     // 2507 heavy triple dash vertical
    {1, 1, 0, 0, Pattern::Dash4},     // 2508 light quadruple dash horizontal
    {2, 2, 0, 0, Pattern::Dash4},     // 2509 heavy quadruple dash horizontal
    {0, 0, 1, 1, Pattern::Dash4},     // 250A light quadruple dash vertical
    {0, 0, 2, 2, Pattern::Dash4},     // 250B heavy quadruple dash vertical
    {0, 1, 0, 1, Pattern::Solid},     // 250C light down and right
    {0, 2, 0, 1, Pattern::Solid},     // 250D down light and right heavy
    {0, 1, 0, 2, Pattern::Solid},     // 250E down heavy and right light
    {0, 2, 0, 2, Pattern::Solid},     // 250F heavy down and right
    {1, 0, 0, 1, Pattern::Solid},     // 2510 light down and left
    {2, 0, 0, 1, Pattern::Solid},     // 2511 down light and left heavy
    {1, 0, 0, 2, Pattern::Solid},     // 2512 down heavy and left light
    {2, 0, 0, 2, Pattern::Solid},     // 2513 heavy down and left
    {0, 1, 1, 0, Pattern::Solid},     // 2514 light up and right
    {0, 2, 1, 0, Pattern::Solid},     // 2515 up light and right heavy
    {0, 1, 2, 0, Pattern::Solid},     // 2516 up heavy and right light
    {0, 2, 2, 0, Pattern::Solid},     // 2517 heavy up and right
    {1, 0, 1, 0, Pattern::Solid},     // 2518 light up and left
    {2, 0, 1, 0, Pattern::Solid},     // 2519 up light and left heavy
    {1, 0, 2, 0, Pattern::Solid},     // 251A up heavy and left light
    {2, 0, 2, 0, Pattern::Solid},     // 251B heavy up and left
    {0, 1, 1, 1, Pattern::Solid},     // 251C light vertical and right
    {0, 2, 1, 1, Pattern::Solid},     // 251D vertical light and right heavy
    {0, 1, 2, 1, Pattern::Solid},     // 251E up heavy and right down light
    {0, 1, 1, 2, Pattern::Solid},     // 251F down heavy and right up light
    {0, 1, 2, 2, Pattern::Solid},     // 2520 vertical heavy and right light
    {0, 2, 2, 1, Pattern::Solid},     // 2521 down light and right up heavy
    {0, 2, 1, 2, Pattern::Solid},     // 2522 up light and right down heavy
    {0, 2, 2, 2, Pattern::Solid},     // 2523 heavy vertical and right
    {1, 0, 1, 1, Pattern::Solid},     // 2524 light vertical and left
    {2, 0, 1, 1, Pattern::Solid},     // 2525 vertical light and left heavy
    {1, 0, 2, 1, Pattern::Solid},     // 2526 up heavy and left down light
    {1, 0, 1, 2, Pattern::Solid},     // 2527 down heavy and left up light
    {1, 0, 2, 2, Pattern::Solid},     // 2528 vertical heavy and left light
    {2, 0, 2, 1, Pattern::Solid},     // 2529 down light and left up heavy
    {2, 0, 1, 2, Pattern::Solid},     // 252A up light and left down heavy
    {2, 0, 2, 2, Pattern::Solid},     // 252B heavy vertical and left
    {1, 1, 0, 1, Pattern::Solid},     // 252C light down and horizontal
    {2, 1, 0, 1, Pattern::Solid},     // 252D left heavy and right down light
    {1, 2, 0, 1, Pattern::Solid},     // 252E right heavy and left down light
    {2, 2, 0, 1, Pattern::Solid},     // 252F down light and horizontal heavy
    {1, 1, 0, 2, Pattern::Solid},     // 2530 down heavy and horizontal light
    {2, 1, 0, 2, Pattern::Solid},     // 2531 right light and left down heavy
    {1, 2, 0, 2, Pattern::Solid},     // 2532 left light and right down heavy
    {2, 2, 0, 2, Pattern::Solid},     // 2533 heavy down and horizontal
    {1, 1, 1, 0, Pattern::Solid},     // 2534 light up and horizontal
    {2, 1, 1, 0, Pattern::Solid},     // 2535 left heavy and right up light
    {1, 2, 1, 0, Pattern::Solid},     // 2536 right heavy and left up light
    {2, 2, 1, 0, Pattern::Solid},     // 2537 up light and horizontal heavy
    {1, 1, 2, 0, Pattern::Solid},     // 2538 up heavy and horizontal light
    {2, 1, 2, 0, Pattern::Solid},     // 2539 right light and left up heavy
    {1, 2, 2, 0, Pattern::Solid},     // 253A left light and right up heavy
    {2, 2, 2, 0, Pattern::Solid},     // 253B heavy up and horizontal
    {1, 1, 1, 1, Pattern::Solid},     // 253C light vertical and horizontal
    {2, 1, 1, 1, Pattern::Solid},     // 253D left heavy and right vertical light
    {1, 2, 1, 1, Pattern::Solid},     // 253E right heavy and left vertical light
    {2, 2, 1, 1, Pattern::Solid},     // 253F vertical light and horizontal heavy
    {1, 1, 2, 1, Pattern::Solid},     // 2540 up heavy and down horizontal light
    {1, 1, 1, 2, Pattern::Solid},     // 2541 down heavy and up horizontal light
    {1, 1, 2, 2, Pattern::Solid},     // 2542 vertical heavy and horizontal light
    {2, 1, 2, 1, Pattern::Solid},     // 2543 left up heavy and right down light
    {1, 2, 2, 1, Pattern::Solid},     // 2544 right up heavy and left down light
    {2, 1, 1, 2, Pattern::Solid},     // 2545 left down heavy and right up light
    {1, 2, 1, 2, Pattern::Solid},     // 2546 right down heavy and left up light
    {2, 2, 2, 1, Pattern::Solid},     // 2547 down light and up horizontal heavy
    {2, 2, 1, 2, Pattern::Solid},     // 2548 up light and down horizontal heavy
    {2, 1, 2, 2, Pattern::Solid},     // 2549 right light and left vertical heavy
    {1, 2, 2, 2, Pattern::Solid},     // 254A left light and right vertical heavy
    {2, 2, 2, 2, Pattern::Solid},     // 254B heavy vertical and horizontal
    {1, 1, 0, 0, Pattern::Dash2},     // 254C light double dash horizontal
    {2, 2, 0, 0, Pattern::Dash2},     // 254D heavy double dash horizontal
    {0, 0, 1, 1, Pattern::Dash2},     // 254E light double dash vertical
    {0, 0, 2, 2, Pattern::Dash2},     // 254F heavy double dash vertical
    {3, 3, 0, 0, Pattern::Solid},     // 2550 double horizontal
    {0, 0, 3, 3, Pattern::Solid},     // 2551 double vertical
    {0, 3, 0, 1, Pattern::Solid},     // 2552 down single and right double
    {0, 1, 0, 3, Pattern::Solid},     // 2553 down double and right single
    {0, 3, 0, 3, Pattern::Solid},     // 2554 double down and right
    {3, 0, 0, 1, Pattern::Solid},     // 2555 down single and left double
    {1, 0, 0, 3, Pattern::Solid},     // 2556 down double and left single
    {3, 0, 0, 3, Pattern::Solid},     // 2557 double down and left
    {0, 3, 1, 0, Pattern::Solid},     // 2558 up single and right double
    {0, 1, 3, 0, Pattern::Solid},     // 2559 up double and right single
    {0, 3, 3, 0, Pattern::Solid},     // 255A double up and right
    {3, 0, 1, 0, Pattern::Solid},     // 255B up single and left double
    {1, 0, 3, 0, Pattern::Solid},     // 255C up double and left single
    {3, 0, 3, 0, Pattern::Solid},     // 255D double up and left
    {0, 3, 1, 1, Pattern::Solid},     // 255E vertical single and right double
    {0, 1, 3, 3, Pattern::Solid},     // 255F vertical double and right single
    {0, 3, 3, 3, Pattern::Solid},     // 2560 double vertical and right
    {3, 0, 1, 1, Pattern::Solid},     // 2561 vertical single and left double
    {1, 0, 3, 3, Pattern::Solid},     // 2562 vertical double and left single
    {3, 0, 3, 3, Pattern::Solid},     // 2563 double vertical and left
    {3, 3, 0, 1, Pattern::Solid},     // 2564 down single and horizontal double
    {1, 1, 0, 3, Pattern::Solid},     // 2565 down double and horizontal single
    {3, 3, 0, 3, Pattern::Solid},     // 2566 double down and horizontal
    {3, 3, 1, 0, Pattern::Solid},     // 2567 up single and horizontal double
    {1, 1, 3, 0, Pattern::Solid},     // 2568 up double and horizontal single
    {3, 3, 3, 0, Pattern::Solid},     // 2569 double up and horizontal
    {3, 3, 1, 1, Pattern::Solid},     // 256A vertical single and horizontal double
    {1, 1, 3, 3, Pattern::Solid},     // 256B vertical double and horizontal single
    {3, 3, 3, 3, Pattern::Solid},     // 256C double vertical and horizontal
    {0, 1, 0, 1, Pattern::Arc},       // 256D light arc down and right
    {1, 0, 0, 1, Pattern::Arc},       // 256E light arc down and left
    {1, 0, 1, 0, Pattern::Arc},       // 256F light arc up and left
    {0, 1, 1, 0, Pattern::Arc},       // 2570 light arc up and right
    {0, 0, 0, 0, Pattern::Diagonal},  // 2571 light diagonal upper right to lower left
    {0, 0, 0, 0, Pattern::Diagonal},  // 2572 light diagonal upper left to lower right
    {0, 0, 0, 0, Pattern::Diagonal},  // 2573 light diagonal cross
    {1, 0, 0, 0, Pattern::Solid},     // 2574 light left
    {0, 0, 1, 0, Pattern::Solid},     // 2575 light up
    {0, 1, 0, 0, Pattern::Solid},     // 2576 light right
    {0, 0, 0, 1, Pattern::Solid},     // 2577 light down
    {2, 0, 0, 0, Pattern::Solid},     // 2578 heavy left
    {0, 0, 2, 0, Pattern::Solid},     // 2579 heavy up
    {0, 2, 0, 0, Pattern::Solid},     // 257A heavy right
    {0, 0, 0, 2, Pattern::Solid},     // 257B heavy down
    {1, 2, 0, 0, Pattern::Solid},     // 257C light left and heavy right
    {0, 0, 1, 2, Pattern::Solid},     // 257D light up and heavy down
    {2, 1, 0, 0, Pattern::Solid},     // 257E heavy left and light right
    {0, 0, 2, 1, Pattern::Solid},     // 257F heavy up and light down
};

enum Direction { kLeft = 0, kRight = 1, kUp = 2, kDown = 3 };

bool IsSingle(int style) { return style == kLight || style == kHeavy; }
double HalfWidth(int style) { return (style == kHeavy ? kHeavyLine : kLightLine) / 2; }
int Opposite(int dir) { return dir ^ 1; }
// The perpendicular arm on the side of positive and of negative offsets:
// above and below a horizontal arm, right and left of a vertical one.
int PerpendicularPlus(int dir) { return dir <= kRight ? kUp : kRight; }
int PerpendicularMinus(int dir) { return dir <= kRight ? kDown : kLeft; }

class Builder {
 public:
  Builder(const GlyphCell& cell, OwnGlyphShape& shape) : cell_(cell), shape_(shape) {}

  // A line of the arm in direction dir: from `start` (distance from the
  // middle towards the edge; negative reaches past the middle) to beyond
  // the edge, centred `offset` across the arm, half as wide as `half`.
  void ArmLine(int dir, double start, double offset, double half) {
    const double cx = GlyphCell::kWidth / 2;
    const double cy = cell_.Middle();
    switch (dir) {
      case kLeft:
        Add(-kEdgeOverlapX, cy + offset - half, cx - start, cy + offset + half);
        break;
      case kRight:
        Add(cx + start, cy + offset - half, GlyphCell::kWidth + kEdgeOverlapX, cy + offset + half);
        break;
      case kUp:
        Add(cx + offset - half, cy + start, cx + offset + half, cell_.Top() + kEdgeOverlapY);
        break;
      default:
        Add(cx + offset - half, cell_.bottom - kEdgeOverlapY, cx + offset + half, cy - start);
        break;
    }
  }

  void Add(double x0, double y0, double x1, double y1) {
    if (x1 > x0 && y1 > y0) shape_.rects.push_back(FillRect{x0, y0, x1, y1});
  }

  // A share of the cell in eighths: columns c0..c1 and rows r0..r1 counted
  // from the left and from the bottom; parts on an edge reach beyond it.
  void Eighths(int c0, int r0, int c1, int r1) {
    const double w = GlyphCell::kWidth / 8;
    const double h = cell_.height / 8;
    Add(c0 == 0 ? -kEdgeOverlapX : c0 * w,
        r0 == 0 ? cell_.bottom - kEdgeOverlapY : cell_.bottom + r0 * h,
        c1 == 8 ? GlyphCell::kWidth + kEdgeOverlapX : c1 * w,
        r1 == 8 ? cell_.Top() + kEdgeOverlapY : cell_.bottom + r1 * h);
  }

 private:
  const GlyphCell& cell_;
  OwnGlyphShape& shape_;
};

// Where a light or heavy arm starts: past the middle far enough to cover
// the perpendicular lines it joins; at the near line of a double line it
// meets from the side; at the far line of a double line that ends in it.
double SingleArmStart(const int (&arms)[4], int dir) {
  const int plus = arms[PerpendicularPlus(dir)];
  const int minus = arms[PerpendicularMinus(dir)];
  const bool crossing = IsSingle(arms[Opposite(dir)]);
  if (IsSingle(plus) || IsSingle(minus)) {
    double reach = 0;
    if (IsSingle(plus)) reach = std::max(reach, HalfWidth(plus));
    if (IsSingle(minus)) reach = std::max(reach, HalfWidth(minus));
    return -reach;
  }
  if (plus == kDouble && minus == kDouble) return crossing ? 0 : kDoubleOffset - kLightLine / 2;
  if (plus == kDouble || minus == kDouble) return crossing ? 0 : -(kDoubleOffset + kLightLine / 2);
  return 0;
}

// Where the line of a double arm on the side of `toward` starts (`other`
// being the perpendicular arm on its other side): at the inner corner with
// a double line on its side, through a single line on its side, on into
// the opposite arm, round the outer corner to a line on the other side.
double DoubleLineStart(const int (&arms)[4], int dir, int toward, int other) {
  if (arms[toward] == kDouble) return kDoubleOffset - kLightLine / 2;
  if (IsSingle(arms[toward])) return 0;
  if (arms[Opposite(dir)] == kDouble) return 0;
  if (arms[other] == kDouble) return -(kDoubleOffset + kLightLine / 2);
  if (IsSingle(arms[other])) return -HalfWidth(arms[other]);
  return 0;
}

void SolidLines(Builder& b, const BoxLines& lines) {
  const int arms[4] = {lines.left, lines.right, lines.up, lines.down};
  for (int dir = kLeft; dir <= kDown; ++dir) {
    const int style = arms[dir];
    if (style == kNone) continue;
    if (IsSingle(style)) {
      b.ArmLine(dir, SingleArmStart(arms, dir), 0, HalfWidth(style));
      continue;
    }
    const int plus = PerpendicularPlus(dir);
    const int minus = PerpendicularMinus(dir);
    b.ArmLine(dir, DoubleLineStart(arms, dir, plus, minus), kDoubleOffset, kLightLine / 2);
    b.ArmLine(dir, DoubleLineStart(arms, dir, minus, plus), -kDoubleOffset, kLightLine / 2);
  }
}

// n dashes along the whole cell, each a little shorter than its share.
void DashedLine(Builder& b, const GlyphCell& cell, const BoxLines& lines, int n) {
  const bool horizontal = lines.left != kNone;
  const double half = HalfWidth(horizontal ? lines.left : lines.up);
  const double length = horizontal ? GlyphCell::kWidth : cell.height;
  const double period = length / n;
  const double gap = period * 0.15;
  for (int i = 0; i < n; ++i) {
    const double from = i * period + gap;
    const double to = (i + 1) * period - gap;
    if (horizontal)
      b.Add(from, cell.Middle() - half, to, cell.Middle() + half);
    else
      b.Add(GlyphCell::kWidth / 2 - half, cell.bottom + from, GlyphCell::kWidth / 2 + half,
            cell.bottom + to);
  }
}

// A light corner rounded with a quarter circle, from the horizontal arm's
// edge to the vertical arm's edge.
void ArcCorner(OwnGlyphShape& shape, const GlyphCell& cell, const BoxLines& lines) {
  const double cx = GlyphCell::kWidth / 2;
  const double cy = cell.Middle();
  const double x = lines.right != kNone ? GlyphCell::kWidth + kEdgeOverlapX : -kEdgeOverlapX;
  const double y = lines.up != kNone ? cell.Top() + kEdgeOverlapY : cell.bottom - kEdgeOverlapY;
  const double radius = std::min(GlyphCell::kWidth, cell.height) / 3;
  shape.strokes.push_back(StrokeLine{x, cy, cx, y, cx, cy, radius});
  shape.strokeWidth = kLightLine;
}

// Corner to corner, so that diagonals of neighbouring cells meet.
void Diagonals(OwnGlyphShape& shape, const GlyphCell& cell, int k) {
  const double right = GlyphCell::kWidth;
  if (k == 0x71 || k == 0x73)
    shape.strokes.push_back(StrokeLine{0, cell.bottom, right, cell.Top()});
  if (k == 0x72 || k == 0x73)
    shape.strokes.push_back(StrokeLine{0, cell.Top(), right, cell.bottom});
  shape.strokeWidth = kLightLine;
}

// U+2580 to U+259F: halves, eighths, quadrants and the three shades.
void BlockElement(Builder& b, OwnGlyphShape& shape, int k) {
  if (k >= 0x81 && k <= 0x88) {  // lower one eighth .. full block
    b.Eighths(0, 0, 8, k - 0x80);
    return;
  }
  if (k >= 0x89 && k <= 0x8F) {  // left seven eighths .. left one eighth
    b.Eighths(0, 0, 8 - (k - 0x88), 8);
    return;
  }
  // Quadrants: upper left, upper right, lower left, lower right.
  auto quadrants = [&b](bool ul, bool ur, bool ll, bool lr) {
    if (ul) b.Eighths(0, 4, 4, 8);
    if (ur) b.Eighths(4, 4, 8, 8);
    if (ll) b.Eighths(0, 0, 4, 4);
    if (lr) b.Eighths(4, 0, 8, 4);
  };
  switch (k) {
    case 0x80:
      b.Eighths(0, 4, 8, 8);
      break;  // upper half
    case 0x90:
      b.Eighths(4, 0, 8, 8);
      break;    // right half
    case 0x91:  // light shade
    case 0x92:
    case 0x93:  // dark shade
      shape.gray = 1 - 0.25 * (k - 0x90);
      b.Eighths(0, 0, 8, 8);
      break;
    case 0x94:
      b.Eighths(0, 7, 8, 8);
      break;  // upper one eighth
    case 0x95:
      b.Eighths(7, 0, 8, 8);
      break;  // right one eighth
    case 0x96:
      quadrants(false, false, true, false);
      break;
    case 0x97:
      quadrants(false, false, false, true);
      break;
    case 0x98:
      quadrants(true, false, false, false);
      break;
    case 0x99:
      quadrants(true, false, true, true);
      break;
    case 0x9A:
      quadrants(true, false, false, true);
      break;
    case 0x9B:
      quadrants(true, true, true, false);
      break;
    case 0x9C:
      quadrants(true, true, false, true);
      break;
    case 0x9D:
      quadrants(false, true, false, false);
      break;
    case 0x9E:
      quadrants(false, true, true, false);
      break;
    case 0x9F:
      quadrants(false, true, true, true);
      break;
    default:
      break;
  }
}

// An empty box, unlike any letter: the character has no glyph here.
void SubstituteBox(Builder& b, OwnGlyphShape& shape, bool wide) {
  shape.advance = wide ? 2 * GlyphCell::kWidth : GlyphCell::kWidth;
  const double x0 = 75, x1 = shape.advance - 75, y0 = -50, y1 = 650, bar = 50;
  b.Add(x0, y0, x1, y0 + bar);
  b.Add(x0, y1 - bar, x1, y1);
  b.Add(x0, y0 + bar, x0 + bar, y1 - bar);
  b.Add(x1 - bar, y0 + bar, x1, y1 - bar);
}

}  // namespace

GlyphCell CellForPitch(double linePitch, double fontSize) {
  GlyphCell cell;
  cell.height = 1000 * linePitch / fontSize;
  cell.bottom = -0.22 * cell.height;
  return cell;
}

OwnGlyphShape ShapeOfOwnGlyph(uint8_t code, const GlyphCell& cell) {
  OwnGlyphShape shape;
  Builder b(cell, shape);
  if (code == kSubstituteCode || code == kWideSubstituteCode) {
    SubstituteBox(b, shape, code == kWideSubstituteCode);
  } else if (code == kBlackSquareCode) {
    b.Add(100, 60, 500, 460);
  } else if (code >= kBoxDrawingFirst && code < kBoxDrawingFirst + 0xA0) {
    const int k = code - kBoxDrawingFirst;
    if (k >= 0x80) {
      BlockElement(b, shape, k);
    } else {
      const BoxLines& lines = kBoxLines[k];
      switch (lines.pattern) {
        case Pattern::Solid:
          SolidLines(b, lines);
          break;
        case Pattern::Dash2:
          DashedLine(b, cell, lines, 2);
          break;
        case Pattern::Dash3:
          DashedLine(b, cell, lines, 3);
          break;
        case Pattern::Dash4:
          DashedLine(b, cell, lines, 4);
          break;
        case Pattern::Arc:
          ArcCorner(shape, cell, lines);
          break;
        case Pattern::Diagonal:
          Diagonals(shape, cell, k);
          break;
      }
    }
  }
  return shape;
}

}  // namespace velm
