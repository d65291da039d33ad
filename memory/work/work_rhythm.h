// The part of the day in which each kind of task gets done, learnt from the tasks the person
// finished in the last 60 days and written onto the open tasks of the same kind, and the
// part of the day of a moment (morning 05:00 to 11:59, afternoon 12:00 to 16:59, evening
// otherwise) in the caller's zone.
//
// A kind is named by a verb of the title ("Send the invoice" is "send", "Call Anna" is
// "call"); an opinion holds a part of the day only with at least 8 finished tasks of the
// kind and 60% of them in the busiest part, otherwise its part is `any`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/zone_calendar.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::memory::WorkRhythm {

inline constexpr int minimumCompletions = 8;
inline constexpr double majority = 0.6;
inline constexpr int lookbackDays = 60;

struct Kind {
  std::string name;
  std::unordered_set<std::string> verbs;
};

// The twelve kinds in the order they are tried: the eight completion families, then write,
// review, call and build.
const std::vector<Kind>& kinds();

struct Opinion {
  std::string kind;
  store::WorkPartOfDay part = store::WorkPartOfDay::any;
  int64_t completions = 0;
  store::WorkPartOfDay busiest = store::WorkPartOfDay::morning;
  int64_t busiestCount = 0;
  bool operator==(const Opinion&) const = default;
};

struct Outcome {
  int64_t kinds = 0;
  int64_t opinions = 0;
  int64_t updated = 0;
  std::map<std::string, Opinion> byKind;
  bool operator==(const Outcome&) const = default;
};

struct Finished {
  std::string title;
  int64_t at = 0;
};

// The part of the day of a moment (ms since 1970) in the calendar's zone; never `any`.
store::WorkPartOfDay part(int64_t moment, const platform::ZoneCalendar& calendar);
// The local hour (0 to 23) of a moment.
int hour(int64_t moment, const platform::ZoneCalendar& calendar);
// The kind of a title: the first kind sharing a whole word with it.
std::optional<std::string> kind(std::string_view title);
std::map<std::string, Opinion> learn(const std::vector<Finished>& finished,
                                     const platform::ZoneCalendar& calendar);
// Learns from the store's finished tasks and gives each open task of a known kind its
// kind's part; writes only with `write`. Throws the store's errors.
Outcome refresh(store::TavrelStore& store, int64_t now, const platform::ZoneCalendar& calendar,
                bool write);

}  // namespace tavrel::memory::WorkRhythm
