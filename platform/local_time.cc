#include "platform/local_time.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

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

}  // namespace

std::string formatLocalTime(int64_t ms, std::string_view pattern, std::string_view zoneID) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale posix("en_US_POSIX");
  std::unique_ptr<icu::TimeZone> zone = zoneNamed(zoneID);
  auto* calendar = new icu::GregorianCalendar(*zone, posix, status);
  icu::SimpleDateFormat format(unicode(pattern), posix, status);
  if (U_FAILURE(status)) {
    delete calendar;
    return {};
  }
  format.adoptCalendar(calendar);
  format.adoptTimeZone(zone.release());
  icu::UnicodeString out;
  format.format(static_cast<UDate>(ms), out);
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
