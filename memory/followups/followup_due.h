// Due dates read out of a follow-up's own words, in English and Russian, relative to the
// moment the text was written: "send the deck tomorrow", "call him friday at 5pm",
// "14 марта 2027", "через 2 часа", "in 2-3 days", "end of week", "к утру".
//
// The text is lower-cased and cut into words; a fixed chain of finders then looks for a
// written date (year-month-day), a month name with a day number, and then, word by word,
// for day words, interval phrases, "next week" and weekday names. A time of day found
// anywhere in the text ("5pm", "14:30", "noon") is laid on the day found. A day or month
// word right after a negation or past word ("not", "last", "вчера", ...) or right before
// "ago" or "назад" is passed over, except the text's first word.
//
// Every day boundary, hour and weekday comes from the calendar the caller passes, so its
// time zone decides where days begin (a day lasts 23, 24 or 25 hours). A wall-clock time
// that a daylight-saving gap skips stands at the first time after the gap; one shown twice
// counts at its first showing.
//
//   platform::ZoneCalendar berlin("Europe/Berlin");
//   auto due = FollowupDue::scan("send the deck tomorrow", createdAt, berlin, std::nullopt);
//   // due->at: 23:59:59 of the next day; due->precision: day; due->span: "tomorrow"
//
// Pure: no store, no model, no clock of its own. Nothing here fails; text without a
// readable date gives none, and so does a moment past the range of the calendar or of
// 64-bit milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/zone_calendar.h"
#include "store/stored_enums.h"

namespace tavrel::memory::FollowupDue {

using store::FollowupDuePrecision;

// A day read from the words.
struct Day {
  // The day read: its start (00:00) for day and week precision, a moment with a time of day
  // for minute precision; milliseconds since 1970.
  int64_t date = 0;
  FollowupDuePrecision precision = FollowupDuePrecision::day;
  // The words read, lower-cased.
  std::string span;
  // False only when the day was inferred from a time of day alone.
  bool isExplicit = true;
  // Other days the words may mean (only "завтра" in the small hours gives one).
  std::vector<int64_t> alternatives;

  bool operator==(const Day&) const = default;
};

// A time of day read from the words.
struct Time {
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  std::string span;

  bool operator==(const Time&) const = default;
};

// The due date of a text.
struct Resolution {
  // Milliseconds since 1970.
  int64_t at = 0;
  // Minute when a time of day was read, else the day's precision.
  FollowupDuePrecision precision = FollowupDuePrecision::day;
  // The day's words, then a blank and the time's words when both were read; the time's
  // words alone for a day inferred from the time.
  std::string span;
  std::vector<int64_t> alternatives;
  bool isExplicit = true;

  bool operator==(const Resolution&) const = default;
};

// The due date that `text`, written at `createdAt` (ms since 1970), names in `calendar`.
// `sleepAt`, when given, is when the person went to sleep; it decides whether "завтра"
// written in the small hours means the day that has begun or the next.
std::optional<Resolution> scan(std::string_view text, int64_t createdAt,
                               const platform::ZoneCalendar& calendar,
                               std::optional<int64_t> sleepAt = std::nullopt);

// Whether every word of `phrase` occurs among the words of `text` (order, adjacency and
// repetition ignored); a phrase without words: false.
bool contains(std::string_view text, std::string_view phrase);

// The year a word writes: four number characters from 1970 to 2100, trailing ":" ignored.
std::optional<int> writtenYear(std::string_view word);

// ---- The parts of the reader, for its tests --------------------------------------------

// The lower-cased words of a text: maximal runs of letters, numbers and ":" (a combining
// mark stays with the character before it).
std::vector<std::string> tokenize(std::string_view text);
// A whole word of ASCII digits within the signed 64-bit range.
std::optional<int64_t> decimalInteger(std::string_view word);
// The day of month a word writes: one or two leading digits from 1 to 31, then nothing or
// "st", "nd", "rd" or "th".
std::optional<int> dayOfMonth(std::string_view word);
// The first time of day among the words.
std::optional<Time> findTime(const std::vector<std::string>& words);

// The calendar operations the reader needs, over a zone calendar. Every answer is none
// where the calendar cannot give one.
class Calendar {
 public:
  explicit Calendar(const platform::ZoneCalendar& zone) : zone_(zone) {}

  struct Fields {
    int64_t year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int weekday = 1;  // 1 = Sunday .. 7 = Saturday
  };

  std::optional<int64_t> startOfDay(int64_t ms) const;
  std::optional<int64_t> addingDays(int64_t ms, int64_t days) const;
  std::optional<int64_t> addingHours(int64_t ms, int64_t hours) const;
  std::optional<int64_t> addingMinutes(int64_t ms, int64_t minutes) const;
  // hour:minute:second on the day of `ms`.
  std::optional<int64_t> at(int64_t ms, int hour, int minute, int second) const;
  std::optional<Fields> fields(int64_t ms) const;
  // The first instant of the day year-month-day; none for a day the month does not have.
  std::optional<int64_t> day(int64_t year, int64_t month, int64_t day) const;

 private:
  const platform::ZoneCalendar& zone_;
};

// The day finders, over the words of a lower-cased text.
std::optional<Day> findDay(const std::vector<std::string>& words, int64_t anchor,
                           const Calendar& calendar, std::optional<int64_t> sleepAt);
std::optional<Day> isoDate(const std::vector<std::string>& words, const Calendar& calendar);
std::optional<Day> monthDate(const std::vector<std::string>& words, int64_t anchor,
                             const Calendar& calendar);

// The interval phrases: "in N units" from the position of "in", and "через N ..." or
// "в течение ..." from the position of "через" or "течение".
std::optional<Day> interval(const std::vector<std::string>& words, size_t i, int64_t anchor,
                            const Calendar& calendar);
std::optional<Day> intervalRU(const std::vector<std::string>& words, size_t i, int64_t anchor,
                              const Calendar& calendar);
// After the count word at `c` with value `count`: the position of the unit word and the
// upper end of a range ("2-3", "2 or 3", "2 или 3"), when one is written.
std::pair<size_t, std::optional<int64_t>> rangeEnd(const std::vector<std::string>& words, size_t c,
                                                   int64_t count,
                                                   const std::vector<std::string_view>& joiners);

}  // namespace tavrel::memory::FollowupDue
