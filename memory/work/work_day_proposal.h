// The day's proposal and the two moments the app may speak up unasked: the day's list
// proposed from the open tasks (started, due, planned, back from a snooze, carried from the
// last week, then filled from the list's order), and for the morning proposal and the evening
// look back whether to show now or to hold, and why. Pure; the caller gathers the tasks, the
// clock, the settings and the attention history and records what was shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "memory/work/said_types.h"
#include "platform/enum_texts.h"
#include "platform/zone_calendar.h"
#include "store/stored_enums.h"

namespace tavrel::memory::WorkDay {

namespace Limits {
inline constexpr size_t shown = 5;
inline constexpr size_t minimumToday = 2;
inline constexpr size_t maximumToday = 7;
inline constexpr int carriedDays = 7;
inline constexpr int64_t activeWithinMs = 300000;
inline constexpr int64_t morningRetryAfterMs = 1800000;
inline constexpr int64_t eveningRetryAfterMs = 3600000;
inline constexpr int defaultEveningMinute = 1080;
}  // namespace Limits

struct Proposal {
  // Open tasks right now.
  int64_t openCount = 0;
  // The day list, at most 7 tasks.
  std::vector<WorkSay::Task> today;
  // What the morning moment shows, at most 5: the day list, then the list's order.
  std::vector<WorkSay::Task> shown;
  // Tasks of `today` there only because they were planned for a past day.
  int64_t carried = 0;
  bool operator==(const Proposal&) const = default;
};

// Why an open task belongs to today, earliest first.
enum class Reason { started = 0, due = 1, planned = 2, backToday = 3, carried = 4 };

struct Moment {
  int64_t now = 0;
  int hour = 0;
  int minuteOfDay = 0;
  int64_t startOfDay = 0;
  std::optional<int64_t> lastRememberedAt{};
  int quietStartHour = 0;
  int quietEndHour = 0;
  int64_t shownToday = 0;
  std::optional<store::AttentionOutcome> lastOutcome{};
  std::optional<int64_t> lastShownAt{};
  bool requested = false;
  bool operator==(const Moment&) const = default;
};

struct Evening {
  Moment moment;
  int eveningMinute = Limits::defaultEveningMinute;
  bool eveningOn = true;
  bool workedToday = false;
  int64_t closedToday = 0;
  int64_t leftToday = 0;
  bool operator==(const Evening&) const = default;
};

// Why a moment is held back.
enum class Hold { asked, quiet, away, empty, early, off, noDay };
TAVREL_ENUM_TEXTS(Hold, "asked", "quiet", "away", "empty", "early", "off", "noDay");

Proposal propose(const std::vector<WorkSay::Task>& tasks, const std::vector<int64_t>& order,
                 int64_t now, const platform::ZoneCalendar& calendar);
std::optional<Hold> morning(const Moment& moment, int64_t openTasks);
std::optional<Hold> evening(const Evening& evening);

// The local day of `time` moved back `minusDays` calendar days, "yyyy-MM-dd".
std::string dayString(int64_t time, int minusDays, const platform::ZoneCalendar& calendar);
// Whether `hour` lies in the quiet hours from `start` to `end` (wrapping past midnight when
// the start is later; equal hours mean none).
bool inQuietHours(int hour, int start, int end);

}  // namespace tavrel::memory::WorkDay
