// Interval phrases of the due-date reader: "in 30 min", "in 2-3 days", "in a week",
// "через 2 часа", "через сутки", "в течение недели". The lower end of a range decides the
// moment; the upper end only shows in the span.
#include <array>
#include <string>

#include "memory/followups/followup_due.h"

namespace tavrel::memory::FollowupDue {

namespace {

enum class IntervalUnit { minutes, hours, days, weeks };

constexpr std::array<std::string_view, 3> kRuMinutes = {"минуту", "минуты", "минут"};
constexpr std::array<std::string_view, 3> kRuHours = {"час", "часа", "часов"};
constexpr std::array<std::string_view, 5> kRuDays = {"день", "дня", "дней", "сутки", "суток"};
constexpr std::array<std::string_view, 3> kRuWeeks = {"неделю", "недели", "недель"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view word) {
  for (std::string_view entry : table) {
    if (entry == word) return true;
  }
  return false;
}

std::optional<IntervalUnit> ruUnit(std::string_view word) {
  if (listed(kRuMinutes, word)) return IntervalUnit::minutes;
  if (listed(kRuHours, word)) return IntervalUnit::hours;
  if (listed(kRuWeeks, word)) return IntervalUnit::weeks;
  if (listed(kRuDays, word)) return IntervalUnit::days;
  return std::nullopt;
}

std::optional<IntervalUnit> englishUnit(std::string_view word) {
  if (word == "minute" || word == "minutes" || word == "min" || word == "mins")
    return IntervalUnit::minutes;
  if (word == "hour" || word == "hours" || word == "hr" || word == "hrs")
    return IntervalUnit::hours;
  if (word == "day" || word == "days") return IntervalUnit::days;
  if (word == "week" || word == "weeks") return IntervalUnit::weeks;
  return std::nullopt;
}

// The day `count` units after the anchor (minutes, hours) or after the start of its day
// (days, weeks); none where the calendar or 64-bit arithmetic gives out.
std::optional<Day> unitOutcome(IntervalUnit unit, int64_t count, int64_t anchor,
                               const Calendar& calendar, std::string span) {
  std::optional<int64_t> date;
  FollowupDuePrecision precision = FollowupDuePrecision::minute;
  switch (unit) {
    case IntervalUnit::minutes:
      date = calendar.addingMinutes(anchor, count);
      break;
    case IntervalUnit::hours:
      date = calendar.addingHours(anchor, count);
      break;
    case IntervalUnit::days:
    case IntervalUnit::weeks: {
      int64_t days = count;
      if (unit == IntervalUnit::weeks && __builtin_mul_overflow(count, int64_t{7}, &days))
        return std::nullopt;
      const std::optional<int64_t> today = calendar.startOfDay(anchor);
      if (!today) return std::nullopt;
      date = calendar.addingDays(*today, days);
      precision =
          unit == IntervalUnit::days ? FollowupDuePrecision::day : FollowupDuePrecision::week;
      break;
    }
  }
  if (!date) return std::nullopt;
  return Day{*date, precision, std::move(span), true, {}};
}

std::string upperText(const std::optional<int64_t>& upper) {
  return upper ? "-" + std::to_string(*upper) : std::string();
}

}  // namespace

std::pair<size_t, std::optional<int64_t>> rangeEnd(const std::vector<std::string>& words, size_t c,
                                                   int64_t count,
                                                   const std::vector<std::string_view>& joiners) {
  const size_t n = words.size();
  if (c + 1 < n) {
    const std::optional<int64_t> upper = decimalInteger(words[c + 1]);
    if (upper && *upper > count) return {c + 2, upper};
  }
  if (c + 2 < n) {
    bool joined = false;
    for (std::string_view joiner : joiners) joined = joined || words[c + 1] == joiner;
    const std::optional<int64_t> upper = decimalInteger(words[c + 2]);
    if (joined && upper && *upper > count) return {c + 3, upper};
  }
  return {c + 1, std::nullopt};
}

std::optional<Day> interval(const std::vector<std::string>& words, size_t i, int64_t anchor,
                            const Calendar& calendar) {
  const size_t n = words.size();
  if (i + 2 >= n) return std::nullopt;
  const size_t c = i + 1;
  int64_t count = 1;
  if (words[c] != "a" && words[c] != "an") {
    const std::optional<int64_t> value = decimalInteger(words[c]);
    if (!value || *value < 1) return std::nullopt;
    count = *value;
  }
  const auto [u, upper] = rangeEnd(words, c, count, {"to", "or"});
  if (u >= n) return std::nullopt;
  const std::optional<IntervalUnit> unit = englishUnit(words[u]);
  if (!unit) return std::nullopt;
  return unitOutcome(*unit, count, anchor, calendar,
                     "in " + words[c] + upperText(upper) + " " + words[u]);
}

std::optional<Day> intervalRU(const std::vector<std::string>& words, size_t i, int64_t anchor,
                              const Calendar& calendar) {
  const size_t n = words.size();
  if (i + 1 >= n) return std::nullopt;
  if (const std::optional<IntervalUnit> unit = ruUnit(words[i + 1])) {
    return unitOutcome(*unit, 1, anchor, calendar, words[i] + " " + words[i + 1]);
  }
  if (i + 2 >= n) return std::nullopt;
  const std::optional<int64_t> count = decimalInteger(words[i + 1]);
  if (!count || *count < 1) return std::nullopt;
  const auto [u, upper] = rangeEnd(words, i + 1, *count, {"или", "до"});
  if (u >= n) return std::nullopt;
  const std::optional<IntervalUnit> unit = ruUnit(words[u]);
  if (!unit) return std::nullopt;
  return unitOutcome(*unit, *count, anchor, calendar,
                     words[i] + " " + words[i + 1] + upperText(upper) + " " + words[u]);
}

}  // namespace tavrel::memory::FollowupDue
