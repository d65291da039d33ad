#include "store/flow/flow_memory_reads.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

std::vector<SnapshotFocusedLength> snapshotFocusedLengths(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<SnapshotFocusedLength> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT id, captured_at, app_name, LENGTH(focused_value) AS length\n"
                     "FROM snapshots\n"
                     "WHERE session_id = ? AND focused_value IS NOT NULL\n"
                     "ORDER BY captured_at ASC, id ASC",
                     {sessionID})) {
      out.push_back({row.getInt64("id"), row.getInt64("captured_at"), row.getString("app_name"),
                     row.getInt64("length")});
    }
    return out;
  });
}

void recordChatDistraction(TavrelStore& store, int64_t runID, const std::string& detector,
                           const std::string& bundleID, const std::optional<std::string>& pattern,
                           int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE flow_sensor_runs\n"
        "SET verdict = ?, verdict_source = ?, verdict_at = ?\n"
        "WHERE id = ? AND verdict IS NULL",
        {"contradicted", "user", at, runID});
    db.execute(
        "INSERT INTO flow_detector_confidence (detector, bundle_id, attempts, successes, "
        "updated_at)\n"
        "VALUES (?, ?, 1, 0, ?)\n"
        "ON CONFLICT(detector, bundle_id) DO UPDATE SET\n"
        "attempts   = attempts + 1,\n"
        "updated_at = excluded.updated_at",
        {detector, bundleID, at});
    if (pattern && !pattern->empty()) {
      db.execute(
          "INSERT INTO drift_rules (kind, pattern, source, hits, created_at)\n"
          "VALUES (?, ?, ?, 0, ?)\n"
          "ON CONFLICT(kind, pattern, source) DO NOTHING",
          {"app", *pattern, "learned", at});
    }
  });
}

std::optional<FactWithEvidence> flowMemoryFact(TavrelStore& store, int64_t id,
                                               std::optional<int64_t> evidenceID) {
  if (id < 1) return std::nullopt;
  return store.dbQueue().read([&](Database& db) -> std::optional<FactWithEvidence> {
    std::optional<FactRecord> fact =
        platform::fetchRecord<FactRecord>(db, "SELECT * FROM facts WHERE id = ?", {id});
    if (!fact) return std::nullopt;
    FactWithEvidence out{*fact, {}};
    if (evidenceID) {
      out.evidence = platform::fetchRecords<FactEvidenceRecord>(
          db, "SELECT * FROM fact_evidence WHERE fact_id = ? AND id = ? LIMIT 1",
          {id, *evidenceID});
    } else {
      out.evidence = platform::fetchRecords<FactEvidenceRecord>(
          db, "SELECT * FROM fact_evidence WHERE fact_id = ? ORDER BY id ASC LIMIT 3", {id});
    }
    return out;
  });
}

std::optional<FollowupRecord> flowMemoryFollowup(TavrelStore& store, int64_t id) {
  if (id < 1) return std::nullopt;
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FollowupRecord>(db, "SELECT * FROM followups WHERE id = ?", {id});
  });
}

}  // namespace tavrel::store
