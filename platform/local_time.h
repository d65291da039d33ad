// Local dates and times: the one formatter of instants as calendar text in a time zone.
//
// Calendars, zones and date patterns are ICU's (Gregorian calendar, locale en_US_POSIX), so
// daylight-saving changes and historic zone rules follow the zone database. The current zone
// is read from the host ($TZ, else the system's zone) on every call, never cached.
//
//   formatLocalTime(ms, "yyyy-MM-dd");                        // the local day of `ms`
//   formatLocalTime(ms, "yyyy-MM-dd", "America/New_York");   // that day in New York
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrel::platform {

// Formats `ms` (milliseconds since 1970 UTC) with an ICU date pattern in the zone `zoneID`
// (an ICU zone id; empty: the host's current zone). An unknown zone id formats in UTC (ICU's
// unknown zone, "Etc/Unknown"); a pattern ICU refuses gives the empty text.
std::string formatLocalTime(int64_t ms, std::string_view pattern, std::string_view zoneID = {});

// Whether ICU knows `zoneID` as a time zone (its unknown zone, "Etc/Unknown", it does not).
bool isKnownTimeZone(std::string_view zoneID);

}  // namespace tavrel::platform
