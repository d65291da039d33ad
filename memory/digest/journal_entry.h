// Diary-style notes: a line that states a day's intention ("Today will be a good day") is a
// reflection, not a task, and a line written under a date heading is read against that
// date. The line index, the follow-up rules and the work items from evidence use it to keep
// intentions from becoming tasks.
//
//   JournalEntry::isIntention("It will be a great day!")            // true
//   JournalEntry::isIntention("The release will be on Monday")      // false
//   JournalEntry::heading("call the bank", "Mon, March 3\nx\ncall the bank")  // "Mon, March 3"
//
// Lines here are the pieces between line breaks with empty pieces dropped. Pure; never
// fails.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/zone_calendar.h"

namespace tavrel::memory {

struct JournalEntry {
  // Lower-case openings that state a day's intention.
  static const std::array<std::string_view, 11> intentionOpeners;
  // Phrases that speak of the future.
  static const std::array<std::string_view, 5> futureMarkers;
  // Heading lines further above a line than this are not looked at.
  static constexpr size_t kMaxHeadingDistance = 40;

  // Whether a text states a day's intention: any of its lines when it has several; one line
  // when it starts with an intention opener, or when its first sentence has 1 to 8 words,
  // ends in "day" ("день") and speaks of the future.
  static bool isIntention(std::string_view text);
  // A heading's text without trailing ":", "-", "—" and spaces (trimmed of spaces and tabs
  // first).
  static std::string bare(std::string_view text);
  // The date heading above the first line of `text` in the window text: the nearest of the
  // 40 lines above it whose bare form is a time stamp, returned trimmed; none when the line
  // is not found, is the first line, or has no such heading. A window line matches when it
  // equals the line, starts with it, or is a prefix of it longer than 11 characters.
  static std::optional<std::string> heading(std::string_view text, std::string_view windowText);
  // A heading lying this far after the read time without a written year stands for the
  // same day of the year before (180 days).
  static constexpr int64_t kFarFutureMs = 15'552'000'000;
  // The day a bare date heading names, read at `readAt` in `calendar`: the start of the day
  // the due-date reader finds in it, a year back when it lies more than 180 days ahead and
  // the heading writes no year ("Mar 3" read on 10 March is the 3rd just past); none when
  // the heading reads as no date.
  static std::optional<int64_t> day(std::string_view heading, int64_t readAt,
                                    const platform::ZoneCalendar& calendar);
  // Whether the first line of `text` stands in `windowText` under a date heading whose day
  // began before the day of `readAt`. A heading of the reading day itself is not past.
  static bool isPast(std::string_view text, std::string_view windowText, int64_t readAt,
                     const platform::ZoneCalendar& calendar);
};

}  // namespace tavrel::memory
