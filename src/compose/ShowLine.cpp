#include "compose/ShowLine.h"

#include <cstring>

#include "runtime/RunContext.h"

namespace velm {

void WriteShowLine(RunContext& rc, const LineBuffer& line) {
  if (line.Empty()) return;
  static constexpr char kShow[] = ") show";
  char out[LineBuffer::kCapacity + sizeof kShow + 1];
  out[0] = '(';
  std::memcpy(out + 1, line.data, static_cast<std::size_t>(line.length));
  std::memcpy(out + 1 + line.length, kShow, sizeof kShow - 1);
  rc.output.WriteLine(rc, std::string_view(out, static_cast<std::size_t>(line.length) + sizeof kShow));
}

void ShowText(RunContext& rc, std::string_view text) {
  if (!rc.job.pageSelected) return;
  LineBuffer line;
  for (char c : text) {
    if (line.length >= kShowFlushAt) {
      WriteShowLine(rc, line);
      line.Clear();
    }
    AppendShowChar(line, static_cast<unsigned char>(c));
  }
  WriteShowLine(rc, line);
}

}  // namespace velm
