// The local calendar beneath the engine day: day numbers and proleptic Gregorian dates,
// Unix times to local wall seconds in a time zone, and naive local date-times with
// Python 3.12's datetime rules (fromtimestamp, timestamp, fold, and strptime's "%Y-%m-%d").
//
// CPython asks the C library's localtime over the system's zone files; `TimeZone` reads the
// same files (TZif, with the POSIX rule in their footer for times after the last listed
// transition) and answers the one question the calendar asks: the offset from UTC, in
// whole seconds, at an instant. It follows glibc's choices: before the first transition the
// first standard-time type, a TZ variable that names no file read as a POSIX rule, and
// anything unreadable treated as UTC.
//
// Wall seconds are local seconds counted from 1970-01-01 00:00 local time (a Unix time plus
// the zone's offset); day numbers count days since 1970-01-01 (day 0).
//
//   TimeZone ny = *TimeZone::named("America/New_York");
//   PyLocalCalendar::fromTimestamp(1730615400.0, ny);  // 2024-11-03 01:30, fold true
//
// Everything here is a value or a pure function; any thread may call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine-core/core_errors.h"

namespace tavrel::engine {

// A time zone of the system's zone database, asked only for its UTC offset at an instant.
// A value; copies share the loaded rules.
class TimeZone {
 public:
  struct Rules;

  // The zone with this identifier ("Europe/Berlin", "UTC", "EST5EDT") from the zone files
  // under $TZDIR or /usr/share/zoneinfo, or nothing when no readable zone file has that
  // name. Identifiers are names, not paths: absolute names and ".." are refused.
  static std::optional<TimeZone> named(std::string_view identifier);
  // The process's local zone as the C library sees it now: $TZ (a zone file name or path,
  // optionally after ":", else a POSIX rule such as "CET-1CEST,M3.5.0,M10.5.0/3"; empty
  // means UTC), or /etc/localtime when TZ is unset. Every call sees the current setting: the
  // zone file is read again whenever TZ, or the file's identity, size or modification time,
  // differs from the last call's.
  static TimeZone current();
  // A zone with a fixed offset east of UTC.
  static TimeZone fixed(int32_t offsetSeconds);
  static TimeZone utc() { return fixed(0); }

  // The offset from UTC, in seconds east, at Unix time `t`.
  int64_t offset(int64_t t) const;
  // The identifier the zone was made from (for a fixed zone "UTC" or "UTC+hh:mm").
  const std::string& identifier() const;

  // Zones are equal when made from the same identifier.
  friend bool operator==(const TimeZone& a, const TimeZone& b) {
    return a.identifier() == b.identifier();
  }

 private:
  explicit TimeZone(std::shared_ptr<const Rules> rules) : rules_(std::move(rules)) {}
  std::shared_ptr<const Rules> rules_;
};

// A naive local date-time as Python's datetime without a zone. Fields must be in range
// (year 1-9999, a real date, microsecond 0-999999); the constructors throw
// std::invalid_argument otherwise (a caller's fault; the engine never builds such values).
struct PyNaiveDateTime {
  int64_t year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
  bool fold = false;

  PyNaiveDateTime() = default;
  PyNaiveDateTime(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0,
                  int64_t second = 0, int64_t microsecond = 0, bool fold = false);
  // The civil date and time of wall seconds (floor division by 86400 for the date).
  static PyNaiveDateTime fromWallSeconds(int64_t wallSeconds, int64_t microsecond = 0,
                                         bool fold = false);

  // days since 1970-01-01 x 86400 + hour x 3600 + minute x 60 + second.
  int64_t wallSeconds() const;
  // Wall seconds + n, same microsecond, fold false.
  PyNaiveDateTime adding(int64_t seconds) const;
  // YYYY-MM-DD (the year with at least four digits).
  std::string dateString() const;
  // Python's datetime.isoformat(): dateString "T" HH:MM:SS, then ".ffffff" when the
  // microsecond is not 0.
  std::string isoformat() const;

  friend bool operator==(const PyNaiveDateTime&, const PyNaiveDateTime&) = default;
};

struct CivilDate {
  int64_t year = 1970, month = 1, day = 1;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

namespace PyLocalCalendar {
// Day number -> proleptic Gregorian date, and back.
CivilDate civil(int64_t days);
int64_t days(int64_t year, int64_t month, int64_t day);
// 28 to 31.
int64_t daysInMonth(int64_t year, int64_t month);
// Unix time -> local wall seconds; throws invalidDate "year N is out of range" when the
// local year is outside 1 to 9999.
int64_t wall(const TimeZone& zone, int64_t t);
// Python's datetime.fromtimestamp(x) for naive local time, fold included.
PyNaiveDateTime fromTimestamp(double x, const TimeZone& zone);
// Python's naive datetime.timestamp() without the microsecond: wall seconds and fold ->
// Unix time, choosing in gaps as Python does.
int64_t instant(int64_t wallSeconds, bool fold, const TimeZone& zone);
// datetime.strptime(text, "%Y-%m-%d") with Python's message texts (invalidDate).
CivilDate parseDate(std::string_view text);
}  // namespace PyLocalCalendar

}  // namespace tavrel::engine
