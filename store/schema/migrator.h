// The migrator of the app database: applies the ordered list of named migrations that
// defines the schema, and records each applied one.
//
// Record table. `grdb_migrations` (one column, `identifier TEXT NOT NULL PRIMARY KEY`) holds
// one row per applied migration. The app and both programs read and write this same table,
// so its name, its column and the identifier texts are part of the file format. Rows whose
// identifier this build does not register (written by a newer build) stay and are ignored.
//
// Order. Migrations run in registration order, never sorted by identifier. A registered
// migration missing from the record runs at its place among the other missing ones, even
// when later ones are recorded (a file written by a build with a different set).
//
// One migration is one immediate transaction. When foreign-key enforcement is on, it is
// switched off for the length of the migration (so a body may rebuild tables that others
// reference, and ON DELETE actions do not fire), and "PRAGMA foreign_key_check" runs
// before commit: any violation fails the migration. A failing migration is rolled back
// whole, is not recorded, restores enforcement and stops the run; the migrations that
// committed before it stay.
//
//   DatabaseMigrator migrator = storeMigrator();
//   if (migrator.hasPendingMigrations(db)) backUp(...);
//   migrator.migrate(db);
//   std::string version = migrator.appliedIdentifiers(db).back();
//
// Not thread-safe: run it on the connection's serial queue (`migrate(DatabaseQueue&)` does).
// The connection must not be inside a transaction when `migrate` is called.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

class DatabaseMigrator {
 public:
  // The record of applied migrations.
  static constexpr const char* kRecordTable = "grdb_migrations";

  using Body = std::function<void(platform::Database&)>;
  struct Migration {
    std::string identifier;
    Body body;
  };

  DatabaseMigrator() = default;
  explicit DatabaseMigrator(std::span<const MigrationRegistration> registrations);

  // Appends a migration to the list. Throws std::invalid_argument for an identifier that
  // is already registered.
  void registerMigration(std::string identifier, Body body);

  // The registered identifiers, in registration order.
  std::vector<std::string> identifiers() const;

  // Runs every registered migration that is not recorded, in registration order (creating
  // the record table first when it is missing). Throws the first failure.
  void migrate(platform::Database& db) const;
  // As above, but stops after `lastIdentifier` has been applied (or found applied): the
  // migrations registered after it are left alone. For fixtures that stop at an older
  // schema. Throws std::invalid_argument when `lastIdentifier` is not registered.
  void migrate(platform::Database& db, std::string_view lastIdentifier) const;
  // `migrate(db)` on the queue's connection, through its non-transactional door.
  void migrate(platform::DatabaseQueue& queue) const;

  // The recorded identifiers, registered or not; empty when the record table is missing.
  // Reads only.
  static std::set<std::string> recordedIdentifiers(platform::Database& db);
  // The registered identifiers that are recorded, in registration order. Its last element
  // is the schema version of the file. Reads only.
  std::vector<std::string> appliedIdentifiers(platform::Database& db) const;
  // The registered identifiers that are not recorded, in registration order (all of them
  // when the record table is missing). Reads only.
  std::vector<std::string> pendingIdentifiers(platform::Database& db) const;
  // Whether `pendingIdentifiers` is not empty: a read-write opening backs the file up first.
  bool hasPendingMigrations(platform::Database& db) const;

 private:
  void runOne(platform::Database& db, const Migration& migration) const;

  std::vector<Migration> migrations_;
};

// A new migrator holding the app database's migrations (store/schema/migrations.cc), in order.
DatabaseMigrator storeMigrator();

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

}  // namespace tavrel::store
