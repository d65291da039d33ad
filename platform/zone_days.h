// Calendar days of one time zone, over ICU's Gregorian calendar, and the day and instant
// texts the programs read and write.
//
// Where local days matter (reports grouped by day, usage per day, "tomorrow", a planned day)
// the day boundaries are the calendar's, not multiples of 24 hours: on the days the clock
// changes for daylight saving a local day lasts 23 or 25 hours. This is the one place that
// asks ICU about them.
//
//   platform::ZoneDays days("Europe/Berlin");
//   int64_t start = *days.dayStart(ms);         // local midnight before `ms`
//   int64_t next = *days.nextDayStart(start);   // 23, 24 or 25 hours later
//   std::string label = days.dayText(start);    // "2026-03-29"
//   days.localDayStart(2026, 3, 29, WallTimeRule::earliest);   // that day's first instant
//
// A `ZoneDays` holds ICU objects that are not thread-safe: use one per thread (they are
// cheap to make once per report or query).
//
// Texts without a zone are UTC and need no calendar: `utcStamp` writes an instant as
// "2026-03-01T12:00:00Z", `parseInternetDateTime` reads one with any offset, and
// `parseDayText` reads a "yyyy-MM-dd" day (civil arithmetic: platform/civil_days.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/civil_days.h"

namespace tavrel::platform {

// Which instant a local time names where the clock repeats it (turned back) or skips it
// (put forward).
enum class WallTimeRule {
  // The calendar's own rule: a repeated time is the later of the two; a skipped time is read
  // with the offset from before the change, which lands after the gap.
  calendar,
  // A repeated time is the earlier of the two; a skipped time moves on to the first instant
  // after the gap.
  earliest,
};

class ZoneDays {
 public:
  // `zoneID` is an ICU (IANA) zone id such as "America/New_York"; empty means the process's
  // zone ($TZ, else the host's, read afresh). An id ICU does not know is read as GMT, as
  // ICU does.
  explicit ZoneDays(std::string_view zoneID = {});
  ~ZoneDays();
  ZoneDays(const ZoneDays&) = delete;
  ZoneDays& operator=(const ZoneDays&) = delete;

  // The first instant (ms since 1970, rounded to the nearest ms) of the local calendar day
  // that contains `ms`; none when the calendar cannot answer.
  std::optional<int64_t> dayStart(int64_t ms);
  // `ms` plus one calendar day by the calendar's own arithmetic (so across a daylight-saving
  // change a day start is followed by the next day start, 23 or 25 hours later); none when
  // the calendar cannot answer.
  std::optional<int64_t> nextDayStart(int64_t ms);
  // The local day containing `ms` as "yyyy-MM-dd" (locale "en_US_POSIX").
  std::string dayText(int64_t ms);
  // The first instant strictly after `after` at which the local clock shows hour:minute:00.
  // A time that a daylight-saving gap skips is taken at the first time after the gap; a time
  // the clock shows twice is taken at its first showing. None when the calendar cannot
  // answer.
  std::optional<int64_t> nextClockTime(int64_t after, int hour, int minute);

  // The first instant of the local day `year`-`month`-`day` (month 1 to 12): local midnight,
  // placed by `rule` where midnight is repeated or skipped. A month or day outside its range
  // rolls over into the next (or back into the previous) as the calendar counts; each value
  // is taken as a 32-bit integer. None when the calendar cannot answer or the instant does
  // not fit in 64 bits.
  std::optional<int64_t> localDayStart(int64_t year, int64_t month, int64_t day, WallTimeRule rule);
  // The first local midnight after `ms` ("tomorrow"): the next day's midnight, or where that
  // day has none (the clock skips it) the first instant after the gap, or a later day's
  // midnight when that instant is not after `ms`, up to a week on. None when the calendar
  // cannot answer.
  std::optional<int64_t> midnightAfter(int64_t ms);

 private:
  // `ms` moved on `days` calendar days and, with `toMidnight`, to 00:00 of its local day,
  // local times placed by `rule`; the calendar stays at the result.
  std::optional<int64_t> moved(int64_t ms, int32_t days, bool toMidnight, WallTimeRule rule);

  struct State;
  std::unique_ptr<State> state_;
};

// A day written exactly "yyyy-MM-dd" (four-digit year, two-digit month and day) that exists
// in the Gregorian calendar: "2024-02-29" is one, "2023-02-29", "2024-2-29" and
// "2024-02-29 " are not.
std::optional<CivilDate> parseDayText(std::string_view text);

// `ms` as "yyyy-MM-ddTHH:mm:ssZ" in UTC, the fraction of a second dropped (rounded down).
// The year has at least four digits (and a "-" before it when negative).
std::string utcStamp(int64_t ms);

// An Internet date and time "yyyy-MM-ddTHH:mm:ss[.fraction](Z|+HH:mm|-HH:mm|+HHmm|-HHmm)" as
// seconds since 1970 (the fraction kept); none for any other text, for a date that does not
// exist, or for hours, minutes or seconds out of range (no leap second).
std::optional<double> parseInternetDateTime(std::string_view text);

}  // namespace tavrel::platform
