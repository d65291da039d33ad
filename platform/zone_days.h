// Calendar days of one time zone, over ICU's Gregorian calendar.
//
// Where local days matter (reports grouped by day, usage per day) the day boundaries are the
// calendar's, not multiples of 24 hours: on the days the clock changes for daylight saving a
// local day lasts 23 or 25 hours. This is the one place that asks ICU about them.
//
//   platform::ZoneDays days("Europe/Berlin");
//   int64_t start = *days.dayStart(ms);         // local midnight before `ms`
//   int64_t next = *days.nextDayStart(start);   // 23, 24 or 25 hours later
//   std::string label = days.dayText(start);    // "2026-03-29"
//
// A `ZoneDays` holds ICU objects that are not thread-safe: use one per thread (they are
// cheap to make once per report or query).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::platform {

class ZoneDays {
 public:
  // `zoneID` is an ICU (IANA) zone id such as "America/New_York"; empty means the process's
  // zone ($TZ, else the host's). An id ICU does not know is read as GMT, as ICU does.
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

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tavrel::platform
