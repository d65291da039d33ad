// Day texts of the work list: "yyyy-MM-dd" days as `work_items.scheduled_for` holds them.
//
// The store stores day texts as given; the program boundaries (the work commands and tools)
// check them with `isValidDayText` first and refuse a bad one with a clear error. Arithmetic
// on day texts (`dayAfter`) runs on the UTC calendar, so the local zone and its daylight-saving
// changes never affect it; when a day starts in the person's zone (`startOfPlannedDay`) is the
// calendar's question and goes through ICU.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::store {

// Whether `text` is exactly a "yyyy-MM-dd" day (four-digit year, two-digit month and day)
// that exists in the Gregorian calendar: "2024-02-29" is, "2023-02-29", "2024-2-29" and
// "2024-02-29 " are not.
bool isValidDayText(std::string_view text);

// The day after a "yyyy-MM-dd" text (month and day may have one digit), written
// "yyyy-MM-dd"; none for an unreadable text. Month and year ends follow the calendar.
std::optional<std::string> dayAfter(std::string_view day);

// The first instant (ms since 1970) of the planned day `day` in time zone `zoneID` (an ICU
// zone id such as "Europe/Berlin"; empty: the host's zone). The text splits at "-" (empty
// pieces dropped) into exactly three base-10 integers, the first of four characters;
// otherwise none. Out-of-range months and days roll over as the calendar does.
std::optional<int64_t> startOfPlannedDay(std::string_view day, const std::string& zoneID = "");

}  // namespace tavrel::store
