// A page's annotations drawn as a printer draws them: the ones whose flags
// say they print, each by its normal appearance fitted to its rectangle,
// over the page; form fields that need an appearance get one made from
// their value.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "device/Device.h"
#include "pdfinput/PdfDocument.h"

namespace velm {
namespace {

// The annotation flags.
constexpr int kInvisible = 1;
// Hidden wins over print: flags 4 draw the annotation, flags 6 do not.
constexpr int kHidden = 2;
constexpr int kPrint = 4;
// Matters on a rotated page alone, where the annotation is turned back about a corner of its
// rectangle.
constexpr int kNoRotate = 16;

// The field flags.
constexpr int kMultiline = 1 << 12;
constexpr int kPassword = 1 << 13;
// A choice field without this bit is a list box, which shows its options instead of its value.
constexpr int kCombo = 1 << 17;
// Spreads a single-line text over /MaxLen equal cells; without a positive /MaxLen the bit has no
// effect.
constexpr int kComb = 1 << 24;

// The kinds of annotation a reader knows: an unknown kind marked invisible
// is not drawn, a known one is drawn by its appearance.
bool KnownKind(std::string_view subtype) {
  static constexpr std::string_view kKinds[] = {
      "/Text",    "/Link",     "/FreeText",  "/Line",        "/Square",         "/Circle",
      "/Polygon", "/PolyLine", "/Highlight", "/Underline",   "/Squiggly",       "/StrikeOut",
      "/Stamp",   "/Caret",    "/Ink",       "/Popup",       "/FileAttachment", "/Sound",
      "/Movie",   "/Widget",   "/Screen",    "/PrinterMark", "/TrapNet",        "/Watermark",
      "/3D",      "/Redact",   "/RichMedia", "/Projection"};
  return std::find(std::begin(kKinds), std::end(kKinds), subtype) != std::end(kKinds);
}

using Matrix = double[6];

// a then b, as PDF composes matrices (row vectors).
void Multiply(const Matrix& a, const Matrix& b, Matrix& out) {
  // The product is built aside before it is stored, so out may be the same matrix as a or b, as in
  // the turning steps of AddAnnotations.
  const double r[6] = {a[0] * b[0] + a[1] * b[2],        a[0] * b[1] + a[1] * b[3],
                       a[2] * b[0] + a[3] * b[2],        a[2] * b[1] + a[3] * b[3],
                       a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
  std::copy(std::begin(r), std::end(r), out);
}

// Each number is followed by a space, so an operator can be appended directly: {0, 0, 200, 20}
// gives "0 0 200 20 ", ready for "re".
std::string Numbers(std::initializer_list<double> values) {
  std::string out;
  for (double v : values) {
    char n[32];
    // Rounding residue such as 1e-17 would print with an exponent, which PDF content does not
    // accept; a negative zero loses its sign here too.
    if (std::fabs(v) < 1e-9) v = 0;
    std::snprintf(n, sizeof n, "%.5g ", v);
    out += n;
  }
  return out;
}

// Helvetica's advances of the WinAnsi codes 32 to 255, in 1000ths of the
// size.
constexpr short kHelveticaWidths[224] = {
    278,  278, 355, 556, 556,  889, 667, 191, 333, 333, 389, 584,  278, 333,  278,  278,  556, 556,
    556,  556, 556, 556, 556,  556, 556, 556, 278, 278, 584, 584,  584, 556,  1015, 667,  667, 722,
    722,  667, 611, 778, 722,  278, 500, 667, 556, 833, 722, 778,  667, 778,  722,  667,  611, 722,
    667,  944, 667, 667, 611,  278, 278, 278, 469, 556, 333, 556,  556, 500,  556,  556,  278, 556,
    556,  222, 222, 500, 222,  833, 556, 556, 556, 556, 333, 500,  278, 556,  500,  722,  500, 500,
    500,  334, 260, 334, 584,  350, 556, 350, 222, 556, 333, 1000, 556, 556,  333,  1000, 667, 333,
    1000, 350, 611, 350, 350,  222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500,  333,  944, 350,
    500,  667, 278, 333, 556,  556, 556, 556, 260, 556, 333, 737,  370, 556,  584,  333,  737, 333,
    400,  584, 333, 333, 333,  556, 537, 278, 333, 333, 365, 556,  834, 834,  834,  611,  667, 667,
    667,  667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278,  278, 278,  722,  722,  778, 778,
    778,  778, 778, 584, 778,  722, 722, 722, 722, 667, 667, 611,  556, 556,  556,  556,  556, 556,
    889,  500, 556, 556, 556,  556, 278, 278, 278, 278, 556, 556,  556, 556,  556,  556,  556, 584,
    611,  556, 556, 556, 556,  500, 556, 500};

// Expects WinAnsi text, one byte a character, not UTF-8; codes below 32 add nothing. "AB" at size
// 12 is (667 + 667) * 12 / 1000 = 16.008 wide.
double Width(std::string_view text, double size) {
  double w = 0;
  for (unsigned char c : text) w += c >= 32 ? kHelveticaWidths[c - 32] : 0;
  return w * size / 1000;
}

// UTF-8 in WinAnsi, "?" for what it lacks.
std::string WinAnsi(std::string_view utf8) {
  // The characters of the WinAnsi codes 0x80 to 0x9F in order; a 0 marks a code without one.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char32_t u = c;
    // The lead byte tells how many bytes follow, and the mask below drops its length bits. The
    // bytes C3 A9 give 3 from the lead, then (3 << 6) | 0x29 = 0xE9.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) u = c & (0x3F >> extra);
    ++i;
    // A sequence cut off by the end of the text stops here with the bits it has, instead of
    // reading past the end.
    for (; extra > 0 && i < utf8.size(); --extra, ++i)
      u = (u << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    if (u == '\t') u = ' ';
    if (u >= 32 && u < 127) {
      out += static_cast<char>(u);
    } else if (u >= 0xA0 && u <= 0xFF) {
      // From 0xA0 to 0xFF the WinAnsi code equals the Unicode number.
      out += static_cast<char>(u);
    } else if (u == '\n' || u == '\r') {
      // Line ends are kept because Wrapped splits the paragraphs at them.
      out += static_cast<char>(u);
    } else {
      // The cast drops the high bits, so the range test below is needed: 0x1201A would otherwise
      // match 0x201A. The test for zero keeps a NUL from matching an empty entry. 0x20AC is found
      // at index 0 and becomes 0x80.
      const char16_t* hit = std::find(std::begin(kHigh), std::end(kHigh), static_cast<char16_t>(u));
      out += (u > 0 && u < 0x10000 && hit != std::end(kHigh))
                 ? static_cast<char>(0x80 + (hit - std::begin(kHigh)))
                 : '?';
    }
  }
  return out;
}

std::string PdfString(std::string_view text) {
  std::string out = "(";
  for (unsigned char c : text) {
    // An unescaped parenthesis or backslash could end the string early or change what follows it.
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32 || c >= 127) {
      char o[8];
      // Three octal digits, so that a digit after the character is not read as part of the escape:
      // 0xE9 becomes \351.
      std::snprintf(o, sizeof o, "\\%03o", c);
      out += o;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

// A colour array of an appearance characteristics dictionary as a fill
// (or stroke) operator; empty for none (transparent).
std::string Colour(const PdfDocument& d, qpdf_oh array, bool stroke) {
  if (!d.q->qpdf_oh_is_array(d.pdf, array)) return {};
  const int n = d.q->qpdf_oh_get_array_n_items(d.pdf, array);
  std::string values;
  for (int i = 0; i < n; ++i)
    values += Numbers({d.Number(d.q->qpdf_oh_get_array_item(d.pdf, array, i), 0)});
  // The number of components picks the colour space: one for gray, three for RGB, four for CMYK.
  // [1 0 0] as a fill gives "1 0 0 rg"; an array of another length, the empty one included, counts
  // as no colour.
  if (n == 1) return values + (stroke ? "G\n" : "g\n");
  if (n == 3) return values + (stroke ? "RG\n" : "rg\n");
  if (n == 4) return values + (stroke ? "K\n" : "k\n");
  return {};
}

// Of a default appearance string: the text colour operator and the size.
void ReadDefaultAppearance(std::string_view da, std::string& colour, double& size) {
  // Operands stand before their operator, so the string is split first and each operator then
  // looks back. In "/Helv 12 Tf 0 g", Tf takes 12 from the token before it and g takes 0.
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < da.size()) {
    while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i]))) ++i;
    std::size_t j = i;
    while (j < da.size() && !std::isspace(static_cast<unsigned char>(da[j]))) ++j;
    if (j > i) tokens.emplace_back(da.substr(i, j - i));
    i = j;
  }
  auto operands = [&](std::size_t at, std::size_t n) {
    std::string out;
    for (std::size_t k = at - n; k < at; ++k) out += tokens[k] + " ";
    return out;
  };
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const std::string& t = tokens[k];
    const std::size_t n = t == "g" ? 1 : t == "rg" ? 3 : t == "k" ? 4 : 0;
    // An operator with too few tokens before it is passed over, and the last colour found wins.
    // Without a match the caller's defaults stay in colour and size.
    if (n > 0 && k >= n) colour = operands(k, n) + t + "\n";
    // The font name is ignored, since FieldAppearance sets its text in Helvetica; a size that is
    // no number reads as 0, which asks for automatic sizing.
    if (t == "Tf" && k >= 1) size = std::atof(tokens[k - 1].c_str());
  }
}

// The lines of a multi-line text wrapped to the width.
std::vector<std::string> Wrapped(const std::string& text, double size, double width) {
  // Each paragraph is filled greedily, word by word, measured by Width; the text must be WinAnsi
  // already.
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The end itself is a valid start: empty text gives one empty line, and a text that ends in a
  // line break gives an empty last line.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string paragraph = text.substr(start, end - start);
    std::string line;
    std::size_t i = 0;
    while (i < paragraph.size()) {
      std::size_t j = paragraph.find(' ', i);
      if (j == std::string::npos) j = paragraph.size();
      std::string word = paragraph.substr(i, j - i);
      // Two spaces in a row yield an empty word, which adds its own space, so a gap inside a line
      // keeps its width.
      const std::string tried = line.empty() ? word : line + " " + word;
      if (Width(tried, size) <= width || line.empty()) {
        line = tried;
        // A word longer than the line is broken where it fills one.
        while (Width(line, size) > width && line.size() > 1) {
          // The cut stops at one character at the latest, so the line gets shorter in each round
          // even when the width is 0. With "AAA" at size 12 and a width of 20, three letters
          // measure 24.012 and two 16.008, so "AA" is cut off and "A" stays.
          std::size_t k = line.size();
          while (k > 1 && Width(line.substr(0, k), size) > width) --k;
          lines.push_back(line.substr(0, k));
          line = line.substr(k);
        }
      } else {
        lines.push_back(line);
        line = word;
      }
      i = j + 1;
    }
    // The unfinished line is stored even when empty, which keeps blank lines between paragraphs.
    lines.push_back(line);
    if (end == text.size()) break;
    // A CR LF pair is one line break; stepping over a single character would add a blank line.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// The normal appearance to draw for an annotation: its /AP /N stream, or
// the one of its state; a button field whose appearances are to be made
// takes the state of its value.
bool IsAppearance(const PdfDocument& d, qpdf_oh h) { return d.IsStream(h); }

// Gives a null handle when no state can be chosen. A state missing from /N can also lead to
// something that is no stream, so the caller tests the result before drawing it.
qpdf_oh NormalAppearance(PdfDocument& d, qpdf_oh annotation, const std::string& fieldType) {
  const qpdf_oh normal = d.Key(d.Key(annotation, "/AP"), "/N");
  if (IsAppearance(d, normal)) return normal;
  if (!d.IsDict(normal)) return d.q->qpdf_oh_new_null(d.pdf);
  std::string state = d.Name(d.Key(annotation, "/AS"));
  if (fieldType == "/Btn" && d.needAppearances) {
    // The value may sit on a parent shared by several buttons. A button that has a stream named by
    // the value shows it, and the others fall back to /Off: with the value /Yes, a button holding
    // /Yes and /Off is drawn as on.
    const std::string value = d.Name(d.Inherited(annotation, "/V"));
    if (!value.empty())
      state = IsAppearance(d, d.Key(normal, value.c_str())) ? value : std::string("/Off");
  }
  if (state.empty()) return d.q->qpdf_oh_new_null(d.pdf);
  return d.Key(normal, state.c_str());
}

}  // namespace

// Builds the content in c, in drawing order: background, border, clip, then text over them. It is
// written at once as a form whose box starts at 0 0, so the caller can fit it with an identity
// matrix. Width and height are those of the widget's /Rect, and the result is the form's object
// number in the output.
int FieldAppearance(RunContext& rc, PdfDocument& d, qpdf_oh widget, double width, double height) {
  const auto& q = *d.q;
  // A free text annotation shows its text as a multi-line field would.
  const bool freeText = d.Is(d.Key(widget, "/Subtype"), "/FreeText");
  // Type, flags, value and default appearance may be held by a parent field, hence the inherited
  // lookups.
  const std::string type = freeText ? "/Tx" : d.Name(d.Inherited(widget, "/FT"));
  const int flags =
      freeText ? kMultiline : static_cast<int>(d.Number(d.Inherited(widget, "/Ff"), 0));
  std::string da = d.Text(d.Inherited(widget, "/DA"));
  if (da.empty()) da = d.formAppearance;
  // Used when the default appearance names no colour or font size: black, and 0 for a size worked
  // out from the field.
  std::string colour = "0 g\n";
  double size = 0;
  ReadDefaultAppearance(da, colour, size);
  const qpdf_oh quadding = d.Inherited(widget, "/Q");
  // 1 centres the text and 2 sets it to the right; other values set it to the left.
  const int align = static_cast<int>(d.Number(quadding, d.formQuadding));

  // What the field shows: its value; a list box its options.
  const qpdf_oh value = d.Inherited(widget, freeText ? "/Contents" : "/V");
  // A list box with several choices has an array as its value. Other fields show the first entry
  // alone.
  std::vector<std::string> selected;
  if (q.qpdf_oh_is_array(d.pdf, value)) {
    const int n = q.qpdf_oh_get_array_n_items(d.pdf, value);
    for (int i = 0; i < n; ++i)
      selected.push_back(d.Text(q.qpdf_oh_get_array_item(d.pdf, value, i)));
  } else {
    selected.push_back(d.Text(value));
  }
  std::string text = selected.empty() ? std::string() : WinAnsi(selected.front());
  const bool listBox = type == "/Ch" && (flags & kCombo) == 0;
  std::vector<std::string> lines;
  std::vector<bool> marked;
  if (listBox) {
    const qpdf_oh options = d.Inherited(widget, "/Opt");
    const int n =
        q.qpdf_oh_is_array(d.pdf, options) ? q.qpdf_oh_get_array_n_items(d.pdf, options) : 0;
    // The first option in view; those scrolled off above it are left out, and a negative index
    // counts as 0.
    const int top = std::max(0, static_cast<int>(d.Number(d.Inherited(widget, "/TI"), 0)));
    for (int i = top; i < n; ++i) {
      const qpdf_oh option = q.qpdf_oh_get_array_item(d.pdf, options, i);
      // An option is a plain string or a pair of export value and shown text. Text gives an empty
      // string for an array, and the pair then fills both.
      std::string exported = d.Text(option), shown = exported;
      if (q.qpdf_oh_is_array(d.pdf, option)) {
        exported = d.Text(q.qpdf_oh_get_array_item(d.pdf, option, 0));
        shown = d.Text(q.qpdf_oh_get_array_item(d.pdf, option, 1));
      }
      lines.push_back(WinAnsi(shown));
      // The field's value holds export values, so these are compared, and before the conversion to
      // WinAnsi, which can turn different characters into the same "?".
      marked.push_back(std::find(selected.begin(), selected.end(), exported) != selected.end());
    }
  } else if (type == "/Tx" && (flags & kPassword)) {
    // The text is WinAnsi by now, so there is one star for a character, not one for each byte of
    // its UTF-8.
    text = std::string(text.size(), '*');
  }
  const bool multiline = type == "/Tx" && (flags & kMultiline);

  // The frame: background, border, and the text inside both.
  const qpdf_oh mk = d.Key(widget, "/MK");
  const std::string background = Colour(d, d.Key(mk, "/BG"), false);
  const std::string borderColour = freeText ? "0 G\n" : Colour(d, d.Key(mk, "/BC"), true);
  // -1 stands for no width given. The width comes from /BS, else from the third entry of /Border,
  // else it is 1.
  double border = d.Number(d.Key(d.Key(widget, "/BS"), "/W"), -1);
  const qpdf_oh oldBorder = d.Key(widget, "/Border");
  if (border < 0 && q.qpdf_oh_is_array(d.pdf, oldBorder) &&
      q.qpdf_oh_get_array_n_items(d.pdf, oldBorder) >= 3)
    border = d.Number(q.qpdf_oh_get_array_item(d.pdf, oldBorder, 2), 1);
  if (border < 0) border = 1;
  // Without a colour no border is drawn, and its width must not take room from the text either.
  if (borderColour.empty()) border = 0;
  const double inset = border + 2;
  // A field smaller than its border and margins gets no room rather than a negative width or
  // height.
  const double innerW = std::max(0.0, width - 2 * inset);
  const double innerH = std::max(0.0, height - 2 * border);

  std::string c = "/Tx BMC\nq\n";
  if (!background.empty()) c += background + Numbers({0, 0, width, height}) + "re f\n";
  // A stroke lies half on each side of its path, so the path is moved in by half the border's
  // width. A border of 2 starts at 1 and covers 0 to 2, inside the form's box.
  if (border > 0)
    c += borderColour + Numbers({border}) + "w " +
         Numbers({border / 2, border / 2, width - border, height - border}) + "re S\n";
  // The clip is set after the border is drawn, so that it cuts overlong text at the border's inner
  // edge and leaves the border whole. The Q at the end lifts it.
  c += Numbers({border, border, width - 2 * border, height - 2 * border}) + "re W n\n";
  // Fractions of the font size: the reach above and below the baseline, and the distance between
  // lines.
  constexpr double kAscent = 0.718, kDescent = 0.207, kLeading = 1.15;
  if (listBox || multiline) {
    // Automatic size is a fixed 12 here; fitting to the height is done for single-line fields.
    if (size <= 0) size = 12;
    if (multiline) lines = Wrapped(text, size, innerW);
    // The baseline of the first line, one unit below the border with half of the extra leading
    // above. For height 50, border 1 and size 12: 50 - 1 - 1 - 8.616 - 0.9 = 38.484.
    double y = height - border - 1 - kAscent * size - (kLeading - 1) * size / 2;
    // Stops at the first line whose top lies at or below the bottom of the box.
    for (std::size_t i = 0; i < lines.size() && y + kAscent * size > 0; ++i) {
      // The bar of a selected option goes under its text, so it is drawn first. For multi-line
      // text marked is empty, hence the test of the index.
      if (i < marked.size() && marked[i])
        c += "0.6 0.75 0.86 rg " +
             Numbers({border, y - kDescent * size - (kLeading - 1) * size / 2, width - 2 * border,
                      kLeading * size}) +
             "re f\n";
      const double w = Width(lines[i], size);
      const double x = align == 1 ? (width - w) / 2 : align == 2 ? width - inset - w : inset;
      // Each line has its own text object, so Td counts from the origin and not from the line
      // before. The colour is set again because a bar may have changed it.
      c += "BT\n" + colour + "/Helv " + Numbers({size}) + "Tf " + Numbers({x, y}) + "Td " +
           PdfString(lines[i]) + " Tj\nET\n";
      y -= kLeading * size;
    }
  } else {
    if (size <= 0) {
      // The height sets the size first: height 22 with border 1 leaves 20, and (20 - 2) / 1.15 =
      // 15.65.
      size = std::max(1.0, (innerH - 2) / kLeading);
      const double w = Width(text, size);
      // Width grows in step with size, so one division fits the text: 200 wide in a room of 100
      // halves the size. It does not go below 1.
      if (w > innerW && w > 0) size = std::max(1.0, size * innerW / w);
    }
    // Centres the span from descender to ascender about the middle: for height 20 and size 10 the
    // baseline is 10 - 10 * 0.511 / 2 = 7.445.
    const double y = height / 2 - size * (kAscent - kDescent) / 2;
    const int cells = static_cast<int>(d.Number(d.Inherited(widget, "/MaxLen"), 0));
    c += "BT\n" + colour + "/Helv " + Numbers({size}) + "Tf\n";
    if (type == "/Tx" && (flags & kComb) && cells > 0) {
      // One character a cell.
      const double cell = width / cells;
      // Characters beyond the last cell are dropped.
      for (std::size_t i = 0; i < text.size() && static_cast<int>(i) < cells; ++i) {
        const std::string one = text.substr(i, 1);
        // The character is centred in its cell. With cells 12 wide, an "A" of size 10 at index 2
        // starts at 24 + (12 - 6.67) / 2 = 26.665.
        const double x = cell * static_cast<double>(i) + (cell - Width(one, size)) / 2;
        // Tm places the character from the origin, whereas repeated Td operators would add up.
        c += "1 0 0 1 " + Numbers({x, y}) + "Tm " + PdfString(one) + " Tj\n";
      }
    } else {
      const double w = Width(text, size);
      const double x = align == 1 ? (width - w) / 2 : align == 2 ? width - inset - w : inset;
      c += Numbers({x, y}) + "Td " + PdfString(text) + " Tj\n";
    }
    c += "ET\n";
  }
  c += "Q\nEMC\n";

  // One font object serves the fields of the whole document; it is made for the first of them, and
  // 0 means not made yet.
  if (d.fieldFont == 0) {
    d.fieldFont = d.sink->NewObject();
    d.sink->WriteObject(rc, d.fieldFont,
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica"
                        " /Encoding /WinAnsiEncoding >>");
  }
  const int form = d.sink->NewObject();
  d.sink->WriteCompressedStream(
      rc, form,
      "/Type /XObject /Subtype /Form /BBox [" + Numbers({0, 0, width, height}) +
          "] /Resources << /Font << /Helv " + std::to_string(d.fieldFont) + " 0 R >> >>",
      c);
  return form;
}

void AddAnnotations(RunContext& rc, PdfDocument& d, qpdf_oh page, int rotate, PlacedForm& placed) {
  const auto& q = *d.q;
  const qpdf_oh annotations = d.Key(page, "/Annots");
  if (!q.qpdf_oh_is_array(d.pdf, annotations)) return;
  const int n = q.qpdf_oh_get_array_n_items(d.pdf, annotations);
  for (int i = 0; i < n; ++i) {
    const qpdf_oh a = q.qpdf_oh_get_array_item(d.pdf, annotations, i);
    if (!d.IsDict(a)) continue;
    const int flags = static_cast<int>(d.Number(d.Key(a, "/F"), 0));
    const std::string subtype = d.Name(d.Key(a, "/Subtype"));
    if ((flags & kPrint) == 0 || (flags & kHidden) != 0) continue;
    if ((flags & kInvisible) != 0 && !KnownKind(subtype)) continue;
    if (!d.Printed(d.Key(a, "/OC"))) continue;
    double rect[4];
    // An empty rectangle leaves nothing to draw and would give a scale of zero.
    if (!d.Rect(d.Key(a, "/Rect"), rect) || rect[2] <= rect[0] || rect[3] <= rect[1]) continue;

    const std::string fieldType = subtype == "/Widget" ? d.Name(d.Inherited(a, "/FT")) : "";
    const qpdf_oh appearance = NormalAppearance(d, a, fieldType);
    // The box and matrix of an appearance made here: the rectangle moved to the origin, unturned.
    // A stream from the document replaces them with its own.
    double bbox[4] = {0, 0, rect[2] - rect[0], rect[3] - rect[1]};
    Matrix m = {1, 0, 0, 1, 0, 0};
    int form = 0;
    // When the document asks for new appearances, text and choice fields are made afresh even if
    // they have a stream. Otherwise they and free text are made where no stream exists. Buttons
    // are not made.
    if (((fieldType == "/Tx" || fieldType == "/Ch") && d.needAppearances) ||
        ((fieldType == "/Tx" || fieldType == "/Ch" || subtype == "/FreeText") &&
         !IsAppearance(d, appearance))) {
      // Made once for a widget, however often its page is placed.
      const bool indirect = q.qpdf_oh_is_indirect(d.pdf, a);
      // The object's id is the key, so a widget written directly in the array has none to be found
      // by and is made each time.
      form = indirect ? d.madeAppearances.Find(d.Id(a)) : 0;
      if (form == 0) {
        form = FieldAppearance(rc, d, a, bbox[2], bbox[3]);
        if (indirect) d.madeAppearances.Set(d.Id(a), form);
      }
    } else if (d.IsStream(appearance)) {
      const qpdf_oh dict = q.qpdf_oh_get_dict(d.pdf, appearance);
      if (!d.Rect(d.Key(dict, "/BBox"), bbox)) continue;
      const qpdf_oh matrix = d.Key(dict, "/Matrix");
      // A missing or malformed matrix leaves the identity in place.
      if (q.qpdf_oh_is_array(d.pdf, matrix) && q.qpdf_oh_get_array_n_items(d.pdf, matrix) == 6)
        for (int k = 0; k < 6; ++k)
          m[k] = d.Number(q.qpdf_oh_get_array_item(d.pdf, matrix, k), m[k]);
      // Serialized queues the stream and gives a reference such as "12 0 R", from which the number
      // 12 is read.
      if (d.Is(d.Key(dict, "/Subtype"), "/Form")) {
        // Written once, however many annotations and pages show it.
        form = std::atoi(d.Serialized(appearance).c_str());
      } else {
        // Drawn as a form, which it must be.
        form = d.sink->NewObject();
        // The data stays encoded, so its filter entries are kept. The three entries left out are
        // the length and the two that are set here.
        d.sink->WriteStream(
            rc, form,
            "/Type /XObject /Subtype /Form" + d.Entries(dict, {"/Length", "/Type", "/Subtype"}),
            d.RawData(appearance));
      }
    }
    // Reached, for instance, by a button whose state has no stream.
    if (form == 0) continue;

    // The appearance's box, as its matrix turns it, fitted to the
    // rectangle.
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    // Bit 0 of the corner picks left or right, bit 1 bottom or top. All four are needed, because a
    // turning matrix can make any of them the extreme one.
    for (int corner = 0; corner < 4; ++corner) {
      const double x = bbox[corner & 1 ? 2 : 0], y = bbox[corner & 2 ? 3 : 1];
      const double tx = x * m[0] + y * m[2] + m[4], ty = x * m[1] + y * m[3] + m[5];
      lo[0] = std::min(lo[0], tx), lo[1] = std::min(lo[1], ty);
      hi[0] = std::max(hi[0], tx), hi[1] = std::max(hi[1], ty);
    }
    // A flat box would divide by zero below.
    if (hi[0] - lo[0] <= 0 || hi[1] - lo[1] <= 0) continue;
    const double sx = (rect[2] - rect[0]) / (hi[0] - lo[0]);
    const double sy = (rect[3] - rect[1]) / (hi[1] - lo[1]);
    // Scales, then shifts: a box from 0 to 50 fitted to a rectangle from 100 to 200 gets the scale
    // 2 and the shift 100.
    Matrix fit = {sx, 0, 0, sy, rect[0] - sx * lo[0], rect[1] - sy * lo[1]};
    if ((flags & kNoRotate) != 0 && rotate % 360 != 0) {
      // Upright on the turned page: turned back about its upper left
      // corner.
      const int quarter = ((rotate / 90) % 4 + 4) % 4;
      // The quarter turn is kept within 0 to 3, so -90 counts as 3. Exact sines and cosines avoid
      // the residue that computed ones leave.
      const double cs = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
      const double sn = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
      // Moves the upper left corner to the origin, turns counterclockwise against the page's
      // clockwise rotation, and moves it back. The products must follow in this order, or the
      // corner would not stay in place.
      const Matrix to = {1, 0, 0, 1, -rect[0], -rect[3]}, turn = {cs, sn, -sn, cs, 0, 0},
                   back = {1, 0, 0, 1, rect[0], rect[3]};
      Multiply(fit, to, fit);
      Multiply(fit, turn, fit);
      Multiply(fit, back, fit);
    }
    PlacedForm::Over over;
    over.form = form;
    std::copy(std::begin(fit), std::end(fit), over.matrix);
    placed.over.push_back(over);
  }
  // The forms queued above, and what they refer to, must reach the output, or the placed page
  // would name objects that do not exist.
  d.WriteQueued(rc);
}

}  // namespace velm
