// Sections of counted data (%%BeginBinary, %%BeginData): images and fonts
// whose bytes may hold anything, even what looks like a page comment or a
// byte 4. Their bytes are never scanned and are copied as they are.
#pragma once

#include <cstdint>
#include <string_view>

namespace velm {

struct CountedData {
  int64_t count = 0;   // bytes or lines after the comment's line
  bool lines = false;  // counted in lines rather than bytes
};

// Whether the line (its kept characters, in upper case) opens a section;
// its size then goes to data.
bool OpensCountedData(std::string_view upperLine, CountedData& data);

}  // namespace velm
