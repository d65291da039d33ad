#include "flow/next_step/pack_sources.h"

#include "platform/saturating.h"
#include "store/flow/flow_drift.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_work_context.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::flow {

namespace {

// `value` × `factor` for a positive factor, held at the largest 64-bit integer.
int64_t timesHeld(int64_t value, int64_t factor) {
  if (value > INT64_MAX / factor) return INT64_MAX;
  if (value < INT64_MIN / factor) return INT64_MIN;
  return value * factor;
}

}  // namespace

std::vector<FollowupView> LiveFlowPackSources::openFollowups(int64_t limit) {
  if (limit <= 0) return {};
  std::vector<FollowupView> page =
      followups_.list(store::FollowupStatus::open, timesHeld(limit, 4));
  std::vector<FollowupView> mine;
  for (FollowupView& followup : page) {
    if (static_cast<int64_t>(mine.size()) >= limit) break;
    if (followup.owner && *followup.owner == "me") mine.push_back(std::move(followup));
  }
  return mine;
}

std::vector<FlowRecentItem> LiveFlowPackSources::recentWindows(int64_t minutes, int64_t limit,
                                                               int64_t now) {
  std::vector<FlowRecentItem> items;
  int64_t window = timesHeld(minutes, 60000);
  for (const sessions::WorkingMemoryItem& item : sessions_.workingMemory(2, now)) {
    if (static_cast<int64_t>(items.size()) >= limit) break;
    if (platform::saturatingSub(now, item.startedAt) > window) continue;
    items.push_back({item.startedAt, item.appName, item.windowTitle, item.latestSnapshotID});
  }
  return items;
}

std::vector<FlowCalendarEvent> LiveFlowPackSources::upcomingEvents(int64_t from, int64_t limit) {
  return events_ ? events_(from, limit) : std::vector<FlowCalendarEvent>{};
}

std::vector<FlowParkedItem> LiveFlowPackSources::parked(int64_t sessionID, int64_t limit) {
  std::vector<FlowParkedItem> items;
  for (const store::FlowQueueRecord& row : store::flowQueue(store_, sessionID, true, limit)) {
    std::optional<std::string> title;
    try {
      if (auto snapshot = store::snapshot(store_, row.snapshotID)) title = snapshot->windowTitle;
    } catch (const std::exception&) {
      // A parked item is still shown when its snapshot cannot be read.
    }
    items.push_back({row.id.value_or(0), row.appBundleID, row.parkedAt, row.snapshotID, title});
  }
  return items;
}

std::optional<FlowLaneEvidence> LiveFlowPackSources::lastEvidence(int64_t laneID) {
  if (auto snapshot = store::flowWorkSnapshot(store_, laneID)) {
    std::string line =
        snapshot->windowTitle ? "Last worked on: " + *snapshot->windowTitle : snapshot->appName;
    return FlowLaneEvidence{std::move(line), snapshot->id};
  }
  if (auto observation = store::flowLatestLaneEvidence(store_, laneID)) {
    return FlowLaneEvidence{observation->evidence.value_or(""), observation->snapshotID};
  }
  return std::nullopt;
}

}  // namespace tavrel::flow
