// Due days of task rows read off to-do app windows, in English and Russian.
//
// A row shows its due day as the app prints it: "Today", "Tomorrow, 9:00", "Tue, March 4",
// "12 марта", "5 Mar 2024". A model reading returns "yyyy-MM-dd". These operations turn such
// text into a due time relative to the moment the window was captured. Every due time is the
// end of a day: 23:59:59 local time (where the clock skips that time, the next existing time;
// where it shows it twice, the first), in milliseconds since 1970.
//
// Days are reckoned in the time zone `zoneID` (an ICU zone id; empty: the host's zone) on the
// Gregorian calendar. A day without a year is put in the year, among last, this and next,
// that brings it nearest to the capture day.
//
//   WorkScreenLists::dueDay("Jan 3", capturedOn15Dec2026, "Europe/Berlin")  // 3 Jan 2027, 23:59:59
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::memory::WorkScreenLists {

// Month words (English names and three-letter forms, "sept", Russian nominative, genitive
// and short forms) to month numbers 1 to 12.
const std::map<std::string, int>& months();

// Some word (split at spaces, trimmed of punctuation) is a month and some word a whole
// number: "March 4", "4 march"; not "March", "March 4th" or "Tue".
bool looksLikeDate(std::string_view text);
// A relative day word ("today", "завтра", ...) among the words split at spaces and commas,
// or a date.
bool looksLikeDay(std::string_view text);

// The end of the due day the text names, relative to the capture time; none when the text
// names no day.
std::optional<int64_t> dueDay(std::string_view text, int64_t capturedAt, std::string_view zoneID);

// 23:59:59 local time of the day of `ms`; `ms` itself when the calendar cannot answer.
int64_t endOfDay(int64_t ms, std::string_view zoneID);

// The start of the day "yyyy-MM-dd" (numbers between hyphens; month 1 to 12, day 1 to 31,
// and a day the month has); none otherwise. The year is not bounded here.
std::optional<int64_t> isoDay(std::string_view text, std::string_view zoneID);

}  // namespace tavrel::memory::WorkScreenLists
