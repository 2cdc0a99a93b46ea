// Times on the host: the current date and time, file times in the packed
// form and exactly, and SOURCE_DATE_EPOCH for reproducible output.
#include <time.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "host/HostPlatform.h"

namespace velm {

bool host::SourceDateEpoch(time_t& seconds) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::strlen(text);
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value < 0) return false;
  seconds = static_cast<time_t>(value);
  return true;
}

namespace {

// Broken-down time packed as DOS packs it; years before 1980 or after 2107
// become the nearest representable moment.
uint32_t PackClamped(const tm& t) {
  DateTime dt{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  if (dt.year < 1980) dt = DateTime{1980, 1, 1, 0, 0, 0};
  if (dt.year > 2107) dt = DateTime{2107, 12, 31, 23, 59, 58};
  return PackDosDateTime(dt);
}

}  // namespace

uint32_t host::PackEntryTime(time_t modified) {
  time_t epoch = 0;
  tm utc{};
  if (!SourceDateEpoch(epoch) || modified <= epoch || gmtime_r(&epoch, &utc) == nullptr)
    return PackHostTime(modified);
  return PackClamped(utc);
}

uint32_t host::PackHostTime(time_t seconds) {
  tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return PackDosDateTime(DateTime{});
  return PackClamped(local);
}

DateTime host::EntryDateTime(time_t modified) {
  time_t epoch = 0;
  tm parts{};
  // As PackEntryTime: with SOURCE_DATE_EPOCH no later than that moment, in
  // UTC.
  if (SourceDateEpoch(epoch) && modified > epoch) {
    if (gmtime_r(&epoch, &parts) == nullptr) return DateTime{};
  } else if (localtime_r(&modified, &parts) == nullptr) {
    return DateTime{};
  }
  return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

DateTime HostPlatform::CurrentDateTime() {
  time_t now = time(nullptr);
  tm parts{};
  time_t epoch = 0;
  // With SOURCE_DATE_EPOCH the moment it names, in UTC, so that output can
  // be reproduced byte for byte.
  if (!host::SourceDateEpoch(epoch) || gmtime_r(&epoch, &parts) == nullptr)
    localtime_r(&now, &parts);
  return DateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

}  // namespace velm
