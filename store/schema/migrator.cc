#include "store/schema/migrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace tavrel::store {

using platform::Database;
using platform::DatabaseError;

DatabaseMigrator::DatabaseMigrator(std::span<const MigrationRegistration> registrations) {
  for (const auto& r : registrations) registerMigration(r.identifier, r.body);
}

void DatabaseMigrator::registerMigration(std::string identifier, Body body) {
  for (const auto& m : migrations_) {
    if (m.identifier == identifier) {
      throw std::invalid_argument("migration \"" + identifier + "\" is already registered");
    }
  }
  migrations_.push_back({std::move(identifier), std::move(body)});
}

std::vector<std::string> DatabaseMigrator::identifiers() const {
  std::vector<std::string> out;
  for (const auto& m : migrations_) out.push_back(m.identifier);
  return out;
}

std::set<std::string> DatabaseMigrator::recordedIdentifiers(Database& db) {
  std::set<std::string> out;
  if (!db.tableExists(kRecordTable)) return out;
  for (const auto& row : db.fetchAll(std::string("SELECT identifier FROM ") + kRecordTable)) {
    out.insert(row.getString("identifier"));
  }
  return out;
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(Database& db) const {
  std::set<std::string> recorded = recordedIdentifiers(db);
  std::vector<std::string> out;
  for (const auto& m : migrations_) {
    if (recorded.count(m.identifier)) out.push_back(m.identifier);
  }
  return out;
}

std::vector<std::string> DatabaseMigrator::pendingIdentifiers(Database& db) const {
  std::set<std::string> recorded = recordedIdentifiers(db);
  std::vector<std::string> out;
  for (const auto& m : migrations_) {
    if (!recorded.count(m.identifier)) out.push_back(m.identifier);
  }
  return out;
}

bool DatabaseMigrator::hasPendingMigrations(Database& db) const {
  return !pendingIdentifiers(db).empty();
}

void DatabaseMigrator::migrate(Database& db) const {
  if (migrations_.empty()) return;
  migrate(db, migrations_.back().identifier);
}

void DatabaseMigrator::migrate(platform::DatabaseQueue& queue) const {
  queue.inDatabase([&](Database& db) { migrate(db); });
}

void DatabaseMigrator::migrate(Database& db, std::string_view lastIdentifier) const {
  auto last = std::find_if(migrations_.begin(), migrations_.end(),
                           [&](const Migration& m) { return m.identifier == lastIdentifier; });
  if (last == migrations_.end()) {
    throw std::invalid_argument("migration \"" + std::string(lastIdentifier) +
                                "\" is not registered");
  }
  if (db.isInsideTransaction()) {
    throw DatabaseError(SQLITE_MISUSE, "migrations cannot run inside a transaction");
  }
  db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + kRecordTable +
             " (identifier TEXT NOT NULL PRIMARY KEY)");
  std::set<std::string> recorded = recordedIdentifiers(db);
  for (auto it = migrations_.begin(); it != last + 1; ++it) {
    if (recorded.count(it->identifier)) continue;
    runOne(db, *it);
  }
}

void DatabaseMigrator::runOne(Database& db, const Migration& migration) const {
  // 1. Foreign keys are switched off for the length of the migration (the pragma is a
  //    no-op inside a transaction, so this comes first).
  const bool enforced = db.fetchInt64("PRAGMA foreign_keys").value_or(0) != 0;
  if (enforced) db.execute("PRAGMA foreign_keys = OFF");
  try {
    // 2-6. One immediate transaction: the body, its record, the check, the commit.
    db.inTransaction(platform::TransactionKind::immediate, [&] {
      migration.body(db);
      db.execute(std::string("INSERT INTO ") + kRecordTable + " (identifier) VALUES (?)",
                 {migration.identifier});
      if (enforced) {
        auto violation = db.fetchOne("PRAGMA foreign_key_check");
        if (violation) {
          std::string table = violation->getOptionalString(size_t{0}).value_or("?");
          std::string parent = violation->getOptionalString(size_t{2}).value_or("?");
          throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY,
                              "FOREIGN KEY constraint failed: a row of " + table +
                                  " refers to a missing row of " + parent + " after migration \"" +
                                  migration.identifier + "\"");
        }
      }
    });
  } catch (...) {
    if (enforced) {
      try {
        db.execute("PRAGMA foreign_keys = ON");
      } catch (...) {
      }
    }
    throw;
  }
  if (enforced) db.execute("PRAGMA foreign_keys = ON");
}

DatabaseMigrator storeMigrator() { return DatabaseMigrator(migrationRegistrations()); }

std::vector<std::string> probeColumns(Database& db, std::string_view table) {
  std::vector<std::string> columns = db.columnNames(table);
  if (columns.empty()) {
    throw DatabaseError(SQLITE_ERROR, "no such table: " + std::string(table),
                        "PRAGMA table_info(" + std::string(table) + ")");
  }
  return columns;
}

bool hasColumn(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

void addMissingColumns(Database& db, std::string_view table, std::span<const ColumnSpec> columns) {
  const std::vector<std::string> existing = probeColumns(db, table);
  for (const ColumnSpec& c : columns) {
    if (!hasColumn(existing, c.name)) {
      db.execute("ALTER TABLE " + std::string(table) + " ADD COLUMN " + c.name + " " +
                 c.declaration);
    }
  }
}

}  // namespace tavrel::store
