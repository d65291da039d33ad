#include "cli/work_day_clock.h"

#include "cli/arguments.h"
#include "cli/cli_errors.h"
#include "memory/work/work_rhythm.h"
#include "platform/civil_days.h"

namespace tavrel::cli {

WorkDayClock WorkDayClock::at(int64_t now) {
  WorkDayClock clock;
  const auto day = clock.calendar.interval(platform::CalendarUnit::day, now);
  const auto next = clock.calendar.adding(platform::CalendarUnit::day, 1, now);
  clock.today = clock.calendar.format(now, "yyyy-MM-dd");
  if (!day || !next || clock.today.empty()) {
    throw CLIError::usage("Could not work out when today ends.");
  }
  clock.endOfDay = day->second - 1000;
  clock.tomorrow = clock.calendar.format(*next, "yyyy-MM-dd");
  clock.part = memory::WorkRhythm::part(now, clock.calendar);
  return clock;
}

std::optional<int64_t> daysBefore(const std::string& word, int64_t now) {
  std::optional<int64_t> days = parseWholeNumber(word);
  if (!days || *days < 1) return std::nullopt;
  int64_t span = 0;
  int64_t since = 0;
  if (__builtin_mul_overflow(*days, platform::kDayMs, &span) ||
      __builtin_sub_overflow(now, span, &since)) {
    return std::nullopt;
  }
  return days;
}

}  // namespace tavrel::cli
