#include "store/work/work_context.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

namespace {

constexpr const char* kItemOrder = "pinned DESC, added_at DESC, id DESC";

}  // namespace

int64_t attachWorkContext(TavrelStore& store, const WorkContextRecord& record) {
  return store.dbQueue().write([&](Database& db) { return attachWorkContext(db, record); });
}

std::vector<WorkContextRecord> workContextForItem(TavrelStore& store, int64_t workItemID,
                                                  int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkContextRecord>(
        db,
        std::string("SELECT * FROM work_item_context WHERE work_item_id = ? ORDER BY ") +
            kItemOrder + " LIMIT ?",
        {workItemID, limit});
  });
}

void pinWorkContext(TavrelStore& store, int64_t id, bool pinned) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE work_item_context SET pinned = ? WHERE id = ?",
               {platform::dbValue(pinned), id});
  });
}

void detachWorkContext(TavrelStore& store, int64_t id) {
  store.dbQueue().write(
      [&](Database& db) { db.execute("DELETE FROM work_item_context WHERE id = ?", {id}); });
}

int64_t trimWorkContext(TavrelStore& store, int64_t workItemID, int64_t keep) {
  if (keep < 0) return 0;
  return store.dbQueue().write([&](Database& db) {
    db.execute(std::string("DELETE FROM work_item_context WHERE work_item_id = ? AND pinned = 0 "
                           "AND id NOT IN (SELECT id FROM work_item_context "
                           "WHERE work_item_id = ? ORDER BY ") +
                   kItemOrder + " LIMIT ?)",
               {workItemID, workItemID, keep});
    return db.changesCount();
  });
}

std::vector<WorkContextRecord> workContextForSnapshot(TavrelStore& store, int64_t snapshotID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkContextRecord>(
        db, "SELECT * FROM work_item_context WHERE snapshot_id = ? ORDER BY id", {snapshotID});
  });
}

std::vector<WorkContextRecord> exportWorkContext(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<WorkContextRecord>(db,
                                                     "SELECT * FROM work_item_context ORDER BY id");
  });
}

}  // namespace tavrel::store
