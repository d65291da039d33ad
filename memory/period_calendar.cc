#include "memory/period_calendar.h"

#include <cstdint>
#include <string_view>

namespace tavrel::memory {

namespace {

platform::CalendarUnit unitOf(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return platform::CalendarUnit::hour;
    case ChronicleLevel::day:
      return platform::CalendarUnit::day;
    case ChronicleLevel::week:
      return platform::CalendarUnit::week;
    case ChronicleLevel::month:
      return platform::CalendarUnit::month;
    case ChronicleLevel::year:
      return platform::CalendarUnit::year;
  }
  return platform::CalendarUnit::hour;
}

int64_t lookbackCount(ChronicleLevel level, const MemoryConfig& config) {
  switch (level) {
    case ChronicleLevel::hour:
      return config.hourLookbackHours;
    case ChronicleLevel::day:
      return config.dayLookbackDays;
    case ChronicleLevel::week:
      return config.weekLookbackWeeks;
    case ChronicleLevel::month:
      return config.monthLookbackMonths;
    case ChronicleLevel::year:
      return config.yearLookbackYears;
  }
  return 0;
}

}  // namespace

size_t PeriodHash::operator()(const Period& p) const {
  size_t h = std::hash<std::string_view>()(enumText(p.level));
  h = h * 1000003u ^ std::hash<int64_t>()(p.start);
  return h * 1000003u ^ std::hash<int64_t>()(p.end);
}

Period PeriodCalendar::period(ChronicleLevel level, int64_t t) const {
  if (auto interval = calendar_.interval(unitOf(level), t))
    return Period{level, interval->first, interval->second - 1};
  // The UTC clock hour, the remainder taking the sign of `t`.
  const int64_t start = t - t % 3600000;
  return Period{level, start, start + 3599999};
}

std::vector<Period> PeriodCalendar::periods(ChronicleLevel level, int64_t from,
                                            int64_t through) const {
  std::vector<Period> out;
  if (through < from) return out;
  auto run = calendar_.intervals(unitOf(level), from, through, maxPeriods);
  if (run.empty()) {
    // The calendar cannot answer: the fallback hours, one at a time.
    for (Period p = period(level, from); p.start <= through && out.size() < maxPeriods;
         p = period(level, p.end + 1)) {
      out.push_back(p);
    }
    return out;
  }
  out.reserve(run.size());
  for (const auto& [start, next] : run) out.push_back(Period{level, start, next - 1});
  return out;
}

int64_t PeriodCalendar::lookbackStart(ChronicleLevel level, int64_t now,
                                      const MemoryConfig& config) const {
  const int64_t count = lookbackCount(level, config);
  if (count < -INT32_MAX || count > INT32_MAX) return now;  // beyond what the calendar moves
  return calendar_.adding(unitOf(level), -count, now).value_or(now);
}

std::optional<int64_t> PeriodCalendar::lastDailySlot(int hour, int minute, int64_t at) const {
  return calendar_.lastClockTime(hour, minute, at);
}

std::string PeriodCalendar::string(int64_t t, std::string_view format) const {
  return calendar_.format(t, format);
}

}  // namespace tavrel::memory
