// Fixtures shared by the work list store's tests: a migrated store on a real file, work items
// inserted as plain rows, and reads of single columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/database.h"
#include "store/memory/memory_test_support.h"
#include "store/records/work_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store::worktest {

using memtest::addSession;
using memtest::addSnapshot;
using memtest::exec;
using memtest::FileStore;
using memtest::scalar;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kDay = 86'400'000;

struct ItemRow {
  std::string key;
  std::string title = "Send the report";
  std::string state = "queued";
  int64_t createdAt = 1'000;
  std::optional<int64_t> sourceID{};
  std::string sourceKind = "manual";
};

// Inserts one work_items row as it is (created, updated and touched at `createdAt`).
inline int64_t addItem(TavrelStore& store, const ItemRow& row) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "INSERT INTO work_items (key, source_kind, source_id, title, state, created_at, "
        "updated_at, touched_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {row.key, row.sourceKind, platform::dbValue(row.sourceID), row.title, row.state,
         row.createdAt, row.createdAt, row.createdAt});
    return db.lastInsertedRowID();
  });
}

// One text column of one row, or none when the row or the value is missing.
inline std::optional<std::string> text(TavrelStore& store, const std::string& sql,
                                       const platform::StatementArguments& arguments = {}) {
  return store.dbQueue().read(
      [&](platform::Database& db) { return db.fetchString(sql, arguments); });
}

// Inserts one follow-up row read from `snapshotID` (status open, provenance observed).
inline int64_t addFollowupRow(TavrelStore& store, const std::string& text,
                              const std::string& textKey, int64_t snapshotID,
                              const std::string& provenance = "observed",
                              std::optional<int64_t> dueAt = std::nullopt) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "INSERT INTO followups (kind, text, text_key, status, provenance, snapshot_id, due_at, "
        "created_at, updated_at) VALUES ('commitment', ?, ?, 'open', ?, ?, ?, 1, 1)",
        {text, textKey, provenance, snapshotID, platform::dbValue(dueAt)});
    return db.lastInsertedRowID();
  });
}

// Inserts one entity (tier "entity" unless told) and returns its id.
inline int64_t addEntity(TavrelStore& store, const std::string& type, const std::string& name,
                         const std::string& normalizedKey, const std::string& tier = "entity",
                         int isSelf = 0) {
  return store.dbQueue().write([&](platform::Database& db) {
    db.execute(
        "INSERT INTO entities (type, canonical_name, normalized_key, tier, is_self, "
        "first_seen_at, last_seen_at) VALUES (?, ?, ?, ?, ?, 1, 1)",
        {type, name, normalizedKey, tier, int64_t{isSelf}});
    return db.lastInsertedRowID();
  });
}

// A work item record as the sources build it.
inline WorkItemRecord record(const std::string& key, const std::string& title, int64_t at,
                             WorkSourceKind sourceKind = WorkSourceKind::manual) {
  WorkItemRecord r;
  r.key = key;
  r.title = title;
  r.sourceKind = sourceKind;
  r.createdAt = r.updatedAt = r.touchedAt = at;
  return r;
}

}  // namespace tavrel::store::worktest
