// Reads of the flow's history: every observed change of a lane's run, pending, focus or
// lifetime field, with its source, channel, snapshot and evidence line.
//
// Words used here: a hook observation is one whose source begins with "hook:"; newest first
// is observed_at then id descending, oldest first the reverse. Each operation is one read or
// one write; the exports read whole tables in id order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/flow/flow_open_session.h"
#include "store/records/flow_records.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The channels whose input was read from a window: the frontmost one, or one read in the
// background.
inline constexpr std::array<std::string_view, 2> readableEvidenceChannels = {"frontmost",
                                                                             "background_read"};

// One write of the connection-level insert (flow_open_session.h): none when the provider
// event key is already stored or the cited snapshot is gone; other failures are thrown.
std::optional<int64_t> insertFlowObservation(TavrelStore& store,
                                             const FlowLaneObservationRecord& observation);
bool flowObservationExists(TavrelStore& store, const std::string& providerEventKey);
// The keys of the lane's newest `limit` keyed observations, by id.
FlowEventKeys flowAppliedEventKeys(TavrelStore& store, int64_t laneID, int64_t limit);
std::optional<int64_t> flowFocusEpisodeStart(TavrelStore& store, int64_t laneID);

// The lane's observations (of one turn and one field when given), oldest first; the limit
// keeps the oldest.
std::vector<FlowLaneObservationRecord> flowObservations(TavrelStore& store, int64_t laneID,
                                                        std::optional<int64_t> turn,
                                                        const std::optional<std::string>& field,
                                                        int64_t limit);
// The newest observations of every lane of the session, open or closed.
std::vector<FlowLaneObservationRecord> flowSessionObservations(TavrelStore& store,
                                                               int64_t sessionID, int64_t limit);
std::optional<FlowLaneObservationRecord> flowLatestObservation(TavrelStore& store, int64_t laneID,
                                                               const std::string& field);
std::optional<int64_t> flowLatestHookObservedAt(TavrelStore& store, int64_t laneID);
// The instants of the lane's hook observations in [from, to], ascending, repeats kept.
std::vector<int64_t> flowHookObservedAts(TavrelStore& store, int64_t laneID, int64_t from,
                                         int64_t to);
// The app of the snapshot of the lane's newest hook observation whose snapshot a hook wrote.
std::optional<std::string> flowHookProviderApp(TavrelStore& store, int64_t laneID);
// Per open lane of the session: the hook-reported run changes to "finished" or "failed" in
// (from, to]. Lanes without one have no entry.
std::map<int64_t, int64_t> flowTurnEnds(TavrelStore& store, int64_t sessionID, int64_t from,
                                        int64_t to);
// The newest observation with a non-empty evidence line read from a window.
std::optional<FlowLaneObservationRecord> flowLatestEvidence(TavrelStore& store, int64_t laneID);
// The newest observation with a non-empty evidence line from any channel: what the lane was
// last seen doing, however it was observed.
std::optional<FlowLaneObservationRecord> flowLatestLaneEvidence(TavrelStore& store, int64_t laneID);
// The evidence line and snapshot of that observation alone.
struct FlowEvidenceLine {
  std::optional<std::string> evidence{};
  std::optional<int64_t> snapshotID{};

  static constexpr auto members() {
    using R = FlowEvidenceLine;
    return std::tuple{member("evidence", &R::evidence), member("snapshot_id", &R::snapshotID)};
  }
  TAVREL_STORED_RECORD(FlowEvidenceLine)
};
// Those of each lane, in the order of the lanes, inside a read the caller holds; one
// prepared statement serves every lane.
std::vector<std::optional<FlowEvidenceLine>> flowLatestLaneEvidenceLines(
    platform::Database& db, const std::vector<int64_t>& laneIDs);
// The snapshot of the newest observation that has one, skipping changes of focus to "away"
// and snapshots a hook wrote; of the newest `limit` such ids, the first that still exists.
std::optional<SnapshotRecord> flowLatestEvidenceSnapshot(TavrelStore& store, int64_t laneID,
                                                         int64_t limit);
// The text of the user's latest prompt to the lane's agent.
std::optional<std::string> flowLatestRequest(TavrelStore& store, int64_t laneID);

std::vector<FlowSessionRecord> exportFlowSessions(TavrelStore& store);
std::vector<FlowLaneRecord> exportFlowLanes(TavrelStore& store);
std::vector<FlowLaneObservationRecord> exportFlowObservations(TavrelStore& store);

}  // namespace tavrel::store
