/*
 * Reads a Type 1 font and writes a smaller one that holds only the chosen glyphs. Parse splits the
 * font into clear text and an encrypted part, decrypts the latter and records, as offsets into
 * that plain text, where the glyph count and each glyph entry lie. Read decodes just enough of a
 * glyph program for its width and the two glyphs an accented one is built from; Width and Subset
 * both rest on it. Subset splices the recorded ranges together, unchanged but for the font name,
 * the count and the ending, and encrypts the result anew. Parse must have succeeded before either
 * is called, since they use the offsets it stored.
 */
#include "device/Type1Subset.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velm {
namespace {

// The starting states of the cipher below, one for the whole private part and one for each glyph
// program inside it, so a glyph program is encrypted twice over.
constexpr uint16_t kEexecKey = 55665;
constexpr uint16_t kCharStringKey = 4330;

// Each byte is XORed with the high byte of a 16-bit state: from 55665 (0xD971) the first byte
// meets 0xD9. The state then moves on by the encrypted byte, so decryption has to start at the
// first byte of a part and cannot begin in the middle.
std::string Decrypt(std::string_view in, uint16_t r) {
  std::string out(in.size(), '\0');
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<uint8_t>(in[i]);
    out[i] = static_cast<char>(c ^ (r >> 8));
    // The product can pass the range of a signed 32-bit int, so the unsigned factors matter; the
    // cast keeps the low 16 bits as the new state.
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// The inverse of Decrypt. The state is advanced by the encrypted byte, here the output, there the
// input; feeding it the plain byte would break the round trip from the second byte on.
std::string Encrypt(std::string_view in, uint16_t r) {
  std::string out(in.size(), '\0');
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<uint8_t>(static_cast<uint8_t>(in[i]) ^ (r >> 8));
    out[i] = static_cast<char>(c);
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

// PostScript counts the null byte as white space too.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/':
    case '%':
      return true;
    default:
      return false;
  }
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The tokens of PostScript text, the binary data after RD skipped: what
// the private part and the clear part of a font are written in.
class Tokens {
 public:
  // Only a view of the text is held, so the string behind it must outlive the reader and stay
  // unchanged while tokens are in use.
  Tokens(std::string_view text, std::size_t from) : s_(text), i_(from) {}
  std::size_t Position() const { return i_; }
  // The next token ("" at the end); a name keeps its slash.
  std::string_view Next() {
    for (;;) {
      while (i_ < s_.size() && IsSpace(s_[i_])) ++i_;
      // A comment runs to the end of its line; after it the search starts over, as blanks or
      // another comment may follow.
      if (i_ < s_.size() && s_[i_] == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
        continue;
      }
      break;
    }
    start_ = i_;
    if (i_ >= s_.size()) return {};
    const char c = s_[i_];
    // A string is one token, nested parentheses included, so that a word such as /FontName inside
    // it is not taken for a key.
    if (c == '(') {
      int depth = 0;
      for (; i_ < s_.size(); ++i_) {
        if (s_[i_] == '\\') {
          // Skips the escaped character, so that \) does not close the string.
          ++i_;
        } else if (s_[i_] == '(') {
          ++depth;
        } else if (s_[i_] == ')' && --depth == 0) {
          ++i_;
          break;
        }
      }
    } else if (c == '<') {
      while (i_ < s_.size() && s_[i_] != '>') ++i_;
      if (i_ < s_.size()) ++i_;
    } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == '>' || c == ')') {
      ++i_;
    } else {
      ++i_;  // a name's slash, or the first character
      while (i_ < s_.size() && !IsSpace(s_[i_]) && !IsDelimiter(s_[i_])) ++i_;
    }
    std::string_view t = s_.substr(start_, i_ - start_);
    // Binary data: "n RD " and n bytes (-| for RD in some fonts).
    if ((t == "RD" || t == "-|") && number_ >= 0) {
      // The token before gave the length. In "/A 5 RD " the position is just after RD, so one
      // blank and 5 bytes are passed, 6 in all, and Position() is then the end of the data.
      // Without the skip, bytes that happen to spell "end" or "/CharStrings" would be read as
      // tokens.
      i_ = std::min(s_.size(), i_ + 1 + static_cast<std::size_t>(number_));
      number_ = -1;
      return t;
    }
    number_ = -1;
    // At most nine digits, which fit a long even where it has 32 bits. Signed numbers and forms
    // such as 8#40 leave number_ at -1.
    if (!t.empty() && t.size() < 10 && t[0] >= '0' && t[0] <= '9') {
      long v = 0;
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (r.ec == std::errc() && r.ptr == t.data() + t.size()) number_ = v;
    }
    return t;
  }
  std::size_t TokenStart() const { return start_; }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t start_ = 0;
  // The value of the last token if it was a plain unsigned integer, else -1; it is what tells a
  // use of RD from the bare word.
  long number_ = -1;
};

// The copy gives strtod the terminating null a view lacks. Text that is no number yields 0.
double NumberOf(std::string_view t) { return std::strtod(std::string(t).c_str(), nullptr); }

// Indexed by character code; nullptr marks a code without a glyph. The accented-glyph operator
// names its two parts by these codes, whatever encoding the font itself uses.
constexpr const char* kStandardEncoding[256] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, "space", "exclam", "quotedbl", "numbersign", "dollar", "percent",
    "ampersand", "quoteright", "parenleft", "parenright", "asterisk", "plus", "comma", "hyphen",
    "period", "slash", "zero", "one", "two", "three", "four", "five", "six", "seven", "eight",
    "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A", "B", "C",
    "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U",
    "V", "W", "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum",
    "underscore", "quoteleft", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "braceleft", "bar",
    "braceright", "asciitilde", nullptr,
    // 128
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr,
    // 161
    "exclamdown", "cent", "sterling", "fraction", "yen", "florin", "section", "currency",
    "quotesingle", "quotedblleft", "guillemotleft", "guilsinglleft", "guilsinglright", "fi", "fl",
    nullptr, "endash", "dagger", "daggerdbl", "periodcentered", nullptr, "paragraph", "bullet",
    "quotesinglbase", "quotedblbase", "quotedblright", "guillemotright", "ellipsis",
    "perthousand", nullptr, "questiondown", nullptr, "grave", "acute", "circumflex", "tilde",
    "macron", "breve", "dotaccent", "dieresis", nullptr, "ring", "cedilla", nullptr,
    "hungarumlaut", "ogonek", "caron", "emdash",
    // 209
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "AE", nullptr, "ordfeminine", nullptr,
    nullptr, nullptr, nullptr, "Lslash", "Oslash", "OE", "ordmasculine", nullptr, nullptr,
    nullptr, nullptr, nullptr, "ae", nullptr, nullptr, nullptr, "dotlessi", nullptr, nullptr,
    "lslash", "oslash", "oe", "germandbls", nullptr, nullptr, nullptr, nullptr};
static_assert(sizeof kStandardEncoding / sizeof kStandardEncoding[0] == 256);

}  // namespace

// Empty for codes outside 0 to 255 as well as for unassigned ones, so callers can pass numbers
// straight from a glyph program.
std::string_view StandardEncodingName(int code) {
  if (code < 0 || code > 255 || kStandardEncoding[code] == nullptr) return {};
  return kStandardEncoding[code];
}

bool Type1Font::Parse(std::string_view file) {
  std::string encrypted;
  clear_.clear();
  if (file.size() > 6 && static_cast<uint8_t>(file[0]) == 0x80) {
    // PFB: segments of clear text (1) and binary (2) up to the end (3).
    std::size_t i = 0;
    bool sawBinary = false;
    while (i + 2 <= file.size() && static_cast<uint8_t>(file[i]) == 0x80) {
      const int type = static_cast<uint8_t>(file[i + 1]);
      // The end marker has no length field, so it is tested before the six-byte header is
      // required.
      if (type == 3 || i + 6 > file.size()) break;
      // The length is little-endian: bytes 2C 01 00 00 mean 300.
      const std::size_t n = static_cast<uint8_t>(file[i + 2]) |
                            static_cast<std::size_t>(static_cast<uint8_t>(file[i + 3])) << 8 |
                            static_cast<std::size_t>(static_cast<uint8_t>(file[i + 4])) << 16 |
                            static_cast<std::size_t>(static_cast<uint8_t>(file[i + 5])) << 24;
      i += 6;
      if (n > file.size() - i) return false;
      // Clear text after the binary segments is the trailer of zeros, which Subset writes itself.
      if (type == 1 && !sawBinary) clear_.append(file.substr(i, n));
      if (type == 2) {
        encrypted.append(file.substr(i, n));
        sawBinary = true;
      }
      i += n;
    }
    const std::size_t e = clear_.rfind("eexec");
    if (e == std::string::npos) return false;
    // Cut right after the word, as in the other branch; Subset adds the line end back.
    clear_.resize(e + 5);
  } else {
    const std::size_t e = file.find("eexec");
    if (e == std::string_view::npos) return false;
    clear_.assign(file.substr(0, e + 5));
    std::size_t from = e + 5;
    while (from < file.size() && (file[from] == '\r' || file[from] == '\n' || file[from] == ' ' ||
                                  file[from] == '\t'))
      ++from;
    // The encrypted part ends where the zeros before cleartomark begin.
    std::size_t to = file.rfind("cleartomark");
    // A cleartomark found before the encrypted part is not the trailer's, so the body then runs to
    // the end of the file.
    if (to == std::string_view::npos || to < from) to = file.size();
    while (to > from && (file[to - 1] == '0' || IsSpace(file[to - 1]))) --to;
    std::string_view body = file.substr(from, to - from);
    // The part may be binary or hexadecimal; it is taken as hexadecimal when its first four
    // characters are all hex digits.
    bool hex = body.size() >= 4;
    for (std::size_t k = 0; k < 4 && k < body.size(); ++k) hex = hex && HexValue(body[k]) >= 0;
    if (hex) {
      int high = -1;
      for (char c : body) {
        const int v = HexValue(c);
        // Line breaks between digits are passed over, even between the two halves of a byte.
        if (v < 0) continue;
        if (high < 0) {
          high = v;
        } else {
          encrypted += static_cast<char>(high * 16 + v);
          high = -1;
        }
      }
    } else {
      encrypted.assign(body);
    }
  }
  if (encrypted.size() < 4) return false;
  // The plain text keeps its four lead bytes, so all offsets below count from them; the reader
  // further down starts at 4 to pass them.
  private_ = Decrypt(encrypted, kEexecKey);

  // The clear part: the name, box, angle, pitch and encoding.
  {
    Tokens t(clear_, 0);
    for (std::string_view tok = t.Next(); !tok.empty(); tok = t.Next()) {
      if (tok == "/FontName") {
        const std::string_view name = t.Next();
        if (name.size() > 1 && name[0] == '/') fontName_ = std::string(name.substr(1));
      } else if (tok == "/FontBBox") {
        t.Next();  // { or [
        for (double& v : bbox) v = NumberOf(t.Next());
      } else if (tok == "/ItalicAngle") {
        italicAngle = NumberOf(t.Next());
      } else if (tok == "/isFixedPitch") {
        fixedPitch = t.Next() == "true";
      } else if (tok == "/Encoding") {
        // True for "/Encoding StandardEncoding def", false for an array such as "/Encoding 256
        // array".
        standardEncoding = t.Next() == "StandardEncoding";
      }
    }
  }
  if (fontName_.empty()) return false;

  // The private part, up to the glyph programs.
  Tokens t(private_, 4);
  std::string_view tok;
  // The subroutines come by here as well; their binary data is skipped by the reader, so only a
  // real key can end the loop.
  for (tok = t.Next(); !tok.empty() && tok != "/CharStrings"; tok = t.Next()) {
    if (tok == "/lenIV") {
      lenIV_ = static_cast<int>(NumberOf(t.Next()));
    } else if (tok == "/StdVW") {
      if (t.Next() == "[") stemV = NumberOf(t.Next());
    }
  }
  if (tok.empty()) return false;
  t.Next();
  // The range of the count alone, "269" in "/CharStrings 269 dict dup begin", so that Subset can
  // put another number in its place.
  countBegin_ = t.TokenStart();
  countEnd_ = t.Position();
  // "dict dup begin" or "dict begin"
  for (tok = t.Next(); !tok.empty() && tok != "begin"; tok = t.Next()) {
  }
  entriesBegin_ = t.Position();
  order_.clear();
  glyphs_.clear();
  // One entry per turn, up to the "end" of the dictionary; text that runs out before it makes the
  // parse fail.
  for (;;) {
    tok = t.Next();
    if (tok.empty()) return false;
    if (tok == "end") {
      entriesEnd_ = t.TokenStart();
      break;
    }
    if (tok[0] != '/') continue;
    Entry e;
    e.begin = t.TokenStart();
    const std::string_view name = tok.substr(1);
    const std::string_view count = t.Next();
    const std::string_view rd = t.Next();
    if (rd != "RD" && rd != "-|") return false;
    e.length = static_cast<std::size_t>(NumberOf(count));
    // The reader now stands just behind the binary data, so its start is found by going back over
    // its length.
    e.data = t.Position() - e.length;
    t.Next();  // ND, |- or "noaccess def"
    // "noaccess def" is two tokens, and the entry must reach past the second to be copied whole.
    if (private_.compare(t.TokenStart(), 8, "noaccess") == 0) t.Next();
    e.end = t.Position();
    if (e.end > private_.size() || e.data < e.begin) return false;
    glyphs_.emplace(name, order_.size());
    order_.push_back(e);
  }
  // Subset puts .notdef into every font it writes, so a font without it is refused here.
  return glyphs_.count(".notdef") > 0;
}

Type1Font::Outline Type1Font::Read(const Entry& e) const {
  Outline o;
  // A negative lenIV_ means the programs are not encrypted; otherwise it is the number of lead
  // bytes to pass over after decryption.
  std::string code = lenIV_ < 0 ? private_.substr(e.data, e.length)
                                : Decrypt(std::string_view(private_).substr(e.data, e.length),
                                          kCharStringKey);
  std::size_t i = lenIV_ > 0 ? static_cast<std::size_t>(lenIV_) : 0;
  double stack[24];
  int n = 0;
  // Gives 0 past the end, so a number or operator cut short does not read outside the program.
  auto byte = [&](std::size_t k) { return k < code.size() ? static_cast<uint8_t>(code[k]) : 0; };
  while (i < code.size()) {
    const int v = byte(i);
    // Bytes from 32 up begin a number: 139 is 0 and 246 is 107; 247 followed by 0 is 108; 251
    // followed by 0 is -108; 255 is followed by a 32-bit integer, high byte first.
    if (v >= 32) {
      double value;
      if (v <= 246) {
        value = v - 139;
        i += 1;
      } else if (v <= 250) {
        value = (v - 247) * 256 + byte(i + 1) + 108;
        i += 2;
      } else if (v <= 254) {
        value = -(v - 251) * 256 - byte(i + 1) - 108;
        i += 2;
      } else {
        value = static_cast<int32_t>(static_cast<uint32_t>(byte(i + 1)) << 24 |
                                     static_cast<uint32_t>(byte(i + 2)) << 16 |
                                     static_cast<uint32_t>(byte(i + 3)) << 8 | byte(i + 4));
        i += 5;
      }
      if (n < 24) stack[n++] = value;
      continue;
    }
    int op = v;
    ++i;
    if (v == 12) {
      // Two-byte operators are moved to 100 and up, clear of the one-byte ones below 32: 12
      // followed by 7 becomes 107.
      op = 100 + byte(i);
      ++i;
    }
    if (op == 112 && n >= 2) {  // div
      // The quotient stays on the stack for the operator that follows: 0 1201 2 div leaves 0
      // 600.5, from which hsbw takes the width 600.5. Hence the continue, past the clearing of the
      // stack.
      stack[n - 2] = stack[n - 1] != 0 ? stack[n - 2] / stack[n - 1] : 0;
      --n;
      continue;
    }
    if (op == 13 && n >= 2) o.width = stack[1];   // hsbw
    if (op == 107 && n >= 4) o.width = stack[2];  // sbw
    if (op == 106 && n >= 5) {                    // seac
      o.base = static_cast<int>(stack[3]);
      o.accent = static_cast<int>(stack[4]);
      break;
    }
    if (op == 14) break;  // endchar
    // Every other operator uses up its operands; left in place, they would shift the positions
    // read above.
    n = 0;
  }
  return o;
}

// -1 tells a glyph the font lacks from one whose width is 0.
double Type1Font::Width(std::string_view glyph) const {
  const auto it = glyphs_.find(glyph);
  if (it == glyphs_.end()) return -1;
  return Read(order_[it->second]).width;
}

Type1Font::Program Type1Font::Subset(const std::set<std::string, std::less<>>& glyphs,
                                     std::string_view fontName) const {
  // Parallel to order_, so the kept glyphs are written in the order of the source font, and a
  // glyph asked for twice is written once.
  std::vector<bool> keep(order_.size(), false);
  auto take = [&](std::string_view name) {
    const auto it = glyphs_.find(name);
    if (it == glyphs_.end() || keep[it->second]) return;
    keep[it->second] = true;
    // An accented glyph drawn from two others needs them too.
    const Outline o = Read(order_[it->second]);
    // With 65 and 194 as the codes, "A" and "acute" are kept beside the accented glyph. Codes
    // without a name are passed over.
    for (int part : {o.base, o.accent}) {
      const std::string_view p = StandardEncodingName(part);
      if (const auto pt = glyphs_.find(p); !p.empty() && pt != glyphs_.end())
        keep[pt->second] = true;
    }
  };
  // Taken whether asked for or not. Names the font lacks are silently ignored by take.
  take(".notdef");
  for (const std::string& g : glyphs) take(g);
  std::size_t kept = 0;
  for (bool k : keep) kept += k ? 1 : 0;

  Program p;
  // The clear part under the new name.
  std::string clear = clear_;
  const std::size_t at = clear.find("/FontName");
  if (at != std::string::npos) {
    Tokens t(clear, at);
    t.Next();
    const std::string_view old = t.Next();
    const std::size_t begin = t.TokenStart();
    // The old token includes its slash, so the new name gets one too. The token is a view into the
    // string being changed and must not be used after this.
    clear.replace(begin, old.size(), "/" + std::string(fontName));
  }
  clear += '\n';
  // The text up to the count starts with the source's four lead bytes, so none have to be made up
  // for the encryption.
  std::string plain = private_.substr(0, countBegin_);
  plain += std::to_string(kept);
  plain.append(private_, countEnd_, entriesBegin_ - countEnd_);
  for (std::size_t k = 0; k < order_.size(); ++k) {
    if (!keep[k]) continue;
    plain += '\n';
    plain.append(private_, order_[k].begin, order_[k].end - order_[k].begin);
  }
  plain += '\n';
  // From the "end" of the glyph dictionary on, everything is copied.
  plain.append(private_, entriesEnd_, std::string::npos);
  // A binary encrypted part whose last bytes are '0's or blanks cannot be
  // told from the zeros after it, so that reading cut them (URW's
  // NimbusMonoPS-Italic ends so): the part ends with "closefile" and a line
  // end again, without which FreeType (poppler, browsers) reads on into the
  // zeros and refuses the font.
  if (const std::size_t cur = plain.rfind("currentfile"); cur != std::string::npos) {
    std::string_view rest = std::string_view(plain).substr(cur + 11);
    while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
    // Holds when what follows is nothing, a cut word such as "close", or the whole "closefile";
    // with any other text the ending is left alone.
    if (std::string_view("closefile").starts_with(rest)) {
      plain.resize(cur + 11);
      plain += " closefile\n";
    }
  }
  if (plain.empty() || !IsSpace(plain.back())) plain += '\n';
  const std::string encrypted = Encrypt(plain, kEexecKey);
  std::string trailer;
  for (int line = 0; line < 8; ++line) trailer += std::string(64, '0') + "\n";
  trailer += "cleartomark\n";
  // The lengths of the clear, encrypted and trailing parts, in bytes and in the order they are
  // joined, so they add up to the size of the data. The trailer is 8 lines of 65 bytes and one of
  // 12, so 532.
  p.length1 = clear.size();
  p.length2 = encrypted.size();
  p.length3 = trailer.size();
  p.data = clear + encrypted + trailer;
  return p;
}

}  // namespace velm
