// Calendar units of one time zone over ICU's Gregorian calendar: which clock hour, day, week,
// month or year contains an instant, moving an instant by whole units, the most recent
// showing of a time of day, and date patterns.
//
// Weeks start on `firstWeekday` (1 = Sunday .. 7 = Saturday) and the first week of a year is
// the first with at least `minimalDaysInFirstWeek` days in it. Days, weeks, months and years
// start at local midnight; where the clock skips midnight (a daylight-saving change at 00:00)
// the unit starts at the first instant after the gap, so a day lasts 23, 24 or 25 hours as
// the zone's rules say.
//
//   platform::ZoneCalendar cal("Europe/Berlin");
//   auto day = cal.interval(CalendarUnit::day, ms);   // [start, next start)
//   auto back = cal.adding(CalendarUnit::month, -2, ms);
//   std::string text = cal.format(ms, "yyyy-MM-dd (EEEE)");   // en_US_POSIX, 24-hour clock
//
// A `ZoneCalendar` is an immutable value: copies share one prototype calendar, and every
// operation works on a clone of it, so any number of threads may use one at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::platform {

enum class CalendarUnit { hour, day, week, month, year };

class ZoneCalendar {
 public:
  // `zoneID` as for `ZoneDays` (empty: the process's zone at construction; an unknown id is
  // read as GMT).
  explicit ZoneCalendar(std::string_view zoneID = {}, int firstWeekday = 2,
                        int minimalDaysInFirstWeek = 4);

  // The id of the zone in use ("Europe/Berlin", "Etc/Unknown").
  const std::string& zoneID() const { return zoneID_; }

  // The unit containing `ms` as [start, next unit's start), both in ms (rounded to the
  // nearest ms); an instant exactly at a boundary belongs to the unit that starts there.
  // None when the calendar cannot answer.
  std::optional<std::pair<int64_t, int64_t>> interval(CalendarUnit unit, int64_t ms) const;
  // The consecutive units from the one containing `from` up to the last that starts at or
  // before `through`, at most `limit` of them, oldest first; the run also ends where the
  // calendar cannot answer or makes no progress. Empty when `through` < `from`.
  std::vector<std::pair<int64_t, int64_t>> intervals(CalendarUnit unit, int64_t from,
                                                     int64_t through, size_t limit) const;
  // `ms` moved by `count` units with the calendar's own arithmetic (a month back from
  // 31 March is the last day of February; nothing is aligned to a unit's start). None when
  // the calendar cannot answer.
  std::optional<int64_t> adding(CalendarUnit unit, int64_t count, int64_t ms) const;
  // The latest instant at or before `ms` at which the local clock shows hour:minute:00; a
  // time a daylight-saving gap skips stands at the first instant after the gap, a time shown
  // twice counts at its first showing. None when the calendar cannot answer.
  std::optional<int64_t> lastClockTime(int hour, int minute, int64_t ms) const;
  // `ms` written with an ICU date pattern in locale en_US_POSIX with this calendar and zone;
  // a pattern ICU refuses gives the empty text.
  std::string format(int64_t ms, std::string_view pattern) const;

 private:
  struct Prototype;
  std::shared_ptr<const Prototype> prototype_;
  std::string zoneID_;
};

}  // namespace tavrel::platform
