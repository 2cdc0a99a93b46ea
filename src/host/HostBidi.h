// The Unicode bidirectional algorithm and Arabic joining through FriBidi,
// loaded the first time a line has right-to-left text: a job of Latin text
// never maps it.
#pragma once

namespace velm::host {

// The n characters (at most kMostRunChars) of a line with right-to-left
// text, read left to right, in the order they are seen: Arabic letters in
// their joined presentation forms, mirrored brackets mirrored, one
// character for each one read, so that each keeps its cell. False (visual
// untouched) where FriBidi cannot be loaded or fails.
constexpr int kMostRunChars = 256;
bool RightToLeftVisualOrder(const char32_t* logical, int n, char32_t* visual);

}  // namespace velm::host
