// Civil-day arithmetic: dates of the proleptic Gregorian calendar as day numbers and back,
// and the UTC date and time of an instant. No zone and no ICU: a day here is 86,400,000 ms
// of UTC, and the answers are exact for every 64-bit millisecond count.
//
// Day numbers count days since 1970-01-01 (day 0); days before it are negative. The
// conversions run on 400-year eras of 146,097 days counted from 0000-03-01 (719,468 days
// before 1970-01-01), so leap days fall at the end of each era year.
//
//   platform::daysFromCivil(2024, 2, 29);          // 19782
//   platform::civilFromDays(19783);                // {2024, 3, 1}
//   platform::utcTime(1'709'251'200'123).second;   // 0, with .millisecond 123
//
// Local days, where the zone's calendar decides when a day begins, are `ZoneDays`'
// (platform/zone_days.h).
#pragma once

#include <cstdint>

namespace tavrel::platform {

// Milliseconds in a day of UTC (local days may have 23 or 25 hours).
inline constexpr int64_t kDayMs = 86'400'000;

// A date of the proleptic Gregorian calendar: month 1 to 12, day 1 to 31.
struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// The UTC date and time of an instant.
struct UTCTime {
  CivilDate date;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
};

// `a / b` rounded towards minus infinity, and the remainder that goes with it, in [0, b)
// (b > 0). Neither overflows for any `a`.
constexpr int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }
constexpr int64_t floorMod(int64_t a, int64_t b) { return a % b + (a % b < 0 ? b : 0); }

constexpr bool isLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days in `month` (1 to 12) of `year`.
constexpr unsigned daysInMonth(int64_t year, unsigned month) {
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Whether month and day name a day of `year`.
constexpr bool isValidCivilDate(int64_t year, int64_t month, int64_t day) {
  return month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, static_cast<unsigned>(month));
}

// The day number of a date; the caller passes a valid date (`isValidCivilDate`) whose year
// lies within 10^12 years of year 0.
constexpr int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = floorDiv(year, 400);
  const int64_t yoe = year - era * 400;                                          // [0, 399]
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // [0, 365]
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                     // [0, 146096]
  return era * 146097 + doe - 719468;
}

// The date of a day number (any whose date lies within 10^12 years of year 0).
constexpr CivilDate civilFromDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  CivilDate out;
  out.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  out.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  out.year = yoe + era * 400 + (out.month <= 2 ? 1 : 0);
  return out;
}

// The UTC date and time of `ms` since 1970 (instants before 1970 count back from it, so
// -1 is 1969-12-31 23:59:59.999).
constexpr UTCTime utcTime(int64_t ms) {
  const int64_t msOfDay = floorMod(ms, kDayMs);
  UTCTime out;
  out.date = civilFromDays(floorDiv(ms, kDayMs));
  out.hour = static_cast<unsigned>(msOfDay / 3'600'000);
  out.minute = static_cast<unsigned>(msOfDay / 60'000 % 60);
  out.second = static_cast<unsigned>(msOfDay / 1000 % 60);
  out.millisecond = static_cast<unsigned>(msOfDay % 1000);
  return out;
}

}  // namespace tavrel::platform
