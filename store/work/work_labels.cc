#include "store/work/work_labels.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

int64_t labelWork(TavrelStore& store, const WorkLabelRecord& label) {
  if (!label.workItemID && !label.candidateKey) throw WorkLabelRefusal(label.day);
  return store.dbQueue().write([&](Database& db) {
    if (label.workItemID) {
      db.execute("DELETE FROM work_labels WHERE day = ? AND work_item_id = ?",
                 {label.day, *label.workItemID});
    } else {
      db.execute("DELETE FROM work_labels WHERE day = ? AND candidate_key = ?",
                 {label.day, *label.candidateKey});
    }
    db.execute(
        "INSERT INTO work_labels (day, work_item_id, candidate_key, label, source, snapshot_id, "
        "labeled_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {label.day, platform::dbValue(label.workItemID), platform::dbValue(label.candidateKey),
         std::string(enumText(label.label)), platform::dbValue(label.source),
         platform::dbValue(label.snapshotID), label.labeledAt});
    return db.lastInsertedRowID();
  });
}

std::vector<WorkLabelRecord> workLabels(TavrelStore& store, const std::string& day) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkLabelRecord>(
        db, "SELECT * FROM work_labels WHERE day = ? ORDER BY labeled_at, id", {day});
  });
}

std::vector<WorkLabelRecord> exportWorkLabels(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkLabelRecord>(
        db, "SELECT * FROM work_labels ORDER BY day, labeled_at, id");
  });
}

}  // namespace tavrel::store
