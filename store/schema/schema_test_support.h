// Helpers of the schema and migration tests: fresh connections, fixtures migrated up to a
// given identifier, rows inserted with only the columns a test reads, and compact
// descriptions of the schema read back through SQLite's pragmas.
//
// The whole schema of a fresh database is pinned in tests/fixtures/store/schema.txt, in the
// form `describeSchema` gives; a migration that changes the schema regenerates it with
// TAVREL_UPDATE_GOLDEN=1 and the change shows in its diff.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// A fresh database migrated by the store's migrator to the current schema.
inline std::unique_ptr<platform::Database> currentSchemaDatabase() {
  auto db = freshDatabase();
  storeMigrator().migrate(*db);
  return db;
}

using Values = std::vector<std::pair<std::string, platform::DatabaseValue>>;

// Inserts a row with the given values; every other NOT NULL column without a default is
// filled with a plain value of its declared type, so fixtures name only what a test reads.
// Returns the new row's id.
int64_t insertRow(platform::Database& db, const std::string& table, const Values& values);
// A moment of `app` captured at `capturedAt`, with every required column filled.
int64_t insertSnapshot(platform::Database& db, const std::string& app = "com.example.mail",
                       int64_t capturedAt = 1'000);
// The integer the query returns, or -1 when it returns no row.
int64_t count(platform::Database& db, const std::string& sql,
              const platform::StatementArguments& args = {});

// The whole schema, one block per table in name order:
//   table <name>
//     <column line>...      (describeColumns)
//     index <index line>... (describeIndexes)
//     fk <foreign key>...   (describeForeignKeys)
//     autoincrement         (when the table declares it)
std::string describeSchema(platform::Database& db);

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
