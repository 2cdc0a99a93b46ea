// UTF-8: decoding one character, telling a valid text from any other, and
// turning text of either kind into UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/UnicodeText.h"  // AppendUtf8

namespace velm {

constexpr char32_t kReplacementChar = 0xFFFD;

// A byte inside a sequence, after its lead byte.
inline bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of the sequence a lead byte begins (1 to 4); 0 for a byte that
// begins none (a continuation byte, C0, C1, F5 to FF).
int Utf8SequenceLength(uint8_t lead);

// The sequences of three and four bytes, and the invalid ones.
int DecodeLongerUtf8(const uint8_t* p, const uint8_t* end, char32_t& c);

// Decodes the character at p (p < end). Returns the bytes it takes; a byte
// that starts no valid sequence (or one cut short by end) takes 1 and gives
// U+FFFD. Overlong forms, surrogates and values above U+10FFFF are invalid.
// ASCII and the two-byte sequences (the Latin letters) are decoded inline.
inline int DecodeUtf8(const uint8_t* p, const uint8_t* end, char32_t& c) {
  const uint8_t lead = p[0];
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead < 0xE0 && end - p >= 2 && IsContinuationByte(static_cast<char>(p[1]))) {
    c = static_cast<char32_t>((lead & 0x1F) << 6 | (p[1] & 0x3F));
    return 2;
  }
  return DecodeLongerUtf8(p, end, c);
}

// Counts, in a text given in pieces, the valid sequences of two to four
// bytes and the bytes that begin or continue none (each stray byte is
// one). A sequence cut short by the end of the text counts as neither.
class Utf8Tally {
 public:
  void Feed(const uint8_t* p, std::size_t n);
  // The same up to the first stray byte: false once there is one (no need
  // to feed more).
  bool FeedWhileValid(const uint8_t* p, std::size_t n);
  int64_t valid() const { return valid_; }
  int64_t stray() const { return stray_; }
  // A text is mostly UTF-8 when it has valid sequences and at least four
  // in five of its characters above ASCII are valid ones.
  bool MostlyUtf8() const { return valid_ > 0 && valid_ >= 4 * stray_; }
  // The text so far ends inside a sequence.
  bool CutShort() const { return pending_ != 0; }

 private:
  template <bool kStopAtStray>
  bool Scan(const uint8_t* p, std::size_t n);

  int64_t valid_ = 0;
  int64_t stray_ = 0;
  int pending_ = 0;  // continuation bytes still expected
  int seen_ = 0;     // continuation bytes of the sequence seen so far
  uint8_t low_ = 0x80;
  uint8_t high_ = 0xBF;
};

// Checks a text given in pieces: Feed each piece in order, then ask
// Valid(). The tally's count, stopped at the first stray byte.
class Utf8Validator {
 public:
  // False once the text is known to be invalid (no need to feed more).
  bool Feed(const uint8_t* p, std::size_t n) {
    return tally_.stray() == 0 && tally_.FeedWhileValid(p, n);
  }
  bool Valid() const { return tally_.stray() == 0 && !tally_.CutShort(); }
  // Valid up to a sequence cut short by the end of the text.
  bool ValidButCutShort() const { return tally_.stray() == 0; }

 private:
  Utf8Tally tally_;
};

bool IsValidUtf8(std::string_view text);

// True when every byte is below 128: the common case, which needs no
// decoding at all.
bool IsAscii(std::string_view text);

// The text in UTF-8: as it is when it is valid UTF-8 (plain ASCII
// included), else each byte read in the single-byte code page (bytes 128
// to 255 as codePage gives them; nullptr: the replacement character).
std::string ToUtf8(std::string_view text, const char16_t* codePage);
// The same in place; nothing to do for plain ASCII and valid UTF-8.
void MakeUtf8(std::string& text, const char16_t* codePage);

}  // namespace velm
