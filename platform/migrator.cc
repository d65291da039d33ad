#include "platform/migrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/record_statements.h"

namespace tavrel::platform {

namespace {

// A table of one schema ("main", "temp", or an attached one), its name folded to ASCII
// lower case as SQLite compares table names.
using TableKey = std::pair<std::string, std::string>;

std::string foldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Collects, through SQLite's authorizer, every table that the statements prepared on a
// connection may write. The authorizer runs when a statement is compiled, once for each
// table it touches, including the statements of the triggers it fires; setting it expires
// every statement prepared before, so cached statements are compiled (and reported) again
// before they next run. Statements compiled but never run only make the set larger.
class WrittenTables {
 public:
  explicit WrittenTables(Database& db) : db_(db) {
    sqlite3_set_authorizer(db_.raw(), &WrittenTables::authorize, this);
  }
  ~WrittenTables() { sqlite3_set_authorizer(db_.raw(), nullptr, nullptr); }
  WrittenTables(const WrittenTables&) = delete;
  WrittenTables& operator=(const WrittenTables&) = delete;

  // Starts a new collection: forgets the tables reported so far and expires every prepared
  // statement again, so that a statement compiled before (a cached one) reports its tables
  // anew when it next runs.
  void restart() {
    tables_.clear();
    sqlite3_set_authorizer(db_.raw(), &WrittenTables::authorize, this);
  }
  // The tables reported since `restart`.
  const std::set<TableKey>& tables() const { return tables_; }

 private:
  static int authorize(void* self, int action, const char* a1, const char* a2, const char* schema,
                       const char*) {
    const char* table = nullptr;
    switch (action) {
      case SQLITE_INSERT:
      case SQLITE_UPDATE:
      case SQLITE_DELETE:
      case SQLITE_CREATE_TABLE:
      case SQLITE_CREATE_TEMP_TABLE:
      case SQLITE_DROP_TABLE:
      case SQLITE_DROP_TEMP_TABLE:
        table = a1;
        break;
      case SQLITE_ALTER_TABLE:   // a1 is the schema, a2 the table (its old name on a rename)
      case SQLITE_CREATE_INDEX:  // a parent key needs its unique index
      case SQLITE_CREATE_TEMP_INDEX:
      case SQLITE_DROP_INDEX:
      case SQLITE_DROP_TEMP_INDEX:
        table = a2;
        break;
      default:
        return SQLITE_OK;
    }
    if (table != nullptr) {
      static_cast<WrittenTables*>(self)->tables_.emplace(schema ? schema : "main",
                                                         foldedName(table));
    }
    return SQLITE_OK;
  }

  Database& db_;
  std::set<TableKey> tables_;
};

// The schemas of the connection ("main", "temp" and the attached ones).
std::vector<std::string> schemaNames(Database& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll("PRAGMA database_list")) out.push_back(row.getString("name"));
  return out;
}

// Every table of every schema with the text that defines it, to find the tables whose
// definition a migration changed (the new name of a renamed table among them).
std::map<TableKey, std::string> tableDefinitions(Database& db) {
  std::map<TableKey, std::string> out;
  for (const std::string& schema : schemaNames(db)) {
    for (const auto& row : db.fetchAll("SELECT name, sql FROM " + quoteIdentifier(schema) +
                                       ".sqlite_schema WHERE type = 'table'")) {
      out.emplace(TableKey{schema, foldedName(row.getString("name"))},
                  row.getOptionalString("sql").value_or(""));
    }
  }
  return out;
}

// The first violation of one check, as the migration's error.
[[noreturn]] void throwViolation(const Row& violation, const std::string& identifier) {
  std::string table = violation.getOptionalString(size_t{0}).value_or("?");
  std::string parent = violation.getOptionalString(size_t{2}).value_or("?");
  throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed: a row of " +
                                                        table + " refers to a missing row of " +
                                                        parent + " after migration \"" +
                                                        identifier + "\"");
}

// "PRAGMA foreign_key_check" over the whole database; throws the first violation.
void checkWholeDatabase(Database& db, const std::string& identifier) {
  if (auto violation = db.fetchOne("PRAGMA foreign_key_check")) {
    throwViolation(*violation, identifier);
  }
}

// Checks the tables of `changed` that still exist and every table whose foreign keys point
// at one of `changed`, each with "PRAGMA foreign_key_check(t)"; throws the first violation.
void checkChangedTables(Database& db, const std::set<TableKey>& changed,
                        const std::string& identifier) {
  if (changed.empty()) return;
  std::set<TableKey> toCheck;
  for (const std::string& schema : schemaNames(db)) {
    // Each table of the schema with the tables its foreign keys name (none: one NULL row).
    const std::string sql = "SELECT m.name AS child, f.\"table\" AS parent FROM " +
                            quoteIdentifier(schema) +
                            ".sqlite_schema AS m LEFT JOIN pragma_foreign_key_list(m.name, ?) AS f"
                            " WHERE m.type = 'table'";
    for (const auto& row : db.fetchAll(sql, {schema})) {
      TableKey child{schema, foldedName(row.getString("child"))};
      auto parent = row.getOptionalString("parent");
      if (changed.count(child) ||
          (parent && changed.count(TableKey{schema, foldedName(*parent)}))) {
        toCheck.insert(std::move(child));
      }
    }
  }
  for (const auto& [schema, table] : toCheck) {
    if (auto violation = db.fetchOne("PRAGMA " + quoteIdentifier(schema) + ".foreign_key_check(" +
                                     quoteIdentifier(table) + ")")) {
      throwViolation(*violation, identifier);
    }
  }
}

}  // namespace

// What one application of the migrator carries from one migration to the next.
struct DatabaseMigrator::RunState {
  // Collects written tables while enforcement is on; made at the first such migration.
  std::unique_ptr<WrittenTables> written;
  // Whether the database is known to hold no foreign-key violation (a whole check passed).
  bool clean = false;
};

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

void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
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
  RunState run;
  for (auto it = migrations_.begin(); it != last + 1; ++it) {
    if (recorded.count(it->identifier)) continue;
    runOne(db, *it, run);
  }
}

// Runs one migration in its own immediate transaction:
//   1. Reads "PRAGMA foreign_keys" and switches enforcement off when it is on (the pragma
//      does nothing inside a transaction, so this comes first).
//   2. Begins the transaction. With enforcement on and the database not yet known clean,
//      checks the whole database first; a violation (or a check that cannot run) is not yet
//      a failure, since the body may mend it.
//   3. Runs the body and records the identifier.
//   4. With enforcement on, verifies the foreign keys: the changed tables and the tables that
//      point at them when the database was clean before, else the whole database. A
//      violation throws, which rolls the transaction back.
//   5. Commits, then switches enforcement back on; a failure restores it too.
void DatabaseMigrator::runOne(Database& db, const Migration& migration, RunState& run) const {
  const bool enforced = db.fetchInt64("PRAGMA foreign_keys").value_or(0) != 0;
  if (enforced) db.execute("PRAGMA foreign_keys = OFF");
  try {
    db.inTransaction(TransactionKind::immediate, [&] {
      std::map<TableKey, std::string> definitionsBefore;
      if (enforced) {
        if (!run.clean) {
          try {
            run.clean = !db.fetchOne("PRAGMA foreign_key_check").has_value();
          } catch (const DatabaseError&) {
            run.clean = false;  // e.g. a foreign key whose parent has no unique key
          }
        }
        if (run.clean) {
          definitionsBefore = tableDefinitions(db);
          if (!run.written) run.written = std::make_unique<WrittenTables>(db);
          run.written->restart();
        }
      }
      migration.body(db);
      db.execute(std::string("INSERT INTO ") + kRecordTable + " (identifier) VALUES (?)",
                 {migration.identifier});
      if (!enforced) return;
      if (!run.clean) {
        checkWholeDatabase(db, migration.identifier);
        return;  // clean from here on, once this migration commits
      }
      std::set<TableKey> changed = run.written->tables();
      std::map<TableKey, std::string> definitionsAfter = tableDefinitions(db);
      for (const auto& [table, sql] : definitionsAfter) {
        auto before = definitionsBefore.find(table);
        if (before == definitionsBefore.end() || before->second != sql) changed.insert(table);
      }
      checkChangedTables(db, changed, migration.identifier);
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
  if (enforced) {
    run.clean = true;
    db.execute("PRAGMA foreign_keys = ON");
  }
}

}  // namespace tavrel::platform
