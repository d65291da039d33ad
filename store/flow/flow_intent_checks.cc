#include "store/flow/flow_intent_checks.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"

namespace tavrel::store {

using platform::Database;

int64_t upsertFlowIntentCheck(TavrelStore& store, const FlowIntentCheckRecord& c) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO flow_intent_checks (lane_id, turn, request_snapshot_id, report_snapshot_id, "
        "built_at, spans_json, rows_json, model, state, opened_span, served_by)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(lane_id, turn) DO UPDATE SET\n"
        "  request_snapshot_id = excluded.request_snapshot_id,\n"
        "  report_snapshot_id = excluded.report_snapshot_id,\n"
        "  built_at = excluded.built_at, spans_json = excluded.spans_json,\n"
        "  rows_json = excluded.rows_json, model = excluded.model, state = excluded.state,\n"
        "  served_by = excluded.served_by",
        {c.laneID, c.turn, c.requestSnapshotID, platform::dbValue(c.reportSnapshotID), c.builtAt,
         c.spansJSON, c.rowsJSON, c.model, c.state, platform::dbValue(c.openedSpan),
         platform::dbValue(c.servedBy)});
    return db
        .fetchInt64("SELECT id FROM flow_intent_checks WHERE lane_id = ? AND turn = ?",
                    {c.laneID, c.turn})
        .value_or(db.lastInsertedRowID());
  });
}

std::optional<FlowIntentCheckRecord> flowIntentCheck(TavrelStore& store, int64_t laneID,
                                                     int64_t turn) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowIntentCheckRecord>(
        db, "SELECT * FROM flow_intent_checks WHERE lane_id = ? AND turn = ?", {laneID, turn});
  });
}

std::vector<FlowIntentCheckRecord> flowIntentChecks(TavrelStore& store, int64_t builtSince,
                                                    int64_t limit) {
  requireFlowLimit(limit, "flowIntentChecks");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowIntentCheckRecord>(
        db,
        "SELECT * FROM flow_intent_checks\n"
        "WHERE built_at >= ? AND rows_json <> '[]' AND report_snapshot_id IS NOT NULL\n"
        "ORDER BY built_at DESC, id DESC LIMIT ?",
        {builtSince, limit});
  });
}

int64_t flowIntentCheckCount(TavrelStore& store, int64_t builtSince) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64("SELECT COUNT(*) FROM flow_intent_checks WHERE built_at >= ?", {builtSince})
        .value_or(0);
  });
}

void setFlowIntentCheckOpenedSpan(TavrelStore& store, int64_t laneID, int64_t turn,
                                  std::optional<int64_t> span) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE flow_intent_checks SET opened_span = ? WHERE lane_id = ? AND turn = ?",
               {platform::dbValue(span), laneID, turn});
  });
}

std::vector<FlowIntentCheckRecord> exportFlowIntentChecks(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowIntentCheckRecord>(
        db, "SELECT * FROM flow_intent_checks ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
