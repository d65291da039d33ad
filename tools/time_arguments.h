// Time arguments of tools, and the times written into tool results.
//
// A tool that takes a moment (the `from` and `to` of a report, the end of a pause, the window
// of a deletion) reads it as text in one grammar, tried in this order by
// `ToolFailure::time` (tools/tool_failure.h):
//
//   now, today, yesterday (and сейчас, сегодня, вчера)  any letter case
//   45m, 12h, 3d, 2w, 30s                               a span back from now; "-45m" is the same
//   2026-09-06                                          a plain local date
//   2026-09-06T09:30:00+02:00, ...Z, with .250          RFC 3339, the text's own offset
//   2026-09-06T09:30[:00], 2026-09-06 09:30[:00]        local time in the given zone
//
// A named day (today, yesterday, a plain date) is a period; `TimeBound` says which end of it
// the argument means: `start` its first millisecond, `end` its last. Days are calendar days
// of the zone, so on a daylight-saving change "today" lasts 23 or 25 hours.
//
// Results write an instant as local ISO 8601 with the zone's offset ("2026-09-06T09:30:00+02:00",
// "Z" at offset zero) and a clock time as "09:30".
//
// Zones are ICU (IANA) ids; the empty id is the process's current zone ($TZ, else the
// host's). Everything here is a pure function of its arguments and may run on any thread.
//
//   TimeParser::span("45m");                                      // {45, 60000}
//   TimeParser::word("Today", now, TimeBound::end, "");           // local 23:59:59.999
//   TimeFormatting::iso(0, "Asia/Kolkata");                       // "1970-01-01T05:30:00+05:30"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrel::tools {

// Which end of a named day a time argument means: a `from` is read with `start`, a `to` with
// `end`.
enum class TimeBound { start, end };

namespace TimeParser {

// "now" (whatever the bound), "today" (the local day holding `now`) and "yesterday" (the
// calendar day before it), with their Russian words, compared after full lowercasing; a day
// bounded by `bound`. None for any other text, or when the calendar cannot form the day.
std::optional<int64_t> word(std::string_view text, int64_t now, TimeBound bound,
                            std::string_view timeZone);
// A span "<digits><unit>", lowercased, one leading "-" ignored; units s, m, h, d, w. Gives
// (amount, milliseconds per unit); none for anything else (a sign, blank, point, other
// digits than 0-9, an amount beyond 64 bits).
std::optional<std::pair<int64_t, int64_t>> span(std::string_view text);
// Milliseconds per unit of a span's unit character; none for any other.
std::optional<int64_t> unitMs(std::string_view unit);

struct CalendarDayComponents {
  int64_t year = 0;
  int64_t month = 0;
  int64_t day = 0;
  bool operator==(const CalendarDayComponents&) const = default;
};
// "yyyy-MM-dd": exactly three pieces of 4, 2 and 2 characters separated by "-", each an
// optionally signed base-10 integer. No range check.
std::optional<CalendarDayComponents> calendarDayComponents(std::string_view text);
// The first (`start`) or last (`end`) millisecond of that local day; none when the month or
// day is out of range or the date does not exist (2026-02-30).
std::optional<int64_t> calendarDay(const CalendarDayComponents& date, TimeBound bound,
                                   std::string_view timeZone);
// An RFC 3339 date-time with its own offset ("Z" or +hh:mm, fraction optional), else one of
// the local patterns yyyy-MM-dd'T'HH:mm:ss, yyyy-MM-dd'T'HH:mm, yyyy-MM-dd HH:mm:ss,
// yyyy-MM-dd HH:mm read in `timeZone`. Milliseconds, rounded half away from zero.
std::optional<int64_t> iso(std::string_view text, std::string_view timeZone);

}  // namespace TimeParser

namespace TimeFormatting {

// `ms` in `timeZone` as "yyyy-MM-ddTHH:mm:ss" and the offset ("Z" at zero, else ±hh:mm, the
// offset's seconds dropped); milliseconds are dropped, not rounded.
std::string iso(int64_t ms, std::string_view timeZone);
// The local clock time "HH:mm" of `ms` in `timeZone`.
std::string clock(int64_t ms, std::string_view timeZone);

}  // namespace TimeFormatting

}  // namespace tavrel::tools
