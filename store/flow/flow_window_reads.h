// Window reads ("flow_window_reads", kept 30 days behind the newest insert) and the replay
// questions asked of the past: recent window switches from the foreground-time ledger with
// the lanes open then and the nearest snapshot, the lanes' last moment in front, and the
// drift rules that existed at an instant.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/records/flow_records.h"
#include "store/records/snapshot_records.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// How far behind a new read older reads are kept: 30 days.
inline constexpr int64_t kFlowWindowReadRetentionMs = 2'592'000'000;

// Inserts the read and, in the same write, deletes reads older than its `at` minus 30 days
// (a read exactly 30 days older stays). Returns the new row id.
int64_t insertFlowWindowRead(TavrelStore& store, const FlowWindowReadRecord& read);
// Reads at or after `since`, newest first.
std::vector<FlowWindowReadRecord> flowWindowReads(TavrelStore& store, int64_t since, int64_t limit);
std::vector<FlowWindowReadRecord> exportFlowWindowReads(TavrelStore& store);
// The work-reading model calls reserved at or after `since`.
int64_t flowWindowReadCalls(TavrelStore& store, int64_t since);

struct ReplayWindowSwitch {
  TimeLedgerRecord ledger{};
  // The lanes of any session open at the run's start, by ordinal then id.
  std::vector<FlowLaneRecord> lanes{};
  // The snapshot of the run's app nearest its start, within the run widened by 5 s.
  std::optional<SnapshotRecord> snapshot{};
  // The session of the first lane.
  std::optional<int64_t> sessionID{};
  bool operator==(const ReplayWindowSwitch&) const = default;
};

// Ledger runs starting at or after `since`, lasting at least `minDwellMs`, during whose start
// some lane was open; newest first.
std::vector<ReplayWindowSwitch> replayWindowSwitches(TavrelStore& store, int64_t since,
                                                     int64_t limit, int64_t minDwellMs);
// Per lane: the latest instant strictly before `before` it came to or left the front.
std::map<int64_t, int64_t> replayLaneLastFront(TavrelStore& store,
                                               const std::vector<int64_t>& laneIDs, int64_t before);
// The same over the session's open lanes (two reads).
std::map<int64_t, int64_t> flowLaneLastFront(TavrelStore& store, int64_t sessionID, int64_t before);
// Rules created at or before `at`, by id.
std::vector<DriftRuleRecord> replayDriftRules(TavrelStore& store, int64_t at);

}  // namespace tavrel::store
