// The helpers that migration bodies share: probing a table's columns, adding the columns a
// migration brings, and a text function for the data steps that fill a column in one
// statement.
//
//   static constexpr ColumnSpec kColumns[] = {{"merged_into", "INTEGER"}};
//   addMissingColumns(db, "work_items", kColumns);
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"

namespace tavrel::store {

// For migration bodies: the column names of `table`, read from "PRAGMA table_info". Throws
// platform::DatabaseError when the table does not exist, so a probe of a missing table fails
// its migration instead of adding columns blindly.
std::vector<std::string> probeColumns(platform::Database& db, std::string_view table);

// Whether `columns` (from probeColumns) holds exactly `name` (case-sensitive, whole name).
bool hasColumn(const std::vector<std::string>& columns, std::string_view name);

// A column a migration adds: its name and its declaration after the name ("TEXT NOT NULL
// DEFAULT ''").
struct ColumnSpec {
  const char* name;
  const char* declaration;
};

// For migration bodies: probes `table` once, then adds each column of `columns` that the
// probe did not find, in list order ("ALTER TABLE <table> ADD COLUMN <name> <declaration>").
// Throws platform::DatabaseError when the table does not exist or an ALTER fails.
void addMissingColumns(platform::Database& db, std::string_view table,
                       std::span<const ColumnSpec> columns);
inline void addMissingColumns(platform::Database& db, std::string_view table,
                              std::initializer_list<ColumnSpec> columns) {
  addMissingColumns(db, table, std::span<const ColumnSpec>(columns.begin(), columns.size()));
}

// For data steps: runs `body` while the connection has the SQL function `name(text)`, which
// returns `function(text)`, so that one statement fills a column for every row instead of a
// statement per row. The function is deterministic and usable only from top-level SQL. A
// NULL or non-text argument fails the statement with "<name>: not a text", as reading that
// row's value as text would fail. The function is removed when `body` returns or throws.
//
//   withTextFunction(db, "fact_key", &FactKey::make, [&] {
//     db.execute("UPDATE followups SET text_key = fact_key(text) WHERE text_key = ''");
//   });
void withTextFunction(platform::Database& db, const char* name,
                      std::string (*function)(std::string_view), const std::function<void()>& body);

}  // namespace tavrel::store
