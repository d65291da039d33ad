// The migrator of the database access layer: applies an ordered list of named migrations
// that defines a schema, and records each applied one. The app database and the engine
// store's files use it with their own lists.
//
// Record table. `grdb_migrations` (one column, `identifier TEXT NOT NULL PRIMARY KEY`) holds
// one row per applied migration. The app and both programs read and write this same table,
// so its name, its column and the identifier texts are part of each file format. Rows whose
// identifier this build does not register (written by a newer build) stay and are ignored.
//
// Order. Migrations run in registration order, never sorted by identifier. A registered
// migration missing from the record runs at its place among the other missing ones, even
// when later ones are recorded (a file written by a build with a different set).
//
// One migration is one immediate transaction. When foreign-key enforcement is on, it is
// switched off for the length of the migration (so a body may rebuild tables that others
// reference, and ON DELETE actions do not fire), and the foreign keys are verified before
// commit: any violation fails the migration. A failing migration is rolled back whole, is
// not recorded, restores enforcement and stops the run; the migrations that committed
// before it stay.
//
// Verification. The result is that of "PRAGMA foreign_key_check" over the whole database
// after each migration, but the whole file is checked only once per run: before the first
// migration that runs with enforcement on. While the database is known to be free of
// violations, a migration can only have made one in a table it wrote or in a table whose
// rows point at one it wrote, so only those are checked ("PRAGMA foreign_key_check(t)").
// The written tables are those that SQLite's authorizer reports for every statement the
// migration prepares (inserts, updates, deletes, creations, drops and alterations, the
// statements of triggers included), plus every table whose definition changed (a rename
// reports only the old name); the tables that point at them come from
// "pragma_foreign_key_list" after the body. When the first whole check finds a violation
// (or cannot run), the migration is checked whole again after its body, and the run falls
// back to the quick check once a whole check passes.
//
// The authorizer of the connection is the migrator's for the length of `migrate` and is
// cleared afterwards: the connection must have no authorizer of its own installed.
//
//   DatabaseMigrator migrator;
//   migrator.registerMigration("v1", [](Database& db) { db.executeScript(kV1); });
//   if (migrator.hasPendingMigrations(db)) backUp(...);
//   migrator.migrate(db);
//   std::string version = migrator.appliedIdentifiers(db).back();
//
// Not thread-safe: run it on the connection's serial queue (`migrate(DatabaseQueue&)` does).
// The connection must not be inside a transaction when `migrate` is called.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"

namespace tavrel::platform {

class DatabaseMigrator {
 public:
  // The record of applied migrations.
  static constexpr const char* kRecordTable = "grdb_migrations";

  using Body = std::function<void(Database&)>;
  struct Migration {
    std::string identifier;
    Body body;
  };

  // Appends a migration to the list. Throws std::invalid_argument for an identifier that
  // is already registered.
  void registerMigration(std::string identifier, Body body);

  // The registered identifiers, in registration order.
  std::vector<std::string> identifiers() const;

  // Runs every registered migration that is not recorded, in registration order (creating
  // the record table first when it is missing). Throws the first failure.
  void migrate(Database& db) const;
  // As above, but stops after `lastIdentifier` has been applied (or found applied): the
  // migrations registered after it are left alone. For fixtures that stop at an older
  // schema. Throws std::invalid_argument when `lastIdentifier` is not registered.
  void migrate(Database& db, std::string_view lastIdentifier) const;
  // `migrate(db)` on the queue's connection, through its non-transactional door.
  void migrate(DatabaseQueue& queue) const;

  // The recorded identifiers, registered or not; empty when the record table is missing.
  // Reads only.
  static std::set<std::string> recordedIdentifiers(Database& db);
  // The registered identifiers that are recorded, in registration order. Its last element
  // is the schema version of the file. Reads only.
  std::vector<std::string> appliedIdentifiers(Database& db) const;
  // The registered identifiers that are not recorded, in registration order (all of them
  // when the record table is missing). Reads only.
  std::vector<std::string> pendingIdentifiers(Database& db) const;
  // Whether `pendingIdentifiers` is not empty: a read-write opening backs the file up first.
  bool hasPendingMigrations(Database& db) const;

 private:
  struct RunState;
  void runOne(Database& db, const Migration& migration, RunState& run) const;

  std::vector<Migration> migrations_;
};

}  // namespace tavrel::platform
