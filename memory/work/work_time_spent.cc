// Foreground runs matched to tasks, and their union in a window of time.
#include "memory/work/work_time_spent.h"

#include <algorithm>
#include <limits>
#include <map>

#include "memory/work/work_context_matcher.h"
#include "memory/work/work_limits.h"
#include "store/capture/capture_state.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_items.h"

namespace tavrel::memory::WorkTimeSpent {

std::vector<Run> runs(store::TavrelStore& store, int64_t from, int64_t to) {
  std::vector<store::TimeLedgerRecord> rows = store::ledgerEntries(store, from, to);
  std::vector<Run> out;
  if (rows.empty()) return out;
  store::WorkQuery query;
  query.states = {store::WorkState::queued, store::WorkState::doing, store::WorkState::waiting};
  query.awakeAt = to;
  query.limit = std::numeric_limits<int64_t>::max();
  std::vector<WorkContextMatcher::Target> targets;
  for (const auto& item : store::workItems(store, query)) {
    if (item.id) targets.push_back({*item.id, item.title, std::nullopt, std::nullopt});
  }
  if (targets.empty()) {
    for (const auto& row : rows) out.push_back({row.startedAt, row.endedAt, {}});
    return out;
  }
  std::set<int64_t> ids;
  for (const auto& row : rows) {
    if (row.snapshotID) ids.insert(*row.snapshotID);
  }
  std::map<int64_t, std::string> texts;
  for (auto& s : store::snapshots(store, std::vector<int64_t>(ids.begin(), ids.end()))) {
    if (s.id) texts[*s.id] = std::move(s.text);
  }
  for (const auto& row : rows) {
    WorkContextMatcher::Window window{row.snapshotID.value_or(0),
                                      row.appBundleID,
                                      row.windowTitle,
                                      row.url,
                                      row.documentPath,
                                      "",
                                      false,
                                      false};
    if (row.snapshotID) {
      if (auto t = texts.find(*row.snapshotID); t != texts.end()) window.text = t->second;
    }
    Run run{row.startedAt, row.endedAt, {}};
    for (const auto& m : WorkContextMatcher::matches(window, targets)) {
      if (m.confidence >= WorkLimits::confidenceFloor) run.about.insert(m.workItemID);
    }
    out.push_back(std::move(run));
  }
  return out;
}

std::vector<Interval> clip(const std::vector<Run>& runs, int64_t from, int64_t to) {
  std::vector<Interval> out;
  for (const Run& r : runs) {
    Interval i{std::max(r.start, from), std::min(r.end, to)};
    if (i.first < i.second) out.push_back(i);
  }
  return out;
}

std::vector<Interval> unite(std::vector<Interval> intervals) {
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const Interval& a, const Interval& b) { return a.first < b.first; });
  std::vector<Interval> merged;
  for (const Interval& i : intervals) {
    if (!merged.empty() && merged.back().second >= i.first) {
      merged.back().second = std::max(merged.back().second, i.second);
    } else {
      merged.push_back(i);
    }
  }
  return merged;
}

int64_t spent(int64_t workItemID, const std::vector<Run>& runs, int64_t from, int64_t to) {
  std::vector<Run> kept;
  for (const Run& r : runs) {
    if (r.about.empty() || r.about.count(workItemID)) kept.push_back(r);
  }
  int64_t total = 0;
  for (const Interval& i : unite(clip(kept, from, to))) total += i.second - i.first;
  return total;
}

std::optional<int64_t> leftAt(const std::vector<Run>& runs, int64_t from, int64_t to, int64_t gap) {
  std::vector<Interval> merged = unite(clip(runs, from, to));
  if (merged.empty()) return std::nullopt;
  for (size_t k = 1; k < merged.size(); ++k) {
    if (merged[k].first - merged[k - 1].second >= gap) return merged[k - 1].second;
  }
  if (to - merged.back().second >= gap) return merged.back().second;
  return std::nullopt;
}

}  // namespace tavrel::memory::WorkTimeSpent
