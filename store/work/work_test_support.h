// Fixtures shared by the work list store's tests: a migrated store on a real file, work items
// inserted as plain rows, and reads of single columns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/database.h"
#include "store/memory/memory_test_support.h"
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

}  // namespace tavrel::store::worktest
