#include "store/flow/flow_observations.h"

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"
#include "store/flow/flow_open_session.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(FlowEvidenceLine)

using platform::Database;
using platform::StatementArguments;

namespace {

using Observation = FlowLaneObservationRecord;

std::vector<Observation> observations(TavrelStore& store, const std::string& sql,
                                      const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<Observation>(db, sql, arguments); });
}

std::optional<Observation> observation(TavrelStore& store, const std::string& sql,
                                       const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecord<Observation>(db, sql, arguments); });
}

std::optional<std::string> text(TavrelStore& store, const std::string& sql,
                                const StatementArguments& arguments) {
  return store.dbQueue().read([&](Database& db) -> std::optional<std::string> {
    std::optional<platform::Row> row = db.fetchOne(sql, arguments);
    if (!row) return std::nullopt;
    return row->getOptionalString(size_t{0});
  });
}

}  // namespace

std::optional<int64_t> insertFlowObservation(TavrelStore& store, const Observation& observation) {
  return store.dbQueue().write(
      [&](Database& db) { return insertFlowObservation(db, observation); });
}

bool flowObservationExists(TavrelStore& store, const std::string& providerEventKey) {
  return store.dbQueue().read(
      [&](Database& db) { return flowObservationExists(db, providerEventKey); });
}

FlowEventKeys flowAppliedEventKeys(TavrelStore& store, int64_t laneID, int64_t limit) {
  requireFlowLimit(limit, "flowAppliedEventKeys");
  return store.dbQueue().read(
      [&](Database& db) { return flowAppliedEventKeys(db, laneID, limit); });
}

std::optional<int64_t> flowFocusEpisodeStart(TavrelStore& store, int64_t laneID) {
  return store.dbQueue().read([&](Database& db) { return flowFocusEpisodeStart(db, laneID); });
}

std::vector<Observation> flowObservations(TavrelStore& store, int64_t laneID,
                                          std::optional<int64_t> turn,
                                          const std::optional<std::string>& field, int64_t limit) {
  requireFlowLimit(limit, "flowObservations");
  std::string conditions = "lane_id = ?";
  StatementArguments arguments{laneID};
  if (turn) {
    conditions += " AND turn = ?";
    arguments.append(*turn);
  }
  if (field) {
    conditions += " AND field = ?";
    arguments.append(*field);
  }
  arguments.append(limit);
  return observations(store,
                      "SELECT * FROM flow_lane_observations\nWHERE " + conditions +
                          "\nORDER BY observed_at ASC, id ASC LIMIT ?",
                      arguments);
}

std::vector<Observation> flowSessionObservations(TavrelStore& store, int64_t sessionID,
                                                 int64_t limit) {
  requireFlowLimit(limit, "flowObservations(sessionID:)");
  return observations(store,
                      "SELECT o.* FROM flow_lane_observations o\n"
                      "JOIN flow_lanes l ON l.id = o.lane_id\n"
                      "WHERE l.session_id = ?\n"
                      "ORDER BY o.observed_at DESC, o.id DESC LIMIT ?",
                      {sessionID, limit});
}

std::optional<Observation> flowLatestObservation(TavrelStore& store, int64_t laneID,
                                                 const std::string& field) {
  return observation(store,
                     "SELECT * FROM flow_lane_observations\n"
                     "WHERE lane_id = ? AND field = ?\n"
                     "ORDER BY observed_at DESC, id DESC LIMIT 1",
                     {laneID, field});
}

std::optional<int64_t> flowLatestHookObservedAt(TavrelStore& store, int64_t laneID) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64(
        "SELECT MAX(observed_at) FROM flow_lane_observations\n"
        " WHERE lane_id = ? AND source LIKE 'hook:%'",
        {laneID});
  });
}

std::vector<int64_t> flowHookObservedAts(TavrelStore& store, int64_t laneID, int64_t from,
                                         int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT observed_at FROM flow_lane_observations\n"
                     "WHERE lane_id = ? AND source LIKE 'hook:%' AND observed_at BETWEEN ? AND ?\n"
                     "ORDER BY observed_at ASC",
                     {laneID, from, to})) {
      out.push_back(row.getInt64(size_t{0}));
    }
    return out;
  });
}

std::optional<std::string> flowHookProviderApp(TavrelStore& store, int64_t laneID) {
  return text(store,
              "SELECT s.app_bundle_id FROM flow_lane_observations o\n"
              "  JOIN snapshots s ON s.id = o.snapshot_id\n"
              " WHERE o.lane_id = ? AND o.source LIKE 'hook:%' AND s.source = 'hook'\n"
              " ORDER BY o.observed_at DESC, o.id DESC LIMIT 1",
              {laneID});
}

std::map<int64_t, int64_t> flowTurnEnds(TavrelStore& store, int64_t sessionID, int64_t from,
                                        int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    std::map<int64_t, int64_t> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT o.lane_id AS lane_id, COUNT(*) AS n FROM flow_lane_observations o\n"
                     "JOIN flow_lanes l ON l.id = o.lane_id\n"
                     "WHERE l.session_id = ? AND l.lifetime = 'open'\n"
                     "AND o.source LIKE 'hook:%' AND o.field = 'run'\n"
                     "AND o.to_value IN ('finished', 'failed')\n"
                     "AND o.observed_at > ? AND o.observed_at <= ?\n"
                     " GROUP BY o.lane_id",
                     {sessionID, from, to})) {
      out[row.getInt64("lane_id")] = row.getInt64("n");
    }
    return out;
  });
}

std::optional<Observation> flowLatestEvidence(TavrelStore& store, int64_t laneID) {
  return observation(
      store,
      "SELECT * FROM flow_lane_observations\n"
      "WHERE lane_id = ? AND evidence IS NOT NULL AND evidence <> ''\n"
      "  AND channel IN (?, ?)\n"
      "ORDER BY observed_at DESC, id DESC LIMIT 1",
      {laneID, std::string(readableEvidenceChannels[0]), std::string(readableEvidenceChannels[1])});
}

// The lane's newest observation with a non-empty evidence line; binds the lane id.
constexpr const char* kLatestLaneEvidence =
    " FROM flow_lane_observations\n"
    "WHERE lane_id = ? AND evidence IS NOT NULL AND evidence <> ''\n"
    "ORDER BY observed_at DESC, id DESC LIMIT 1";

std::optional<Observation> flowLatestLaneEvidence(TavrelStore& store, int64_t laneID) {
  return observation(store, std::string("SELECT *") + kLatestLaneEvidence, {laneID});
}

std::vector<std::optional<FlowEvidenceLine>> flowLatestLaneEvidenceLines(
    Database& db, const std::vector<int64_t>& laneIDs) {
  std::vector<std::optional<FlowEvidenceLine>> lines;
  std::unique_ptr<platform::Statement> statement =
      db.prepare(std::string("SELECT evidence, snapshot_id") + kLatestLaneEvidence);
  platform::ColumnIndexes columns;
  for (int64_t laneID : laneIDs) {
    statement->bind({laneID});
    lines.push_back(statement->step()
                        ? std::optional(FlowEvidenceLine::fromStatement(*statement, columns))
                        : std::nullopt);
  }
  return lines;
}

std::optional<SnapshotRecord> flowLatestEvidenceSnapshot(TavrelStore& store, int64_t laneID,
                                                         int64_t limit) {
  requireFlowLimit(limit, "flowLatestEvidenceSnapshot");
  return store.dbQueue().read([&](Database& db) -> std::optional<SnapshotRecord> {
    for (const platform::Row& row :
         db.fetchAll("SELECT o.snapshot_id FROM flow_lane_observations o\n"
                     "  JOIN snapshots s ON s.id = o.snapshot_id\n"
                     " WHERE o.lane_id = ? AND o.snapshot_id IS NOT NULL\n"
                     "   AND NOT (o.field = 'focus' AND o.to_value = 'away')\n"
                     "   AND s.source <> 'hook'\n"
                     " ORDER BY o.observed_at DESC, o.id DESC LIMIT ?",
                     {laneID, limit})) {
      if (auto snapshot = platform::fetchRecord<SnapshotRecord>(
              db, "SELECT * FROM snapshots WHERE id = ?", {row.getInt64(size_t{0})})) {
        return snapshot;
      }
    }
    return std::nullopt;
  });
}

std::optional<std::string> flowLatestRequest(TavrelStore& store, int64_t laneID) {
  return text(store,
              "SELECT s.text FROM flow_lane_observations o\n"
              "  JOIN snapshots s ON s.id = o.snapshot_id\n"
              " WHERE o.lane_id = ? AND o.source = ?\n"
              " ORDER BY o.observed_at DESC, o.id DESC LIMIT 1",
              {laneID, "hook:UserPromptSubmit"});
}

std::vector<FlowSessionRecord> exportFlowSessions(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowSessionRecord>(db,
                                                     "SELECT * FROM flow_sessions ORDER BY id ASC");
  });
}

std::vector<FlowLaneRecord> exportFlowLanes(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowLaneRecord>(db, "SELECT * FROM flow_lanes ORDER BY id ASC");
  });
}

std::vector<Observation> exportFlowObservations(TavrelStore& store) {
  return observations(store, "SELECT * FROM flow_lane_observations ORDER BY id ASC", {});
}

}  // namespace tavrel::store
