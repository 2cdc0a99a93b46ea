// Which characters make a run of right-to-left text: the run a line shows
// in visual order (the rest of the line keeps its order and columns).
#pragma once

namespace velm {

// Hebrew, Arabic, Syriac, Thaana, N'Ko and the rest of their blocks, their
// presentation forms, and the right-to-left scripts beyond the first plane.
inline bool IsRightToLeft(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F;
}

// What may stand inside a right-to-left run without ending it: blanks,
// digits and punctuation (weak and neutral characters). A letter of a
// left-to-right script or a control ends it.
inline bool StaysInRightToLeftRun(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7F && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  return IsRightToLeft(c) || (c >= 0xA0 && c <= 0xBF && c != 0xAA && c != 0xB5 && c != 0xBA) ||
         (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || c == 0x0300;
}

// Of the characters that stay in a run, those that end it where nothing
// right to left follows: the blanks and punctuation between it and the
// left-to-right text after it belong to that text.
inline bool EndsRightToLeftRun(char32_t c) { return IsRightToLeft(c) || (c >= '0' && c <= '9'); }

// The Arabic letter a presentation form (a joined form) shows, for text
// extraction; any other character as it is.
char32_t LetterOfPresentationForm(char32_t c);

}  // namespace velm
