#include "platform/zone_days.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>

namespace tavrel::platform {

struct ZoneDays::State {
  icu::GregorianCalendar calendar;
  icu::SimpleDateFormat formatter;
  bool usable = true;

  State(icu::TimeZone* zone, UErrorCode& status)
      : calendar(zone->clone(), icu::Locale("en_US_POSIX"), status),
        formatter(icu::UnicodeString("yyyy-MM-dd"), icu::Locale("en_US_POSIX"), status) {
    formatter.adoptTimeZone(zone);
  }
};

namespace {

icu::TimeZone* makeZone(std::string_view zoneID) {
  if (zoneID.empty()) return icu::TimeZone::detectHostTimeZone();
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
      icu::StringPiece(zoneID.data(), static_cast<int32_t>(zoneID.size()))));
}

std::optional<int64_t> roundedMs(UDate at) {
  if (!std::isfinite(at) || at < -9.2e18 || at > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::llround(at));
}

}  // namespace

ZoneDays::ZoneDays(std::string_view zoneID) {
  UErrorCode status = U_ZERO_ERROR;
  state_ = std::make_unique<State>(makeZone(zoneID), status);
  if (U_FAILURE(status)) state_->usable = false;
}

ZoneDays::~ZoneDays() = default;

std::optional<int64_t> ZoneDays::dayStart(int64_t ms) {
  if (!state_->usable) return std::nullopt;
  icu::GregorianCalendar& cal = state_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(static_cast<UDate>(ms), status);
  cal.set(UCAL_HOUR_OF_DAY, 0);
  cal.set(UCAL_MINUTE, 0);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
  const UDate at = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return roundedMs(at);
}

std::optional<int64_t> ZoneDays::nextDayStart(int64_t ms) {
  if (!state_->usable) return std::nullopt;
  icu::GregorianCalendar& cal = state_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(static_cast<UDate>(ms), status);
  cal.add(UCAL_DATE, 1, status);
  const UDate at = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return roundedMs(at);
}

std::optional<int64_t> ZoneDays::nextClockTime(int64_t after, int hour, int minute) {
  if (!state_->usable) return std::nullopt;
  icu::GregorianCalendar& cal = state_->calendar;
  cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  // Today's showing, else tomorrow's, else (a day whose showing fell in a gap at or before
  // `after`) the day after.
  for (int days = 0; days < 3; ++days) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(static_cast<UDate>(after), status);
    if (days > 0) cal.add(UCAL_DATE, days, status);
    cal.set(UCAL_HOUR_OF_DAY, hour);
    cal.set(UCAL_MINUTE, minute);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
    const UDate at = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    std::optional<int64_t> ms = roundedMs(at);
    if (!ms) return std::nullopt;
    if (*ms > after) return ms;
  }
  return std::nullopt;
}

std::string ZoneDays::dayText(int64_t ms) {
  icu::UnicodeString text;
  state_->formatter.format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tavrel::platform
