// The work commands' view of today in the current time zone: its day text, the moment it
// ends (23:59:59 local), tomorrow's day text and the part of the day now is in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/zone_calendar.h"
#include "store/stored_enums.h"

namespace tavrel::cli {

struct WorkDayClock {
  platform::ZoneCalendar calendar;
  // "yyyy-MM-dd".
  std::string today;
  // 23:59:59 of today, in ms since 1970: one second before the next day starts.
  int64_t endOfDay = 0;
  std::string tomorrow;
  store::WorkPartOfDay part = store::WorkPartOfDay::any;

  // Today at `now` in the process's zone. Throws CLIError::usage "Could not work out when
  // today ends." when the calendar cannot say.
  static WorkDayClock at(int64_t now);
};

// `word` as a count of days for a window ending at `now`: a whole number of at least 1 whose
// span before `now` fits in 64 bits; none otherwise.
std::optional<int64_t> daysBefore(const std::string& word, int64_t now);

}  // namespace tavrel::cli
