// Time spent on tasks, from the foreground-time ledger.
//
// Each ledger run (time in one app window) is matched to the open tasks whose titles the
// window shows; a task's time is the union of its runs inside a window of time, so runs that
// overlap count once. A run matched to no task counts for every task. `leftAt` finds when the
// person stepped away from a set of runs for at least a gap.
//
//   auto runs = WorkTimeSpent::runs(store, dayStart, now);
//   int64_t ms = WorkTimeSpent::spent(taskID, runs, dayStart, now);
//   auto left = WorkTimeSpent::leftAt(runsOfTask, dayStart, now, 15 * 60'000);
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::memory::WorkTimeSpent {

// One run of foreground time and the work items it was matched to (empty: none).
struct Run {
  int64_t start = 0;
  int64_t end = 0;
  std::set<int64_t> about;
  bool operator==(const Run&) const = default;
};

using Interval = std::pair<int64_t, int64_t>;

// One run per ledger row overlapping [from, to], in the ledger's order, matched against the
// open tasks awake at `to`. Three reads at most; store errors propagate.
std::vector<Run> runs(store::TavrelStore& store, int64_t from, int64_t to);

// The time spent on `workItemID` inside [from, to]: the union of its runs and the unmatched
// ones, in milliseconds.
int64_t spent(int64_t workItemID, const std::vector<Run>& runs, int64_t from, int64_t to);

// The end of the first stretch of the runs (clipped to the window and united) followed by at
// least `gap` without a run, counting the time from the last run to `to`; none when there is
// no run or the person has not been away that long yet.
std::optional<int64_t> leftAt(const std::vector<Run>& runs, int64_t from, int64_t to, int64_t gap);

// The runs cut to [from, to], those left without length dropped.
std::vector<Interval> clip(const std::vector<Run>& runs, int64_t from, int64_t to);
// The intervals sorted by start and merged where they overlap or touch.
std::vector<Interval> unite(std::vector<Interval> intervals);

}  // namespace tavrel::memory::WorkTimeSpent
