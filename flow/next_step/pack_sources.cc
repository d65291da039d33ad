#include "flow/next_step/pack_sources.h"

#include "store/flow/flow_drift.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_work_context.h"
#include "store/snapshots/moment_windows.h"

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
  for (sessions::WorkingMemoryWindow& window :
       sessions_.workingMemoryWindows(2, timesHeld(minutes, 60000), limit, now)) {
    items.push_back({window.startedAt, std::move(window.appName), std::move(window.windowTitle),
                     window.latestSnapshotID});
  }
  return items;
}

std::vector<FlowCalendarEvent> LiveFlowPackSources::upcomingEvents(int64_t from, int64_t limit) {
  return events_ ? events_(from, limit) : std::vector<FlowCalendarEvent>{};
}

std::vector<FlowParkedItem> LiveFlowPackSources::parked(int64_t sessionID, int64_t limit) {
  return store_.dbQueue().read([&](platform::Database& db) {
    std::vector<FlowParkedItem> items;
    for (const store::FlowQueueRecord& row : store::flowQueue(db, sessionID, true, limit)) {
      std::optional<std::string> title;
      try {
        if (auto window = store::snapshotWindow(db, row.snapshotID)) title = window->windowTitle;
      } catch (const std::exception&) {
        // A parked item is still shown when its snapshot cannot be read.
      }
      items.push_back({row.id.value_or(0), row.appBundleID, row.parkedAt, row.snapshotID, title});
    }
    return items;
  });
}

std::optional<FlowLaneEvidence> LiveFlowPackSources::lastEvidence(int64_t laneID) {
  return lastEvidenceOfLanes({laneID}).front();
}

std::vector<std::optional<FlowLaneEvidence>> LiveFlowPackSources::lastEvidenceOfLanes(
    const std::vector<int64_t>& laneIDs) {
  if (laneIDs.empty()) return {};
  return store_.dbQueue().read([&](platform::Database& db) {
    // The remembered page of each lane; the newest evidence line of those without one.
    std::vector<std::optional<FlowLaneEvidence>> evidence;
    std::vector<int64_t> unworked;
    std::vector<std::optional<store::SnapshotWindow>> pages =
        store::flowWorkSnapshotWindows(db, laneIDs);
    for (size_t i = 0; i < laneIDs.size(); ++i) {
      if (const auto& page = pages[i]) {
        std::string line =
            page->windowTitle ? "Last worked on: " + *page->windowTitle : page->appName;
        evidence.push_back(FlowLaneEvidence{std::move(line), page->id});
      } else {
        evidence.push_back(std::nullopt);
        unworked.push_back(laneIDs[i]);
      }
    }
    std::vector<std::optional<store::FlowEvidenceLine>> lines =
        store::flowLatestLaneEvidenceLines(db, unworked);
    for (size_t i = 0, next = 0; i < laneIDs.size(); ++i) {
      if (pages[i]) continue;
      if (const auto& line = lines[next++]) {
        evidence[i] = FlowLaneEvidence{line->evidence.value_or(""), line->snapshotID};
      }
    }
    return evidence;
  });
}

}  // namespace tavrel::flow
