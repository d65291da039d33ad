// Chronicle periods: the hours, days, weeks, months and years of the user's time zone that
// chronicle rows cover, and the dates the memory's prompts and schedules need.
//
// Weeks start on Monday and the first week of a year is the first with four days in it.
// Days and longer periods start at local midnight, so a day lasts 23 or 25 hours where the
// clock changes. A `Period`'s `end` is its last millisecond (the next period's start - 1);
// an instant exactly at a boundary belongs to the period that starts there.
//
//   PeriodCalendar periods("Europe/Berlin");
//   Period day = periods.period(ChronicleLevel::day, nowMs);
//   for (const Period& h : periods.periods(ChronicleLevel::hour, day.start, nowMs)) ...
//   std::optional<int64_t> slot = periods.lastDailySlot(3, 0, nowMs);   // 03:00 at or before now
//   periods.string(nowMs, "yyyy-MM-dd HH:mm");                           // en_US_POSIX
//
// Nothing here throws. An immutable value; every operation may run on any thread at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/memory_config.h"
#include "platform/zone_calendar.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

using store::ChronicleLevel;

struct Period {
  ChronicleLevel level = ChronicleLevel::hour;
  int64_t start = 0;  // first millisecond
  int64_t end = 0;    // last millisecond

  bool operator==(const Period&) const = default;
};

struct PeriodHash {
  size_t operator()(const Period& p) const;
};

class PeriodCalendar {
 public:
  // The most periods `periods` returns.
  static constexpr size_t maxPeriods = 10000;

  // `zoneID` is an IANA zone id; empty is the process's zone ($TZ, else the host's).
  explicit PeriodCalendar(std::string_view zoneID = {}) : calendar_(zoneID, 2, 4) {}

  const std::string& timeZoneID() const { return calendar_.zoneID(); }

  // The period of `level` containing `t`; where the calendar cannot answer, the UTC clock
  // hour of `t` (under `level` still).
  Period period(ChronicleLevel level, int64_t t) const;
  // The consecutive periods from the one containing `from` up to the last one starting at or
  // before `through`, oldest first, at most `maxPeriods`; empty when `through` < `from`.
  std::vector<Period> periods(ChronicleLevel level, int64_t from, int64_t through) const;
  // `now` moved back by the level's look-back setting in the level's unit by the calendar's
  // arithmetic (not aligned to a period); `now` itself where the calendar cannot answer.
  int64_t lookbackStart(ChronicleLevel level, int64_t now, const MemoryConfig& config) const;
  // The latest instant at or before `at` when the local clock shows hour:minute:00 (a
  // skipped time stands at the first instant after the gap, a repeated one at its first
  // showing); none when there is none.
  std::optional<int64_t> lastDailySlot(int hour, int minute, int64_t at) const;
  // `t` written with an ICU date pattern, locale en_US_POSIX, in this zone.
  std::string string(int64_t t, std::string_view format) const;

 private:
  platform::ZoneCalendar calendar_;
};

}  // namespace tavrel::memory
