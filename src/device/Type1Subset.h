// A Type 1 font program taken apart for embedding a subset of it in a PDF
// document: the clear part, the decrypted private part with its glyph
// programs (CharStrings) found, the metrics a font descriptor gives.
//
// Type 1 rather than CFF: the system's free Courier is stored as Type 1
// (the files Ghostscript itself uses), and a subset of it is the font
// program with the unused glyph programs left out and encrypted again,
// without reading or rewriting any outline; every reader of PDF takes it.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velm {

class Type1Font {
 public:
  Type1Font() = default;
  // Its glyphs' names point into its own text.
  Type1Font(const Type1Font&) = delete;
  Type1Font& operator=(const Type1Font&) = delete;

  // Takes the file's bytes apart: PFB (segments), PFA (hexadecimal
  // eexec part) or the binary form. False when they are not a Type 1 font
  // this can take apart.
  bool Parse(std::string_view file);

  const std::string& FontName() const { return fontName_; }
  bool Has(std::string_view glyph) const { return glyphs_.find(glyph) != glyphs_.end(); }
  // The glyph's advance, in the font's units (1000 to the size); -1 when
  // the font has no such glyph.
  double Width(std::string_view glyph) const;

  double bbox[4] = {0, -250, 1000, 900};
  double italicAngle = 0;
  bool fixedPitch = false;
  double stemV = 80;
  bool standardEncoding = false;  // its own encoding is StandardEncoding

  // The program with only these glyphs (and .notdef, and the parts of the
  // accented glyphs built from others) under the new name; every Subrs
  // entry is kept. The lengths of its clear, encrypted and trailing parts
  // are the stream's /Length1, /Length2 and /Length3.
  struct Program {
    std::string data;
    std::size_t length1 = 0, length2 = 0, length3 = 0;
  };
  Program Subset(const std::set<std::string, std::less<>>& glyphs,
                 std::string_view fontName) const;

 private:
  struct Entry {
    std::size_t begin = 0, end = 0;    // the whole "/name n RD ... ND" in private_
    std::size_t data = 0, length = 0;  // its encrypted glyph program
  };
  // The numbers and operators of a glyph program that a subset needs:
  // its advance, and the two glyphs an accented one is built of.
  struct Outline {
    double width = -1;
    int base = -1, accent = -1;  // StandardEncoding codes (seac)
  };
  Outline Read(const Entry& e) const;

  std::string clear_;    // up to and with "eexec"
  std::string private_;  // decrypted, its four leading bytes included
  std::size_t countBegin_ = 0, countEnd_ = 0;      // the CharStrings dictionary's size
  std::size_t entriesBegin_ = 0, entriesEnd_ = 0;  // its entries
  std::vector<Entry> order_;
  // Name (in private_) -> index in order_.
  std::unordered_map<std::string_view, std::size_t> glyphs_;
  int lenIV_ = 4;
  std::string fontName_;
};

// The glyph name of a StandardEncoding code; empty where it has none.
std::string_view StandardEncodingName(int code);

}  // namespace velm
