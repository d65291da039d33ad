// Helpers of the schema and migration tests: fresh connections, fixtures migrated up to a
// given identifier, and compact descriptions of the schema read back through SQLite's
// pragmas.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/schema/migrator.h"

namespace tavrel::store::testing {

// A private in-memory connection with foreign keys enforced, as the store opens them.
inline std::unique_ptr<platform::Database> freshDatabase() {
  platform::DatabaseConfiguration config;
  config.foreignKeysEnabled = true;
  return std::make_unique<platform::Database>(":memory:", config);
}

// A fresh database migrated by the store's migrator up to and including `identifier`.
inline std::unique_ptr<platform::Database> databaseMigratedThrough(const std::string& identifier) {
  auto db = freshDatabase();
  storeMigrator().migrate(*db, identifier);
  return db;
}

// One line per column: "name TYPE[ NOT NULL][ DEFAULT x][ PK n]", in table order.
std::vector<std::string> describeColumns(platform::Database& db, const std::string& table);
// One line per index of the table, sorted by name:
// "name[ UNIQUE](col, col DESC, <expr>, col COLLATE NOCASE)[ WHERE predicate]". Indexes that
// SQLite makes for constraints are listed as "(autoindex)(cols)".
std::vector<std::string> describeIndexes(platform::Database& db, const std::string& table);
// One line per foreign key column: "col -> parent(col)[ ON DELETE action]".
std::vector<std::string> describeForeignKeys(platform::Database& db, const std::string& table);
// The names of every object of `type` ("table", "index", "trigger") in sqlite_master,
// sorted, leaving out SQLite's own and FTS shadow tables.
std::vector<std::string> schemaObjects(platform::Database& db, const std::string& type);
// The CREATE text of an object with runs of white space collapsed to one space.
std::string normalizedSQL(platform::Database& db, const std::string& name);

}  // namespace tavrel::store::testing
