#include "store/flow/flow_drift.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"

namespace tavrel::store {

using platform::Database;

// ---- Parked distractions -------------------------------------------------------------------

int64_t insertFlowQueueItem(TavrelStore& store, const FlowQueueRecord& item) {
  return store.dbQueue().write([&](Database& db) {
    FlowQueueRecord row = item;
    platform::insertRecord(db, row);
    return *row.id;
  });
}

std::vector<FlowQueueRecord> flowQueue(Database& db, int64_t sessionID, bool unresolvedOnly,
                                       int64_t limit) {
  requireFlowLimit(limit, "flowQueue");
  std::string sql = "SELECT * FROM flow_queue\nWHERE session_id = ?";
  if (unresolvedOnly) sql += " AND resolved_at IS NULL";
  sql += "\nORDER BY parked_at ASC, id ASC LIMIT ?";
  return platform::fetchRecords<FlowQueueRecord>(db, sql, {sessionID, limit});
}

std::vector<FlowQueueRecord> flowQueue(TavrelStore& store, int64_t sessionID, bool unresolvedOnly,
                                       int64_t limit) {
  requireFlowLimit(limit, "flowQueue");
  return store.dbQueue().read(
      [&](Database& db) { return flowQueue(db, sessionID, unresolvedOnly, limit); });
}

std::optional<FlowQueueRecord> flowQueueItem(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowQueueRecord>(db, "SELECT * FROM flow_queue WHERE id = ?",
                                                  {id});
  });
}

void resolveFlowQueueItem(TavrelStore& store, int64_t id, int64_t at,
                          const std::string& resolution) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE flow_queue SET resolved_at = ?, resolution = ? WHERE id = ? AND resolved_at IS "
        "NULL",
        {at, resolution, id});
  });
}

int64_t expireFlowQueue(TavrelStore& store, int64_t sessionID, int64_t at,
                        const std::string& resolution) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE flow_queue SET resolved_at = ?, resolution = ?\n"
        "WHERE session_id = ? AND resolved_at IS NULL",
        {at, resolution, sessionID});
    return db.changesCount();
  });
}

std::vector<FlowQueueRecord> exportFlowQueue(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<FlowQueueRecord>(db, "SELECT * FROM flow_queue ORDER BY id ASC");
  });
}

// ---- Drift rules ---------------------------------------------------------------------------

std::vector<DriftRuleRecord> driftRules(Database& db, const std::optional<std::string>& kind) {
  if (kind) {
    return platform::fetchRecords<DriftRuleRecord>(
        db, "SELECT * FROM drift_rules WHERE kind = ? ORDER BY source ASC, id ASC", {*kind});
  }
  return platform::fetchRecords<DriftRuleRecord>(
      db, "SELECT * FROM drift_rules ORDER BY source ASC, id ASC");
}

std::vector<DriftRuleRecord> driftRules(TavrelStore& store,
                                        const std::optional<std::string>& kind) {
  return store.dbQueue().read([&](Database& db) { return driftRules(db, kind); });
}

std::optional<DriftRuleRecord> driftRule(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<DriftRuleRecord>(db, "SELECT * FROM drift_rules WHERE id = ?",
                                                  {id});
  });
}

std::optional<DriftRuleRecord> driftRule(TavrelStore& store, const std::string& kind,
                                         const std::string& pattern, const std::string& source) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<DriftRuleRecord>(
        db, "SELECT * FROM drift_rules WHERE kind = ? AND pattern = ? AND source = ?",
        {kind, pattern, source});
  });
}

int64_t upsertDriftRule(TavrelStore& store, const DriftRuleRecord& rule) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO drift_rules (kind, pattern, source, hits, created_at)\n"
        "VALUES (?, ?, ?, ?, ?)\n"
        "ON CONFLICT(kind, pattern, source) DO NOTHING",
        {rule.kind, rule.pattern, rule.source, rule.hits, rule.createdAt});
    return db
        .fetchInt64("SELECT id FROM drift_rules WHERE kind = ? AND pattern = ? AND source = ?",
                    {rule.kind, rule.pattern, rule.source})
        .value_or(db.lastInsertedRowID());
  });
}

void deleteDriftRule(TavrelStore& store, int64_t id) {
  store.dbQueue().write(
      [&](Database& db) { db.execute("DELETE FROM drift_rules WHERE id = ?", {id}); });
}

void bumpDriftRuleHits(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE drift_rules SET hits = hits + 1 WHERE id = ?", {id});
  });
}

std::vector<DriftRuleRecord> exportDriftRules(TavrelStore& store) {
  return driftRules(store, std::nullopt);
}

}  // namespace tavrel::store
