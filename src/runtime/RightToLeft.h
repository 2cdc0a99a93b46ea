// Right-to-left text: the characters that make a line shown in visual
// order, and the letters of the forms it is shown in.
#pragma once

namespace velm {

// Hebrew, Arabic, Syriac, Thaana, N'Ko and the rest of their blocks, their
// presentation forms, and the right-to-left scripts beyond the first plane.
inline bool IsRightToLeft(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFC) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F;
}

// The Arabic letter a presentation form (a joined form) shows, for text
// extraction; any other character as it is.
char32_t LetterOfPresentationForm(char32_t c);

}  // namespace velm
