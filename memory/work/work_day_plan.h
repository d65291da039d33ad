// The plan of the day: the open tasks ranked for the day, and the person's free sentence
// (what to focus on today) read clause by clause into an ordered list of what to do today
// (tasks on the list and new ones the sentence names) and the tasks put off.
//
//   plan(items, "budget and then email the landlord about the lease", day)
//       // order: item(<Q3 budget review>), added("Email the landlord about the lease"),
//       //        then the tasks that press today
//
// Also the day clock the day's steps share (`local`: the local day, its last millisecond and
// the next day, over the caller's zone, so a daylight-saving day lasts 23 or 25 hours) and
// the verb test of task naming. Pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/zone_calendar.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory::WorkPlan {

struct Item {
  int64_t id = 0;
  std::string title;
  store::WorkState state = store::WorkState::queued;
  std::optional<int64_t> dueAt{};
  std::optional<std::string> scheduledFor{};
  std::optional<store::WorkPartOfDay> partOfDay{};
  double priority = 0;
  bool operator==(const Item&) const = default;

  // None for a record without an id.
  static std::optional<Item> stored(const store::WorkItemRecord& record);
};

struct Plan {
  std::vector<store::WorkPlanEntry> order;
  std::vector<int64_t> deferred;
  bool fromSentence = false;
  bool operator==(const Plan&) const = default;

  std::optional<store::WorkPlanEntry> first() const;
  std::vector<std::string> added() const;
};

struct Day {
  // "yyyy-MM-dd" in the caller's zone.
  std::string today;
  // The day's last millisecond: the next day's start minus 1.
  int64_t endOfDay = 0;
  store::WorkPartOfDay part = store::WorkPartOfDay::any;
  bool operator==(const Day&) const = default;
};

struct Local {
  Day day;
  std::string tomorrow;
  int64_t startOfDay = 0;
  bool operator==(const Local&) const = default;
};

inline constexpr size_t dayLength = 7;
inline constexpr size_t minimumDay = 3;

const std::unordered_set<std::string>& filler();
const std::unordered_set<std::string>& extraVerbs();

std::vector<Item> rank(const std::vector<Item>& items, const Day& day);
Plan plan(const std::vector<Item>& items, std::string_view sentence, const Day& day);
Local local(int64_t at, const platform::ZoneCalendar& calendar);
// Whether a lower-case word counts as a verb for naming a task.
bool isVerb(std::string_view word);

std::vector<std::string> clauses(std::string_view sentence);
bool defers(std::string_view clause);
std::vector<std::string> words(std::string_view text);
std::unordered_set<std::string> distinctive(std::string_view text);
std::optional<Item> bestMatch(const std::vector<std::string>& words,
                              const std::vector<Item>& ranked,
                              const std::unordered_set<int64_t>& used);
std::optional<std::string> newTask(std::string_view clause);

}  // namespace tavrel::memory::WorkPlan
