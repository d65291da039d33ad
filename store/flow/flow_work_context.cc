#include "store/flow/flow_work_context.h"

#include <limits>
#include <memory>

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

const char* const kFlowWorkBudgetSQL =
    "SELECT COUNT(*) AS calls,\n"
    "       COALESCE(SUM(CASE WHEN json_valid(result_json) THEN CASE\n"
    "           WHEN json_extract(result_json, '$.reservation_version') = 1\n"
    "            AND json_type(result_json, '$.settled_tokens') = 'integer'\n"
    "            AND json_extract(result_json, '$.settled_tokens') > 0\n"
    "           THEN json_extract(result_json, '$.settled_tokens')\n"
    "           WHEN json_type(result_json, '$.reserved_tokens') = 'integer'\n"
    "            AND json_extract(result_json, '$.reserved_tokens') > 0\n"
    "           THEN json_extract(result_json, '$.reserved_tokens')\n"
    "           ELSE 16384 END ELSE 16384 END), 0) AS tokens\n"
    "  FROM flow_work_readings WHERE disposition = 'requested' AND observed_at >= ?";

void rememberFlowWork(TavrelStore& store, int64_t laneID, int64_t snapshotID, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO flow_work_context(lane_id, snapshot_id, observed_at)\n"
        "SELECT l.id, s.id, ? FROM flow_lanes l\n"
        "  JOIN flow_sessions f ON f.id = l.session_id, snapshots s\n"
        " WHERE l.id = ? AND l.lifetime = 'open' AND f.ended_at IS NULL AND s.id = ?\n"
        "ON CONFLICT(lane_id) DO UPDATE SET snapshot_id = excluded.snapshot_id,\n"
        "    observed_at = excluded.observed_at\n"
        " WHERE excluded.observed_at > flow_work_context.observed_at\n"
        "    OR (excluded.observed_at = flow_work_context.observed_at\n"
        "        AND excluded.snapshot_id >= flow_work_context.snapshot_id)",
        {at, laneID, snapshotID});
  });
}

std::optional<int64_t> flowMostRecentWork(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64(
        "SELECT c.lane_id FROM flow_work_context c\n"
        "  JOIN flow_lanes l ON l.id = c.lane_id\n"
        " WHERE l.session_id = ? AND l.lifetime = 'open' AND l.kind = 'work'\n"
        " ORDER BY c.observed_at DESC, c.snapshot_id DESC, c.lane_id DESC LIMIT 1",
        {sessionID});
  });
}

std::optional<SnapshotRecord> flowWorkSnapshot(TavrelStore& store, int64_t laneID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<SnapshotRecord>(
        db,
        "SELECT s.* FROM snapshots s JOIN flow_work_context c ON c.snapshot_id = s.id\n"
        " WHERE c.lane_id = ?",
        {laneID});
  });
}

std::vector<std::optional<SnapshotWindow>> flowWorkSnapshotWindows(
    Database& db, const std::vector<int64_t>& laneIDs) {
  std::vector<std::optional<SnapshotWindow>> windows;
  std::unique_ptr<platform::Statement> statement = db.prepare(
      "SELECT s.id, s.app_name, s.window_title FROM snapshots s\n"
      "  JOIN flow_work_context c ON c.snapshot_id = s.id WHERE c.lane_id = ?");
  platform::ColumnIndexes columns;
  for (int64_t laneID : laneIDs) {
    statement->bind({laneID});
    windows.push_back(statement->step()
                          ? std::optional(SnapshotWindow::fromStatement(*statement, columns))
                          : std::nullopt);
  }
  return windows;
}

FlowWorkBudget flowWorkBudget(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) {
    std::optional<platform::Row> row = db.fetchOne(kFlowWorkBudgetSQL, {since});
    if (!row) return FlowWorkBudget{};
    return FlowWorkBudget{row->getOptionalInt64("calls").value_or(0),
                          row->getOptionalInt64("tokens").value_or(0)};
  });
}

std::optional<int64_t> reserveFlowWorkReading(TavrelStore& store, int64_t snapshotID, int64_t at,
                                              const std::string& contractVersion,
                                              const std::string& candidateHash,
                                              int64_t reservedTokens) {
  if (snapshotID <= 0 || at < 0 || reservedTokens <= 0) return std::nullopt;
  const std::string reservation =
      "{\"reservation_version\":1,\"reserved_tokens\":" + std::to_string(reservedTokens) + "}";
  return store.dbQueue().write([&](Database& db) -> std::optional<int64_t> {
    db.execute(
        "INSERT INTO flow_work_readings(snapshot_id, observed_at, contract_version,\n"
        "    candidate_hash, model, served_by, disposition, result_json)\n"
        "SELECT id, ?, ?, ?, 'pending', 'pending', 'requested', ?\n"
        "  FROM snapshots WHERE id = ?",
        {at, contractVersion, candidateHash, reservation, snapshotID});
    if (db.changesCount() != 1) return std::nullopt;
    return db.lastInsertedRowID();
  });
}

bool settleFlowWorkReading(TavrelStore& store, int64_t id, int64_t inputTokens,
                           int64_t outputTokens, std::optional<int64_t> cachedInputTokens,
                           const std::string& model, const std::string& servedBy, int64_t at) {
  if (id <= 0 || at < 0 || inputTokens <= 0 || outputTokens < 0) return false;
  if (inputTokens > std::numeric_limits<int64_t>::max() - outputTokens) return false;
  if (cachedInputTokens && (*cachedInputTokens < 0 || *cachedInputTokens > inputTokens)) {
    return false;
  }
  if (model.empty() || (servedBy != "decision" && servedBy != "adapter")) return false;
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE flow_work_readings\n"
        "   SET model = ?, served_by = ?,\n"
        "       result_json = json_set(result_json,\n"
        "           '$.input_tokens', ?, '$.output_tokens', ?, '$.cached_input_tokens', ?,\n"
        "           '$.settled_tokens', ?, '$.settled_at', ?)\n"
        " WHERE id = ? AND disposition = 'requested'\n"
        "   AND model = 'pending' AND served_by = 'pending' AND observed_at <= ?\n"
        "   AND CASE WHEN json_valid(result_json) THEN\n"
        "       json_extract(result_json, '$.reservation_version') = 1\n"
        "       AND json_type(result_json, '$.reserved_tokens') = 'integer'\n"
        "       AND json_extract(result_json, '$.reserved_tokens') > 0\n"
        "       AND json_type(result_json, '$.settled_tokens') IS NULL\n"
        "       ELSE 0 END",
        {model, servedBy, inputTokens, outputTokens, platform::dbValue(cachedInputTokens),
         inputTokens + outputTokens, at, id, at});
    return db.changesCount() == 1;
  });
}

bool insertFlowWorkReading(TavrelStore& store, int64_t snapshotID, int64_t at,
                           const std::string& contractVersion, const std::string& candidateHash,
                           const std::string& model, const std::string& servedBy,
                           const std::string& disposition, const std::string& resultJSON) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO flow_work_readings(snapshot_id, observed_at, contract_version,\n"
        "    candidate_hash, model, served_by, disposition, result_json)\n"
        "SELECT id, ?, ?, ?, ?, ?, ?, ? FROM snapshots WHERE id = ?",
        {at, contractVersion, candidateHash, model, servedBy, disposition, resultJSON, snapshotID});
    return db.changesCount() == 1;
  });
}

std::vector<FlowWorkContextRecord> exportFlowWorkContexts(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkContextRecord>(
        db, "SELECT * FROM flow_work_context ORDER BY lane_id ASC");
  });
}

std::vector<FlowWorkReadingRecord> exportFlowWorkReadings(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowWorkReadingRecord>(
        db, "SELECT * FROM flow_work_readings ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
