#include "platform/zone_days.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/icu_zone.h"

namespace tavrel::platform {

// The calendar is made with the zone; the day formatter, which loads the locale's names and
// number formats, only when a day text is first asked for.
struct ZoneDays::State {
  std::unique_ptr<icu::TimeZone> zone;
  icu::GregorianCalendar calendar;
  std::unique_ptr<icu::SimpleDateFormat> formatter;
  bool usable = true;

  State(icu::TimeZone* adopted, UErrorCode& status)
      : zone(adopted), calendar(zone->clone(), icu::Locale("en_US_POSIX"), status) {}
};

namespace {

std::optional<int64_t> roundedMs(UDate at) {
  if (!std::isfinite(at) || at < -9.2e18 || at > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::llround(at));
}

void applyRule(icu::Calendar& cal, WallTimeRule rule) {
  if (rule == WallTimeRule::earliest) {
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  } else {
    cal.setRepeatedWallTimeOption(UCAL_WALLTIME_LAST);
    cal.setSkippedWallTimeOption(UCAL_WALLTIME_LAST);
  }
}

// Reads `count` decimal digits at `pos` into `out` and moves `pos` past them.
bool readDigits(std::string_view s, size_t& pos, size_t count, int64_t& out) {
  if (pos + count > s.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  pos += count;
  out = v;
  return true;
}

// Reads "yyyy-MM-dd" at `pos` (the date need not exist).
bool readDate(std::string_view s, size_t& pos, int64_t& y, int64_t& m, int64_t& d) {
  return readDigits(s, pos, 4, y) && pos < s.size() && s[pos++] == '-' &&
         readDigits(s, pos, 2, m) && pos < s.size() && s[pos++] == '-' && readDigits(s, pos, 2, d);
}

}  // namespace

ZoneDays::ZoneDays(std::string_view zoneID) {
  UErrorCode status = U_ZERO_ERROR;
  state_ = std::make_unique<State>(newICUZone(zoneID), status);
  if (U_FAILURE(status)) state_->usable = false;
}

ZoneDays::~ZoneDays() = default;

std::optional<int64_t> ZoneDays::moved(int64_t ms, int32_t days, bool toMidnight,
                                       WallTimeRule rule) {
  if (!state_->usable) return std::nullopt;
  icu::GregorianCalendar& cal = state_->calendar;
  applyRule(cal, rule);
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(static_cast<UDate>(ms), status);
  if (days != 0) cal.add(UCAL_DATE, days, status);
  if (toMidnight) {
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    cal.set(UCAL_MILLISECOND, 0);
  }
  const UDate at = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return roundedMs(at);
}

std::optional<int64_t> ZoneDays::dayStart(int64_t ms) {
  return moved(ms, 0, true, WallTimeRule::calendar);
}

std::optional<int64_t> ZoneDays::nextDayStart(int64_t ms) {
  return moved(ms, 1, false, WallTimeRule::calendar);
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
  if (!state_->formatter) {
    UErrorCode status = U_ZERO_ERROR;
    state_->formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("yyyy-MM-dd"),
                                                                icu::Locale("en_US_POSIX"), status);
    state_->formatter->setTimeZone(*state_->zone);
  }
  icu::UnicodeString text;
  state_->formatter->format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<int64_t> ZoneDays::localDayStart(int64_t year, int64_t month, int64_t day,
                                               WallTimeRule rule) {
  if (!state_->usable) return std::nullopt;
  icu::GregorianCalendar& cal = state_->calendar;
  applyRule(cal, rule);
  cal.clear();
  cal.set(static_cast<int32_t>(year), static_cast<int32_t>(month - 1), static_cast<int32_t>(day), 0,
          0, 0);
  UErrorCode status = U_ZERO_ERROR;
  const UDate at = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return roundedMs(at);
}

std::optional<int64_t> ZoneDays::midnightAfter(int64_t ms) {
  std::optional<int64_t> midnight = moved(ms, 1, true, WallTimeRule::earliest);
  if (!midnight) return std::nullopt;
  icu::GregorianCalendar& cal = state_->calendar;
  UErrorCode status = U_ZERO_ERROR;
  // Where midnight does not exist on that day the calendar moves on to the next valid
  // time, which is not midnight; search later days then.
  for (int i = 0; i < 7 && *midnight <= ms; ++i) {
    cal.add(UCAL_DATE, 1, status);
    midnight = roundedMs(cal.getTime(status));
    if (!midnight) return std::nullopt;
  }
  if (U_FAILURE(status) || *midnight <= ms) return std::nullopt;
  return midnight;
}

std::optional<CivilDate> parseDayText(std::string_view text) {
  size_t p = 0;
  int64_t y, m, d;
  if (!readDate(text, p, y, m, d) || p != text.size()) return std::nullopt;
  if (!isValidCivilDate(y, m, d)) return std::nullopt;
  return CivilDate{y, static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

std::string utcStamp(int64_t ms) {
  const UTCTime t = utcTime(ms);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04" PRId64 "-%02u-%02uT%02u:%02u:%02uZ", t.date.year,
                t.date.month, t.date.day, t.hour, t.minute, t.second);
  return buf;
}

std::optional<double> parseInternetDateTime(std::string_view s) {
  size_t p = 0;
  int64_t y, mo, d, h, mi, se;
  if (!readDate(s, p, y, mo, d) || p >= s.size() || s[p++] != 'T') return std::nullopt;
  if (!readDigits(s, p, 2, h) || p >= s.size() || s[p++] != ':') return std::nullopt;
  if (!readDigits(s, p, 2, mi) || p >= s.size() || s[p++] != ':') return std::nullopt;
  if (!readDigits(s, p, 2, se)) return std::nullopt;
  double fraction = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    const size_t start = p;
    double scale = 0.1;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      fraction += (s[p] - '0') * scale;
      scale /= 10;
      ++p;
    }
    if (p == start) return std::nullopt;
  }
  if (!isValidCivilDate(y, mo, d) || h > 23 || mi > 59 || se > 59) return std::nullopt;
  if (p >= s.size()) return std::nullopt;  // a zone is required
  int64_t offset = 0;
  if (s[p] == 'Z') {
    ++p;
  } else if (s[p] == '+' || s[p] == '-') {
    const int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int64_t oh, om;
    if (!readDigits(s, p, 2, oh)) return std::nullopt;
    if (p < s.size() && s[p] == ':') ++p;
    if (!readDigits(s, p, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  const int64_t days = daysFromCivil(y, mo, d);
  return static_cast<double>(days * 86400 + h * 3600 + mi * 60 + se - offset) + fraction;
}

}  // namespace tavrel::platform
