// Small text operations shared across the program. Positions count from 1; 0
// means not found.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

// Head and tail around the first c; the tail is empty when there is none.
void SplitAt(char c, std::string_view source, std::string& head, std::string& tail);

// The items of a list such as the file-spec list, taken from its front as
// SplitAt would take them, in one pass: a loop of SplitAt copies the rest
// of the list at every step, which a list of tens of thousands of names
// makes slow.
class ListItems {
 public:
  ListItems(std::string_view list, char separator) : list_(list), separator_(separator) {}
  // The next item; false when the list is used up.
  bool Next(std::string_view& item) {
    if (at_ >= list_.size()) return false;
    std::size_t end = list_.find(separator_, at_);
    if (end == std::string_view::npos) end = list_.size();
    item = list_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

 private:
  std::string_view list_;
  char separator_;
  std::size_t at_ = 0;
};
void UpcaseInPlace(std::string& text);
std::string Upcased(std::string_view text);
inline char UpcaseChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string TrimLeading(std::string_view text);
std::string TrimTrailing(std::string_view text);
std::string PadRight(std::string_view text, std::size_t n);
std::string IntToText(int64_t value);
std::string ZeroPadded(int value, int width);
void ReplaceChar(std::string& text, char a, char b);
// The file-spec list separates its items with '|'; a name that holds one
// (a host file may) keeps it escaped in the list, and so the escape byte.
constexpr char kFileSpecEscape = 27;
inline void AppendFileSpecChar(std::string& list, char c) {
  if (c == '|' || c == kFileSpecEscape) {
    list.push_back(kFileSpecEscape);
    c = c == '|' ? '!' : kFileSpecEscape;
  }
  list.push_back(c);
}
// An item of the file-spec list as the name it stands for.
std::string FileSpecOfItem(std::string_view item);
// A file spec (upper-cased) that names standard input.
inline bool NamesStandardInput(std::string_view upper) {
  return upper == "CON" || upper == "STDIN";
}

}  // namespace velm
