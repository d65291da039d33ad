// Times of agent log records: ISO 8601 text read exactly as Python 3.12 reads it with
// `datetime.fromisoformat(text.replace("Z", "+00:00")).timestamp()`, in the zone of the
// engine's clock for a time without a zone. Nothing here throws: a text Python refuses, or
// a local time that cannot be converted, gives no result.
//
//   AgentTime::parseTS(std::string("2025-06-01T10:20:30.123Z"), zone);  // 1748773230.123
//   AgentTime::timestamp("2025-06-01 10:20:30", *TimeZone::named("Etc/GMT-2"));
//                                                              // 1748766030.0
//
// A naive local time is placed as Python places it (fold 0): a wall time that occurs twice
// gives the earlier instant, one skipped by a change of offset the later of its two
// candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine-core/calendar.h"
#include "engine-core/py_json.h"

namespace tavrel::ingest {

// Proleptic Gregorian day arithmetic.
namespace Civil {
// Days from 1970-01-01 to the date (negative before it).
int64_t days(int64_t year, int64_t month, int64_t day);
// The date of a day number.
engine::CivilDate ymd(int64_t days);
// Division rounded towards minus infinity.
int64_t floorDiv(int64_t a, int64_t b);
// The date of an ISO week date (weekday 1 = Monday), or nothing when it does not exist.
std::optional<engine::CivilDate> isoToYMD(int64_t year, int64_t week, int64_t weekday);
}  // namespace Civil

namespace AgentTime {

struct ISODateTime {
  int64_t year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
  // East of UTC, in microseconds; 0 for UTC and for a naive time.
  int64_t offsetMicroseconds = 0;
  bool hasZone = false;
  friend bool operator==(const ISODateTime&, const ISODateTime&) = default;
};

// The fields of what Python's datetime.fromisoformat accepts; nothing for what it refuses.
std::optional<ISODateTime> fromISOFormat(std::string_view text);
// Seconds since 1970 of an accepted text, a naive one read in `zone`.
std::optional<double> timestamp(std::string_view text, const engine::TimeZone& zone);
// A non-empty text with every "Z" replaced by "+00:00", through `timestamp`.
std::optional<double> parseTS(const std::optional<std::string>& text, const engine::TimeZone& zone);
// The same of a JSON value: only a non-empty string is read.
std::optional<double> parseTS(const std::optional<engine::PyJSON>& value,
                              const engine::TimeZone& zone);

}  // namespace AgentTime

}  // namespace tavrel::ingest
