#include "store/schema/migrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace tavrel::store {

using platform::Database;
using platform::DatabaseError;

DatabaseMigrator storeMigrator() {
  DatabaseMigrator migrator;
  for (const auto& r : migrationRegistrations()) migrator.registerMigration(r.identifier, r.body);
  return migrator;
}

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
