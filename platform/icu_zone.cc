#include "platform/icu_zone.h"

#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavrel::platform {

icu::TimeZone* newICUZone(std::string_view zoneID) {
  if (!zoneID.empty()) {
    return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
        icu::StringPiece(zoneID.data(), static_cast<int32_t>(zoneID.size()))));
  }
  // Asking the host costs a read of the zone file and several system calls, far more than
  // formatting a time, so it is not asked for every row of a long listing. ICU reads $TZ
  // once and caches it, so its default zone is replaced whenever $TZ changes.
  static std::mutex mu;
  static std::optional<std::string> readFor;  // "=" and $TZ, or empty when $TZ is unset
  static std::unique_ptr<icu::TimeZone> host;
  const char* tz = std::getenv("TZ");
  std::string key = tz == nullptr ? std::string() : "=" + std::string(tz);
  std::lock_guard lock(mu);
  if (!host || readFor != key) {
    host.reset(icu::TimeZone::detectHostTimeZone());
    icu::TimeZone::adoptDefault(host->clone());
    readFor = std::move(key);
  }
  return host->clone();
}

}  // namespace tavrel::platform
