// Local dates and times: the one formatter of instants as calendar text in a time zone.
//
// Calendars, zones and date patterns are ICU's (Gregorian calendar, locale en_US_POSIX), so
// daylight-saving changes and historic zone rules follow the zone database. The current zone
// is the host's ($TZ, else the system's zone), read again whenever $TZ changes; a change of
// the system's zone file is seen by processes started after it.
//
//   formatLocalTime(ms, "yyyy-MM-dd");                        // the local day of `ms`
//   formatLocalTime(ms, "yyyy-MM-dd", "America/New_York");   // that day in New York
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::platform {

// Formats `ms` (milliseconds since 1970 UTC) with an ICU date pattern in the zone `zoneID`
// (an ICU zone id; empty: the host's current zone). An unknown zone id formats in UTC (ICU's
// unknown zone, "Etc/Unknown"); a pattern ICU refuses gives the empty text.
std::string formatLocalTime(int64_t ms, std::string_view pattern, std::string_view zoneID = {});

// Reads the whole of `text` with an ICU date pattern, strictly (no lenient reading of
// fields), in locale en_US_POSIX and the zone `zoneID` (as for `formatLocalTime`); the
// instant in milliseconds since 1970, or none when the text does not match to its end.
//
//   parseTimeText("Wed, 21 Oct 2015 07:28:00 GMT", "EEE, dd MMM yyyy HH:mm:ss zzz", "GMT");
std::optional<double> parseTimeText(std::string_view text, std::string_view pattern,
                                    std::string_view zoneID = {});

// Whether ICU knows `zoneID` as a time zone (its unknown zone, "Etc/Unknown", it does not).
bool isKnownTimeZone(std::string_view zoneID);

// The id ICU gives the zone `zoneID` names: the id itself (a custom offset such as
// "GMT+5" in its normal form "GMT+05:00"), "Etc/Unknown" for an id it does not know, and
// for an empty id the host's current zone.
std::string timeZoneID(std::string_view zoneID);

}  // namespace tavrel::platform
