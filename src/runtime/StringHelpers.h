// Small text operations several Parts share. Positions count from 1; 0
// means not found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// Head and tail around the first c; the tail is empty when there is none.
void SplitAt(char c, std::string_view source, std::string& head, std::string& tail);
void UpcaseInPlace(std::string& text);
std::string Upcased(std::string_view text);
inline char UpcaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string TrimLeading(std::string_view text);
std::string TrimTrailing(std::string_view text);
std::string PadRight(std::string_view text, std::size_t n);
std::string IntToText(int64_t value);
std::string ZeroPadded(int value, int width);
void ReplaceChar(std::string& text, char a, char b);

}  // namespace velm
