#include "store/flow/flow_window_reads.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr int64_t kSnapshotSlackMs = 5000;
std::map<int64_t, int64_t> lastFront(Database& db, const std::vector<int64_t>& laneIDs,
                                     int64_t before) {
  std::map<int64_t, int64_t> out;
  for (const std::vector<int64_t>& chunk : chunks(laneIDs, kFlowIDsPerStatement)) {
    StatementArguments arguments;
    for (int64_t id : chunk) arguments.append(id);
    arguments.append(before);
    for (const platform::Row& row :
         db.fetchAll("SELECT lane_id, MAX(observed_at) AS seen FROM flow_lane_observations\n"
                     " WHERE lane_id IN (" +
                         placeholders(chunk.size(), ", ") +
                         ") AND observed_at < ? AND field = 'focus'\n"
                         "   AND (to_value = 'front' OR from_value = 'front')\n"
                         " GROUP BY lane_id",
                     arguments)) {
      out[row.getInt64("lane_id")] = row.getInt64("seen");
    }
  }
  return out;
}

}  // namespace

int64_t insertFlowWindowRead(TavrelStore& store, const FlowWindowReadRecord& read) {
  return store.dbQueue().write([&](Database& db) {
    FlowWindowReadRecord row = read;
    row.id.reset();
    platform::insertRecord(db, row);
    db.execute("DELETE FROM flow_window_reads WHERE at < ?",
               {read.at - kFlowWindowReadRetentionMs});
    return *row.id;
  });
}

std::vector<FlowWindowReadRecord> flowWindowReads(TavrelStore& store, int64_t since,
                                                  int64_t limit) {
  requireFlowLimit(limit, "flowWindowReads");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowWindowReadRecord>(
        db, "SELECT * FROM flow_window_reads WHERE at >= ? ORDER BY at DESC, id DESC LIMIT ?",
        {since, limit});
  });
}

std::vector<FlowWindowReadRecord> exportFlowWindowReads(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWindowReadRecord>(
        db, "SELECT * FROM flow_window_reads ORDER BY id ASC");
  });
}

int64_t flowWindowReadCalls(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64(
            "SELECT COUNT(*) FROM flow_work_readings WHERE disposition = 'requested' AND "
            "observed_at >= ?",
            {since})
        .value_or(0);
  });
}

std::vector<ReplayWindowSwitch> replayWindowSwitches(TavrelStore& store, int64_t since,
                                                     int64_t limit, int64_t minDwellMs) {
  requireFlowLimit(limit, "replayWindowSwitches");
  return store.dbQueue().read([&](Database& db) {
    std::vector<ReplayWindowSwitch> out;
    for (TimeLedgerRecord& run : platform::fetchRecords<TimeLedgerRecord>(
             db,
             "SELECT t.* FROM time_ledger t\n"
             " WHERE t.started_at >= ? AND t.ended_at - t.started_at >= ?\n"
             "   AND EXISTS (SELECT 1 FROM flow_lanes l\n"
             "                WHERE l.created_at <= t.started_at\n"
             "                  AND (l.closed_at IS NULL OR l.closed_at > t.started_at))\n"
             " ORDER BY t.started_at DESC, t.id DESC\n"
             " LIMIT ?",
             {since, minDwellMs, limit})) {
      ReplayWindowSwitch sw;
      sw.lanes = platform::fetchRecords<FlowLaneRecord>(
          db,
          "SELECT * FROM flow_lanes\n"
          " WHERE created_at <= ? AND (closed_at IS NULL OR closed_at > ?)\n"
          " ORDER BY ordinal ASC, id ASC",
          {run.startedAt, run.startedAt});
      // Equal distances: the earlier capture, then the smaller id.
      sw.snapshot = platform::fetchRecord<SnapshotRecord>(
          db,
          "SELECT * FROM snapshots\n"
          " WHERE app_bundle_id = ? AND captured_at BETWEEN ? AND ?\n"
          " ORDER BY ABS(captured_at - ?) ASC, captured_at ASC, id ASC LIMIT 1",
          {run.appBundleID, run.startedAt - kSnapshotSlackMs, run.endedAt + kSnapshotSlackMs,
           run.startedAt});
      if (!sw.lanes.empty()) sw.sessionID = sw.lanes.front().sessionID;
      sw.ledger = std::move(run);
      out.push_back(std::move(sw));
    }
    return out;
  });
}

std::map<int64_t, int64_t> replayLaneLastFront(TavrelStore& store,
                                               const std::vector<int64_t>& laneIDs,
                                               int64_t before) {
  if (laneIDs.empty()) return {};
  return store.dbQueue().read([&](Database& db) { return lastFront(db, laneIDs, before); });
}

std::map<int64_t, int64_t> flowLaneLastFront(TavrelStore& store, int64_t sessionID,
                                             int64_t before) {
  std::vector<int64_t> open = store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const platform::Row& row : db.fetchAll(
             "SELECT id FROM flow_lanes WHERE session_id = ? AND lifetime = 'open'", {sessionID})) {
      ids.push_back(row.getInt64(size_t{0}));
    }
    return ids;
  });
  return replayLaneLastFront(store, open, before);
}

std::vector<DriftRuleRecord> replayDriftRules(TavrelStore& store, int64_t at) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<DriftRuleRecord>(
        db, "SELECT * FROM drift_rules WHERE created_at <= ? ORDER BY id ASC", {at});
  });
}

}  // namespace tavrel::store
