/*
 * Works out a converter's time limit from its input size and the environment, which is read anew
 * on each call.
 */
#include "host/HostConverterLimit.h"

#include <algorithm>
#include <cstdlib>

namespace velm::host {
namespace {

constexpr int64_t kBaseSeconds = 30;
constexpr int64_t kSecondsPerMegabyte = 2;
constexpr int64_t kMostBaseSeconds = 24 * 60 * 60;

}  // namespace

int ConverterTimeLimitSeconds(int64_t inputBytes) {
  int64_t base = kBaseSeconds;
  if (const char* text = std::getenv("VELM_CONVERTER_TIME_LIMIT");
      text != nullptr && *text != '\0') {
    char* end = nullptr;
    const long long chosen = std::strtoll(text, &end, 10);
    if (*end == '\0' && chosen > 0 && chosen <= kMostBaseSeconds) base = chosen;
  }
  // Clamped so that the doubling cannot overflow and a negative size counts as 0; 10 MiB gives 30
  // + 20 = 50 seconds.
  const int64_t size = std::clamp<int64_t>(inputBytes, 0, int64_t{1} << 50);
  return static_cast<int>(
      std::min<int64_t>(base + ((kSecondsPerMegabyte * size) >> 20), int64_t{1} << 30));
}

}  // namespace velm::host
