// Picking the task of a draft and wording it.
#include "memory/work/work_draft_task.h"

#include <algorithm>
#include <map>

#include "memory/work/work_context_matcher.h"
#include "memory/work/work_limits.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "store/work/work_items.h"

namespace tavrel::memory::WorkDraftTask {

namespace {

bool isOpenState(store::WorkState s) {
  return s == store::WorkState::queued || s == store::WorkState::doing ||
         s == store::WorkState::waiting;
}

}  // namespace

std::optional<store::WorkItemRecord> pick(const Window& window,
                                          const std::vector<store::WorkItemRecord>& open) {
  using platform::TrimSet;
  std::string domain =
      platform::trimmed(window.domain.value_or(""), TrimSet::whitespacesAndNewlines);
  std::string text = platform::trimmed(window.text, TrimSet::whitespacesAndNewlines);
  if (domain.empty() && text.empty()) return std::nullopt;

  std::map<int64_t, const store::WorkItemRecord*> taken;
  std::vector<WorkContextMatcher::Target> targets;
  for (const auto& item : open) {
    if (!item.id || !isOpenState(item.state) || taken.count(*item.id)) continue;
    taken[*item.id] = &item;
    targets.push_back({*item.id, item.title, std::nullopt, std::nullopt});
  }
  if (targets.empty()) return std::nullopt;

  WorkContextMatcher::Window w{
      0, window.appBundleID, std::nullopt, window.domain, std::nullopt, window.text, false, false};
  std::vector<WorkContextMatcher::Match> kept;
  for (auto& m : WorkContextMatcher::matches(w, targets)) {
    if (m.confidence >= WorkLimits::confidenceFloor) kept.push_back(std::move(m));
  }
  if (kept.empty()) return std::nullopt;
  double best = 0;
  for (const auto& m : kept) best = std::max(best, m.confidence);
  std::vector<const store::WorkItemRecord*> leaders;
  for (const auto& m : kept) {
    if (m.confidence != best) continue;
    if (auto it = taken.find(m.workItemID); it != taken.end()) leaders.push_back(it->second);
  }
  if (leaders.size() == 1) return *leaders[0];
  std::vector<const store::WorkItemRecord*> doing;
  for (const auto* r : leaders) {
    if (r->state == store::WorkState::doing) doing.push_back(r);
  }
  if (doing.size() == 1) return *doing[0];
  return std::nullopt;
}

std::string line(const store::WorkItemRecord& item, std::string_view zoneID) {
  std::string out = "\"" + item.title + "\"";
  if (!item.dueAt) return out;
  int64_t ms = *item.dueAt;
  std::string precision = item.duePrecision.value_or("");
  if (precision == "minute") {
    return out + ", due " + platform::formatLocalTime(ms, "EEEE d MMMM yyyy, HH:mm", zoneID);
  }
  if (precision == "week") {
    return out + ", due the week of " + platform::formatLocalTime(ms, "EEEE d MMMM yyyy", zoneID);
  }
  return out + ", due " + platform::formatLocalTime(ms, "EEEE d MMMM yyyy", zoneID);
}

std::optional<std::string> line(const Window& window, store::TavrelStore& store, int64_t now,
                                std::string_view zoneID) {
  store::WorkQuery query;
  query.states = {store::WorkState::queued, store::WorkState::doing, store::WorkState::waiting};
  query.awakeAt = now;
  query.limit = WorkLimits::targetsPerPass;
  auto picked = pick(window, store::workItems(store, query));
  if (!picked) return std::nullopt;
  return line(*picked, zoneID);
}

}  // namespace tavrel::memory::WorkDraftTask
