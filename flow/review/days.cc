#include "flow/review/days.h"

#include "platform/civil_days.h"

namespace tavrel::flow {

namespace {
constexpr int64_t kDayMs = 86400000;
}  // namespace

std::string FlowDay::keyFor(int64_t ms, platform::ZoneDays& calendar) {
  return calendar.dayText(ms);
}

FlowDay FlowDay::containing(int64_t ms, platform::ZoneDays& calendar) {
  FlowDay day;
  // A calendar that cannot answer leaves whole UTC days.
  day.start = calendar.dayStart(ms).value_or(ms - (((ms % kDayMs) + kDayMs) % kDayMs));
  day.end = calendar.nextDayStart(day.start).value_or(day.start + kDayMs);
  day.key = keyFor(day.start, calendar);
  return day;
}

FlowDay FlowDay::previous(const FlowDay& day, platform::ZoneDays& calendar) {
  return containing(day.start - 1, calendar);
}

}  // namespace tavrel::flow
