// The task the person has been on for a while, from the screen moments.
#include "memory/work/work_focus.h"

#include "memory/work/work_context_matcher.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_items.h"

namespace tavrel::memory::WorkFocus {

std::optional<Detected> detect(const std::vector<Frame>& frames, int64_t now) {
  std::vector<const Frame*> kept;
  for (const Frame& f : frames) {
    if (f.at >= now - lookbackMs && f.at <= now) kept.push_back(&f);
  }
  if (kept.size() < 3) return std::nullopt;
  struct Seen {
    size_t count = 0;
    int64_t first = 0;
    int64_t last = 0;
    int64_t whyAt = 0;
    std::string why;
  };
  std::map<int64_t, Seen> seen;
  for (const Frame* f : kept) {
    for (const auto& [id, why] : f->tasks) {
      auto [it, fresh] = seen.try_emplace(id);
      Seen& s = it->second;
      if (fresh) {
        s.first = s.last = f->at;
        s.whyAt = f->at;
        s.why = why;
      }
      ++s.count;
      s.first = std::min(s.first, f->at);
      s.last = std::max(s.last, f->at);
      if (f->at >= s.whyAt) {
        s.whyAt = f->at;
        s.why = why;
      }
    }
  }
  std::optional<Detected> best;
  double bestShare = 0;
  int64_t bestSpan = 0;
  // Ids ascend in the map, so a later candidate with equal share and span never wins.
  for (const auto& [id, s] : seen) {
    double share = static_cast<double>(s.count) / static_cast<double>(kept.size());
    int64_t span = s.last - s.first;
    if (share < minimumShare || span < sustainedMs || now - s.last > stillOnItMs) continue;
    if (!best || share > bestShare || (share == bestShare && span > bestSpan)) {
      best = Detected{id, s.first, s.why};
      bestShare = share;
      bestSpan = span;
    }
  }
  return best;
}

std::optional<Suggestion> suggest(store::TavrelStore& store, int64_t now) {
  store::WorkQuery doing;
  doing.states = std::vector<store::WorkState>{store::WorkState::doing};
  doing.limit = 1;
  if (!store::workItems(store, doing).empty()) return std::nullopt;
  store::WorkQuery open;
  open.states = std::vector<store::WorkState>{store::WorkState::queued, store::WorkState::waiting};
  open.awakeAt = now;
  open.limit = tasksRead;
  std::vector<store::WorkItemRecord> items = store::workItems(store, open);
  std::vector<WorkContextMatcher::Target> targets;
  for (const auto& item : items) {
    if (item.id) targets.push_back({*item.id, item.title, std::nullopt, std::nullopt});
  }
  if (targets.empty()) return std::nullopt;
  std::vector<Frame> frames;
  for (const auto& s : store::recentSnapshots(store, now - lookbackMs, now, momentsRead, false)) {
    if (!s.id) continue;
    WorkContextMatcher::Window window{*s.id,          s.appBundleID, s.windowTitle, s.url,
                                      s.documentPath, s.text,        false,         false};
    Frame frame{s.capturedAt, {}};
    for (const auto& m : WorkContextMatcher::matches(window, targets)) {
      if (m.confidence >= confidenceFloor) frame.tasks.try_emplace(m.workItemID, m.why);
    }
    frames.push_back(std::move(frame));
  }
  auto detected = detect(frames, now);
  if (!detected) return std::nullopt;
  for (const auto& item : items) {
    if (item.id == detected->workItemID) {
      return Suggestion{*item.id, item.title, detected->since, detected->why};
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::memory::WorkFocus
