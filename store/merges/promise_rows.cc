#include "store/merges/promise_rows.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

WorkState workStateOrQueued(const std::string& text) {
  return enumFromText<WorkState>(text).value_or(WorkState::queued);
}

std::vector<PromiseRow> openPromiseRows(Database& db, const std::optional<std::string>& excluding) {
  static constexpr const char* kSQL =
      "SELECT w.id, w.title, w.state, w.counterpart_entity_id, w.created_at, w.touched_at, "
      "s.app_bundle_id AS app\n"
      "FROM work_items w\n"
      "LEFT JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key\n"
      "LEFT JOIN snapshots s ON s.id = f.snapshot_id\n"
      "WHERE w.state IN ('queued', 'doing', 'waiting') AND w.key LIKE 'followup:%' "
      "AND w.key IS NOT ?\n"
      "ORDER BY w.id ASC";
  std::vector<PromiseRow> rows;
  db.forEachRow(kSQL, {platform::dbValue(excluding)}, [&](const platform::Statement& st) {
    const Row r = st.row();
    PromiseRow row;
    row.id = r.getInt64("id");
    row.title = r.getString("title");
    row.state = workStateOrQueued(r.getString("state"));
    row.createdAt = r.getInt64("created_at");
    row.touchedAt = r.getInt64("touched_at");
    row.reading = WorkIdentity::Reading{r.getOptionalInt64("counterpart_entity_id"),
                                        r.getOptionalString("app"), row.createdAt};
    rows.push_back(std::move(row));
  });
  return rows;
}

int64_t attachWorkContext(Database& db, const WorkContextRecord& record) {
  const std::optional<platform::Row> existing = db.fetchOne(
      "SELECT id, confidence, pinned FROM work_item_context "
      "WHERE work_item_id = ? AND snapshot_id = ?",
      {record.workItemID, record.snapshotID});
  if (existing) {
    // Only a strictly more confident finder rewrites the reason, and never of a pinned row.
    const bool replace = !existing->getOptionalBool("pinned").value_or(false) &&
                         existing->getOptionalDouble("confidence").value_or(0) < record.confidence;
    const int64_t id = existing->getInt64("id");
    db.execute(
        "UPDATE work_item_context SET added_at = ?, "
        "why = CASE WHEN ? THEN ? ELSE why END, "
        "rule = CASE WHEN ? THEN ? ELSE rule END, "
        "confidence = MAX(COALESCE(confidence, 0), ?) WHERE id = ?",
        {record.addedAt, platform::dbValue(replace), record.why, platform::dbValue(replace),
         record.rule, record.confidence, id});
    return id;
  }
  WorkContextRecord row = record;
  row.id.reset();
  platform::insertRecord(db, row);
  return *row.id;
}

void carryPromiseSource(Database& db, int64_t workItemID, int64_t snapshotID, int64_t at) {
  WorkContextRecord row;
  row.workItemID = workItemID;
  row.snapshotID = snapshotID;
  row.kind = "page";
  row.why = "You promised this here.";
  row.rule = "promise";
  row.confidence = 1.0;
  row.pinned = false;
  row.addedAt = at;
  attachWorkContext(db, row);
}

}  // namespace tavrel::store
