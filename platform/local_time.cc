#include "platform/local_time.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <unordered_map>

namespace tavrel::platform {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view zoneID) {
  if (zoneID.empty()) {
    // ICU reads $TZ once and caches it, so ask the host afresh each time.
    icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  }
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(zoneID)));
}

// The formatter of a pattern (Gregorian calendar, en_US_POSIX), made once per thread and
// pattern and then reused with the zone of each call: building one loads locale data and
// costs far more than formatting with it. Null for a pattern ICU refuses. A thread keeps at
// most kMaxFormatters; a further pattern starts the set afresh.
icu::SimpleDateFormat* formatterFor(std::string_view pattern) {
  constexpr size_t kMaxFormatters = 16;
  thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
  auto found = formatters.find(std::string(pattern));
  if (found != formatters.end()) return found->second.get();
  if (formatters.size() >= kMaxFormatters) formatters.clear();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale posix("en_US_POSIX");
  auto calendar = std::make_unique<icu::GregorianCalendar>(posix, status);
  auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), posix, status);
  if (U_FAILURE(status)) format.reset();
  if (format) format->adoptCalendar(calendar.release());
  return formatters.emplace(std::string(pattern), std::move(format)).first->second.get();
}

}  // namespace

std::string formatLocalTime(int64_t ms, std::string_view pattern, std::string_view zoneID) {
  std::unique_ptr<icu::TimeZone> zone = zoneNamed(zoneID);
  icu::SimpleDateFormat* format = formatterFor(pattern);
  if (format == nullptr) return {};
  format->adoptTimeZone(zone.release());
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

bool isKnownTimeZone(std::string_view zoneID) {
  if (zoneID.empty()) return false;
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(zoneID)));
  return zone && *zone != icu::TimeZone::getUnknown();
}

}  // namespace tavrel::platform
