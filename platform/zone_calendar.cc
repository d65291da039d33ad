#include "platform/zone_calendar.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <mutex>

#include "platform/icu_zone.h"

namespace tavrel::platform {

// ICU calendars are not safe to share, and cloning one only reads it; the lock keeps two
// clones of one prototype apart all the same.
struct ZoneCalendar::Prototype {
  mutable std::mutex mu;
  std::unique_ptr<icu::Calendar> calendar;
  bool usable = true;

  std::unique_ptr<icu::Calendar> clone() const {
    std::lock_guard lock(mu);
    return std::unique_ptr<icu::Calendar>(calendar->clone());
  }
};

namespace {

std::optional<int64_t> wholeMs(UDate at, UErrorCode status) {
  if (U_FAILURE(status) || !std::isfinite(at) || at < -9.2e18 || at > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::llround(at));
}

// Puts the calendar at 00:00:00.000 of its current local day.
void toMidnight(icu::Calendar& cal) {
  cal.set(UCAL_HOUR_OF_DAY, 0);
  cal.set(UCAL_MINUTE, 0);
  cal.set(UCAL_SECOND, 0);
  cal.set(UCAL_MILLISECOND, 0);
}

// The start of the unit containing `ms`, moved on by `ahead` units (0 or 1).
std::optional<int64_t> unitStart(icu::Calendar& cal, CalendarUnit unit, int64_t ms, int ahead) {
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(static_cast<UDate>(ms), status);
  if (U_FAILURE(status)) return std::nullopt;
  switch (unit) {
    case CalendarUnit::hour: {
      // Local minutes and seconds name one instant even in a repeated hour.
      const int64_t into = int64_t{cal.get(UCAL_MINUTE, status)} * 60000 +
                           int64_t{cal.get(UCAL_SECOND, status)} * 1000 +
                           cal.get(UCAL_MILLISECOND, status);
      if (U_FAILURE(status)) return std::nullopt;
      return ms - into + int64_t{ahead} * 3600000;
    }
    case CalendarUnit::day:
      if (ahead) cal.add(UCAL_DATE, ahead, status);
      break;
    case CalendarUnit::week: {
      const int back = (cal.get(UCAL_DAY_OF_WEEK, status) - cal.getFirstDayOfWeek() + 7) % 7;
      cal.add(UCAL_DATE, 7 * ahead - back, status);
      break;
    }
    case CalendarUnit::month:
      cal.set(UCAL_DATE, 1);
      if (ahead) cal.add(UCAL_MONTH, ahead, status);
      break;
    case CalendarUnit::year:
      cal.set(UCAL_MONTH, UCAL_JANUARY);
      cal.set(UCAL_DATE, 1);
      if (ahead) cal.add(UCAL_YEAR, ahead, status);
      break;
  }
  toMidnight(cal);
  const UDate at = cal.getTime(status);
  return wholeMs(at, status);
}

std::optional<std::pair<int64_t, int64_t>> unitInterval(icu::Calendar& cal, CalendarUnit unit,
                                                        int64_t ms) {
  std::optional<int64_t> start = unitStart(cal, unit, ms, 0);
  std::optional<int64_t> next = unitStart(cal, unit, ms, 1);
  if (!start || !next || *next <= *start) return std::nullopt;
  return std::pair{*start, *next};
}

UCalendarDateFields fieldOf(CalendarUnit unit) {
  switch (unit) {
    case CalendarUnit::hour:
      return UCAL_HOUR_OF_DAY;
    case CalendarUnit::day:
      return UCAL_DATE;
    case CalendarUnit::week:
      return UCAL_WEEK_OF_YEAR;
    case CalendarUnit::month:
      return UCAL_MONTH;
    case CalendarUnit::year:
      return UCAL_YEAR;
  }
  return UCAL_DATE;
}

}  // namespace

ZoneCalendar::ZoneCalendar(std::string_view zoneID, int firstWeekday, int minimalDaysInFirstWeek) {
  auto proto = std::make_shared<Prototype>();
  std::unique_ptr<icu::TimeZone> zone(newICUZone(zoneID));
  icu::UnicodeString id;
  zone->getID(id);
  id.toUTF8String(zoneID_);
  UErrorCode status = U_ZERO_ERROR;
  auto calendar =
      std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale("en_US_POSIX"), status);
  proto->usable = U_SUCCESS(status);
  calendar->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
  calendar->setMinimalDaysInFirstWeek(static_cast<uint8_t>(minimalDaysInFirstWeek));
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  proto->calendar = std::move(calendar);
  prototype_ = std::move(proto);
}

std::optional<std::pair<int64_t, int64_t>> ZoneCalendar::interval(CalendarUnit unit,
                                                                  int64_t ms) const {
  if (!prototype_->usable) return std::nullopt;
  auto cal = prototype_->clone();
  return unitInterval(*cal, unit, ms);
}

std::vector<std::pair<int64_t, int64_t>> ZoneCalendar::intervals(CalendarUnit unit, int64_t from,
                                                                 int64_t through,
                                                                 size_t limit) const {
  std::vector<std::pair<int64_t, int64_t>> out;
  if (through < from || !prototype_->usable) return out;
  auto cal = prototype_->clone();
  std::optional<std::pair<int64_t, int64_t>> p = unitInterval(*cal, unit, from);
  while (p && p->first <= through && out.size() < limit) {
    out.push_back(*p);
    std::optional<std::pair<int64_t, int64_t>> next = unitInterval(*cal, unit, p->second);
    if (!next || next->first <= p->first) break;
    p = next;
  }
  return out;
}

std::optional<int64_t> ZoneCalendar::adding(CalendarUnit unit, int64_t count, int64_t ms) const {
  if (!prototype_->usable || count < std::numeric_limits<int32_t>::min() ||
      count > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  auto cal = prototype_->clone();
  UErrorCode status = U_ZERO_ERROR;
  cal->setTime(static_cast<UDate>(ms), status);
  cal->add(fieldOf(unit), static_cast<int32_t>(count), status);
  const UDate at = cal->getTime(status);
  return wholeMs(at, status);
}

std::optional<int64_t> ZoneCalendar::lastClockTime(int hour, int minute, int64_t ms) const {
  if (!prototype_->usable || hour < 0 || hour > 23 || minute < 0 || minute > 59)
    return std::nullopt;
  auto cal = prototype_->clone();
  // Today's showing, else an earlier day's (a showing moved past `ms` by a gap today).
  for (int back = 0; back < 4; ++back) {
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(static_cast<UDate>(ms), status);
    if (back) cal->add(UCAL_DATE, -back, status);
    cal->set(UCAL_HOUR_OF_DAY, hour);
    cal->set(UCAL_MINUTE, minute);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    const UDate at = cal->getTime(status);
    std::optional<int64_t> slot = wholeMs(at, status);
    if (!slot) return std::nullopt;
    if (*slot <= ms) return slot;
  }
  return std::nullopt;
}

std::string ZoneCalendar::format(int64_t ms, std::string_view pattern) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                      pattern.data(), static_cast<int32_t>(pattern.size()))),
                                  icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return {};
  formatter.adoptCalendar(prototype_->clone().release());
  icu::UnicodeString text;
  formatter.format(static_cast<UDate>(ms), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tavrel::platform
