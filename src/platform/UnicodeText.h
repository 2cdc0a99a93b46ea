// Text saved as UTF-16 or UTF-32 (what Windows calls "Unicode"), known by
// its byte-order mark, and its characters written out as UTF-8: the one
// encoding the formatter reads besides the code pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velm {

// Appends the UTF-8 form of c.
void AppendUtf8(std::string& out, char32_t c);

enum class UnicodeForm : uint8_t { kNone, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// The form that the byte-order mark at the start of `p` announces; kNone
// without one. FF FE 00 00 is taken as UTF-32: a UTF-16 text does not
// begin with a NUL.
UnicodeForm UnicodeFormOfMark(const uint8_t* p, std::size_t n);
// The bytes of the form's byte-order mark (0 for kNone).
std::size_t MarkSize(UnicodeForm form);

// The first bytes of a file in the form (its mark included) read as text:
// at most one unit in ten is what text does not hold (a lone surrogate, a
// private-use or non-character, a control code text does not use, a value
// beyond U+10FFFF). Binary data that happens to begin like a mark does not
// pass.
bool LooksLikeUnicodeText(UnicodeForm form, const uint8_t* p, std::size_t n);

// Turns the code units after the mark into UTF-8, block by block: a unit
// or a surrogate pair cut by the end of a block waits for the next one.
// What cannot be a character (a lone surrogate, a value beyond U+10FFFF,
// a unit cut short by the end of the file) becomes U+FFFD, so nothing is
// dropped without a mark.
class Utf8Transcoder {
 public:
  explicit Utf8Transcoder(UnicodeForm form) : form_(form) {}
  void Feed(const uint8_t* p, std::size_t n, std::string& out);
  void Finish(std::string& out);

 private:
  void Unit(uint32_t u, std::string& out);
  UnicodeForm form_;
  uint8_t pending_[4] = {};
  std::size_t pendingCount_ = 0;
  uint32_t highSurrogate_ = 0;  // 0: none waiting
};

}  // namespace velm
